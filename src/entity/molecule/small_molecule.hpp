// Single-residue ligands, ions, lipids and cofactors, and per-chain bulk
// water or solvent.
#pragma once
#include <string>
#include <vector>

#include "bond.hpp"
#include "entity/molecule/atom.hpp"
#include "entity/molecule/id.hpp"
#include "entity/molecule/molecule_type.hpp"

namespace tavik::entity::molecule {

struct SmallMoleculeEntity {
    AtomColumns atoms;
    // make() derives this once; a later change to molecule_type or residue_name does not refresh
    // it.
    std::string display_name;
    // The ends hold this entity's id beside an atom index, so a new id or reordered atoms must be
    // carried into them too.
    std::vector<CovalentBond> bonds;
    std::string chain_id;
    EntityId id = 0;
    MoleculeType molecule_type = MoleculeType::Ligand;
    ResName residue_name;  // as received, spaces kept

    static SmallMoleculeEntity make(EntityId id, MoleculeType type, std::vector<Atom> atoms, ResName residue_name,
                                    std::string chain_id);
    // Compares id as well, so the same molecule under two ids is unequal.
    friend bool operator==(const SmallMoleculeEntity&, const SmallMoleculeEntity&) = default;
};

struct BulkEntity {
    AtomColumns atoms;
    std::string chain_id;
    // Stored separately from atoms; nothing in the struct keeps the two in step, so whoever
    // changes one must update the other.
    std::uint64_t molecule_count = 0;
    EntityId id = 0;
    MoleculeType molecule_type = MoleculeType::Water;
    ResName residue_name;
    friend bool operator==(const BulkEntity&, const BulkEntity&) = default;
};

}  // namespace tavik::entity::molecule

namespace tavik {
using entity::molecule::SmallMoleculeEntity;
using entity::molecule::BulkEntity;
}
