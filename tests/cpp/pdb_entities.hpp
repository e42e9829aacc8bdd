// Hand-built entities for the PDB writer and refusal tests.
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "entity/molecule/entity.hpp"

namespace pdb_test {

using namespace tavik;
using Handle = std::shared_ptr<const MoleculeEntity>;

// The defaults put a fully occupied atom at the origin, so a test spells out only the fields it is
// about.
inline Atom atom(std::string_view name, Element::Code el, float x = 0, float y = 0, float z = 0, float occ = 1.0f,
                 float b = 0.0f) {
    Atom a;
    a.name = AtomName::pad(name);
    a.element = Element(el);
    a.position = Vec3(x, y, z);
    a.occupancy = occ;
    a.b_factor = b;
    return a;
}

// name is a view and owns nothing; the text behind it must outlive the spec, as a string literal
// does.
struct ResidueSpec {
    std::string_view name;
    std::int32_t seq;
    std::vector<Atom> atoms;
};

// Residues share one atom list and hold half-open ranges into it. Specs with 2 and 3 atoms get 0
// to 2 and 2 to 5; a spec without atoms gets an empty range.
inline ProteinEntity protein(std::string chain, const std::vector<ResidueSpec>& specs) {
    ProteinEntity p;
    p.chain_id = std::move(chain);
    for (const auto& s : specs) {
        Residue r;
        r.name = ResName::pad(s.name);
        r.label_seq = s.seq;
        r.atom_range.start = std::uint32_t(p.atoms.size());
        for (const Atom& a : s.atoms) p.atoms.push_back(a);
        r.atom_range.end = std::uint32_t(p.atoms.size());
        p.residues.push_back(r);
    }
    return p;
}

inline SmallMoleculeEntity ligand(std::string_view code, std::vector<Atom> atoms, std::string chain = "") {
    SmallMoleculeEntity s;
    s.atoms = AtomColumns::from_atoms(std::move(atoms));
    s.residue_name = ResName::pad(code);
    s.chain_id = std::move(chain);
    s.molecule_type = MoleculeType::Ligand;
    return s;
}

// Each molecule is one oxygen at the origin, which is why n serves as both atom count and molecule
// count.
inline BulkEntity water(std::size_t n, std::string chain = "") {
    BulkEntity b;
    b.atoms = AtomColumns::from_atoms(std::vector<Atom>(n, atom("O", Element::O)));
    b.chain_id = std::move(chain);
    b.molecule_count = n;
    b.residue_name = ResName::pad("HOH");
    return b;
}

// The comma fold runs left to right, so the handles keep the argument order.
template <class... E>
std::vector<Handle> handles(E&&... e) {
    std::vector<Handle> out;
    (out.push_back(std::make_shared<const MoleculeEntity>(MoleculeEntity(std::forward<E>(e)))), ...);
    return out;
}

// The views point into text, which must stay alive. A final newline adds no empty line, but blank
// lines inside are kept: "A\n\nB\n" gives A, an empty view and B.
inline std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        auto nl = text.find('\n');
        out.push_back(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    return out;
}

}  // namespace pdb_test
