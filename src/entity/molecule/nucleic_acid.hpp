// DNA and RNA chains: construction with the sugar-phosphate backbone test,
// canonical names and atom order, phosphorus-distance breaks, bonds.
#pragma once
#include <string>
#include <vector>

#include "bond.hpp"
#include "chemistry/completion.hpp"
#include "entity/molecule/atom.hpp"
#include "entity/molecule/id.hpp"
#include "entity/molecule/molecule_type.hpp"
#include "entity/molecule/polymer.hpp"

namespace tavik::entity::molecule {

struct NAEntity {
    AtomColumns atoms;
    std::vector<Residue> residues;
    std::vector<std::uint32_t> breaks;
    std::vector<CovalentBond> bonds;
    std::string chain_id;
    EntityId id = 0;
    MoleculeType molecule_type = MoleculeType::DNA;
    friend bool operator==(const NAEntity&, const NAEntity&) = default;
};

NAEntity build_na(EntityId id, MoleculeType molecule_type, std::vector<Atom> atoms, std::vector<Residue> residues,
                  std::string chain_id, Completion level);

// build_na at level Raw, for atoms that usually sit in canonical order
// already (rows of a snapshot or flat table): when every residue is complete
// and sorts to where it is, only names, breaks and bonds are derived;
// anything else goes through build_na. The result is the same either way.
NAEntity build_na_in_order(EntityId id, MoleculeType molecule_type, AtomColumns atoms, std::vector<Residue> residues,
                           std::string chain_id);

}  // namespace tavik::entity::molecule

namespace tavik {
using entity::molecule::NAEntity;
}
