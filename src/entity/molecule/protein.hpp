// Protein chains: construction from atoms and residues (completion, backbone
// test, canonical atom order, chain breaks, bonds) and backbone queries.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bond.hpp"
#include "chemistry/completion.hpp"
#include "entity/molecule/atom.hpp"
#include "entity/molecule/id.hpp"
#include "entity/molecule/polymer.hpp"
#include "util/hash.hpp"

namespace tavik::entity::molecule {

struct ResidueBackbone {
    Vec3 n, ca, c, o;  // o: the atom named O, else OXT
};

struct ProteinEntity {
    AtomColumns atoms;
    std::vector<Residue> residues;
    std::vector<std::uint32_t> breaks;
    std::vector<CovalentBond> bonds;
    std::string chain_id;
    EntityId id = 0;

    ProteinEntity complete(Completion level) const;
    std::vector<ResidueBackbone> to_backbone() const;
    std::vector<std::optional<ResidueBackbone>> backbone_per_residue() const;
    std::vector<std::pair<std::optional<float>, std::optional<float>>> phi_psi() const;
    friend bool operator==(const ProteinEntity&, const ProteinEntity&) = default;
};

ProteinEntity build_protein(EntityId id, std::vector<Atom> atoms, std::vector<Residue> residues,
                            std::string chain_id, Completion level);

// build_protein at level Raw, for atoms that usually sit in canonical order
// already (rows of a snapshot or flat table): when every residue is complete
// and sorts to where it is, only the breaks and bonds are derived; anything
// else goes through build_protein. The result is the same either way.
ProteinEntity build_protein_in_order(EntityId id, AtomColumns atoms, std::vector<Residue> residues,
                                     std::string chain_id);

// Name read as UTF-8 (invalid: empty), Unicode white space trimmed, compared with `name`.
std::optional<Vec3> find_atom_by_name(const AtomColumns& atoms, std::uint32_t start, std::uint32_t end,
                                      std::string_view name);
std::optional<ResidueBackbone> extract_backbone_from_residue(const AtomColumns& atoms, const Residue& residue);

// Trimmed atom name -> atom index over one residue, built in atom order; a
// later atom with the same name replaces an earlier one. A residue holds a few
// dozen atoms, so lookups scan the entries (comparing 4-byte keys); past 64 distinct names a
// hash index takes over, so a forged residue of a million names stays linear.
struct ResidueNameMap {
    static constexpr std::size_t kLinearScan = 64;
    std::vector<std::pair<AtomName, std::uint32_t>> entries;  // key: trimmed name, space-padded
    FastMap<std::uint32_t, std::uint32_t> index;                // key bytes -> position in entries

    // Rebuilds over atoms [start, end), keeping the allocation.
    void assign(std::uint32_t start, std::uint32_t end, std::span<const Atom> atoms);
    std::optional<std::uint32_t> find(std::string_view trimmed_name) const;
};
ResidueNameMap residue_name_to_idx(std::uint32_t start, std::uint32_t end, std::span<const Atom> atoms);

}  // namespace tavik::entity::molecule

namespace tavik {
using entity::molecule::ProteinEntity;
}
