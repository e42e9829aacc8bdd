// Template completion of polymer residues: superpose the residue's template
// onto the atoms it has and append the missing ones.
#pragma once
#include <span>
#include <utility>
#include <vector>

#include "chemistry/completion.hpp"
#include "entity/molecule/atom.hpp"
#include "entity/molecule/molecule_type.hpp"
#include "entity/molecule/polymer.hpp"

namespace tavik::entity::molecule {

using CompletedResidues = std::pair<std::vector<Atom>, std::vector<Residue>>;

CompletedResidues complete_protein_residues(std::span<const Atom> atoms, std::span<const Residue> residues,
                                            Completion level);
CompletedResidues complete_na_residues(std::span<const Atom> atoms, std::span<const Residue> residues,
                                       Completion level, MoleculeType molecule_type);

}  // namespace tavik::entity::molecule
