// Residue codes to molecule types, and display names of small molecules.
#pragma once
#include <string>
#include <string_view>

#include "entity/molecule/molecule_type.hpp"

namespace tavik::entity::molecule {

// `code` is the residue name with white space trimmed (empty when not UTF-8).
MoleculeType classify_residue(std::string_view code);
std::string small_molecule_display_name(MoleculeType type, std::string_view code);

}  // namespace tavik::entity::molecule
