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
// True when the residue ranges follow each other from atom 0 to the last
// atom without gap or overlap: completion at Raw then returns its input as it is.
bool ranges_tile(std::span<const Residue> residues, std::size_t atom_count);

// `molecule_type` is DNA or RNA.
CompletedResidues complete_na_residues(std::span<const Atom> atoms, std::span<const Residue> residues,
                                       Completion level, MoleculeType molecule_type);

// Appends to `out` the template atoms missing from atoms[start, end) at their
// superposed positions; `is_first`/`is_last` are positions in the chain.
void append_missing_atoms(std::span<const Atom> atoms, std::size_t start, std::size_t end,
                          const chemistry::ResidueTemplate& tmpl, bool is_first, bool is_last,
                          Completion level, std::vector<Atom>& out);

}  // namespace tavik::entity::molecule
