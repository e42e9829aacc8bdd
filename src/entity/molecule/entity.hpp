// The four kinds of molecule entity as one tagged union.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "entity/molecule/nucleic_acid.hpp"
#include "entity/molecule/protein.hpp"
#include "entity/molecule/small_molecule.hpp"

namespace tavik::entity::molecule {

// The values must match the order of the alternatives in MoleculeEntity::payload, because kind()
// casts the variant index straight to this enum; reorder or extend both together.
enum class EntityKind : std::uint8_t { Protein = 0, NucleicAcid = 1, SmallMolecule = 2, Bulk = 3 };
std::string_view entity_kind_name(EntityKind k);

struct MoleculeEntity {
    std::variant<ProteinEntity, NAEntity, SmallMoleculeEntity, BulkEntity> payload;

    // Holds an empty ProteinEntity, the variant's first alternative, so kind() reports Protein and
    // is_polymer() is true before anything is assigned.
    MoleculeEntity() = default;
    MoleculeEntity(ProteinEntity e) : payload(std::move(e)) {}
    MoleculeEntity(NAEntity e) : payload(std::move(e)) {}
    MoleculeEntity(SmallMoleculeEntity e) : payload(std::move(e)) {}
    MoleculeEntity(BulkEntity e) : payload(std::move(e)) {}

    // An NAEntity sits at index 1 and so gives NucleicAcid.
    EntityKind kind() const { return EntityKind(payload.index()); }
    const AtomColumns& atoms() const;
    AtomColumns& atoms();
    const std::string& chain_id() const;
    EntityId id() const;
    MoleculeType molecule_type() const;
    // Polymers only; empty for the others.
    const std::vector<Residue>* residues() const;
    std::vector<Residue>* residues();
    const std::vector<CovalentBond>* bonds() const;
    bool is_polymer() const { return kind() == EntityKind::Protein || kind() == EntityKind::NucleicAcid; }

    // Null when another kind is held. The pointer aims into payload, so assigning a different kind
    // to this entity leaves it dangling.
    const ProteinEntity* as_protein() const { return std::get_if<ProteinEntity>(&payload); }
    const NAEntity* as_na() const { return std::get_if<NAEntity>(&payload); }
    const SmallMoleculeEntity* as_small() const { return std::get_if<SmallMoleculeEntity>(&payload); }
    const BulkEntity* as_bulk() const { return std::get_if<BulkEntity>(&payload); }

    std::string label() const;
    MoleculeEntity complete(Completion level) const;
    friend bool operator==(const MoleculeEntity&, const MoleculeEntity&) = default;
};

std::string polymer_label(const MoleculeEntity& entity, std::string_view word);

// Iterates shared entity handles as entity references, so code written for a
// plain entity list also serves an assembly's handles.
template <class Handle>
struct DerefRange {
    // Borrowed, not owned: the handle array must outlive the range and its iterators.
    std::span<const Handle> handles;
    struct It {
        const Handle* p;
        // The first * reaches the handle, the second the entity it points to, so a null handle
        // must not be in the list.
        const MoleculeEntity& operator*() const { return **p; }
        It& operator++() { ++p; return *this; }
        bool operator!=(const It& o) const { return p != o.p; }
    };
    It begin() const { return {handles.data()}; }
    // One past the last handle; with no handles it equals begin(), and a range-for runs zero
    // times.
    It end() const { return {handles.data() + handles.size()}; }
    std::size_t size() const { return handles.size(); }
};

}  // namespace tavik::entity::molecule

namespace tavik {
using entity::molecule::MoleculeEntity;
using entity::molecule::EntityKind;
}
