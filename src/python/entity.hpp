// PyEntity ("tavik.Entity") and PyResidue ("tavik.Residue"): read-only
// handles holding a share of one entity, so they keep showing the entity as
// it was when they were made. The values and the texts the classes show;
// the classes are built in entity.cpp. A residue handle's index is checked
// against the residue count by whoever makes it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "entity/molecule/entity.hpp"
#include "python/binding/instance.hpp"
#include "util/format.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tavik::python {

using EntityShare = std::shared_ptr<const MoleculeEntity>;

struct PyEntity {
    EntityShare entity;
};

struct PyResidue {
    EntityShare entity;  // a Protein or NucleicAcid entity
    std::size_t index = 0;

    const Residue& residue() const { return (*entity->residues())[index]; }
};

// 0 for small molecules and bulk entities.
inline std::size_t residue_count(const MoleculeEntity& e) {
    const auto* r = e.residues();
    return r ? r->size() : 0;
}

// The 3 name bytes as UTF-8 ("UNK" when they are not), white space removed
// at the end only: a leading space is part of how the name was written.
inline std::string residue_name_text(const ResName& name) {
    std::string_view s = name.view();
    if (!utf8::is_valid(s)) return "UNK";
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        if (!unicode::is_white_space(utf8::decode_at(s, i))) break;
        end = start;
    }
    return std::string(s.substr(0, end));
}

// Only printable ASCII other than space reads as an insertion code.
inline std::optional<char> ins_code_char(const Residue& r) {
    if (!r.ins_code || *r.ins_code < 33 || *r.ins_code > 126) return std::nullopt;
    return static_cast<char>(*r.ins_code);
}

inline std::int32_t seq_id(const Residue& r) { return r.auth_seq ? *r.auth_seq : r.label_seq; }

inline std::string entity_repr_text(const MoleculeEntity& e) {
    std::string_view chain = e.chain_id().empty() ? std::string_view("None") : std::string_view(e.chain_id());
    return fmt("<Entity {} {} chain={} {} atoms>", e.id(), entity_kind_name(e.kind()), chain, e.atoms().size());
}

inline std::string residue_repr_text(const Residue& r) {
    std::string out = fmt("<Residue {} {}", residue_name_text(r.name), seq_id(r));
    if (auto c = ins_code_char(r)) out.push_back(*c);
    out.push_back('>');
    return out;
}

template <>
struct PyClass<PyEntity> {
    static constexpr std::string_view name = "Entity";
    static PyTypeObject* type();
};
template <>
struct PyClass<PyResidue> {
    static constexpr std::string_view name = "Residue";
    static PyTypeObject* type();
};

// Entity and Residue handles sharing `entity` (no atoms copied). The residue
// index must be below the residue count (an internal fault otherwise).
Ref entity_object(EntityShare entity);
Ref residue_object(EntityShare entity, std::size_t index);

}  // namespace tavik::python
