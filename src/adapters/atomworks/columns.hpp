// The flat table's columns in the AtomWorks conventions. Every view copies.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/table.hpp"

namespace tavik::adapters::atomworks {

std::string_view mol_type_word(std::uint8_t mol_type);
std::int32_t chain_type_code(std::uint8_t mol_type);
MoleculeType mol_type_str_to_molecule_type(std::string_view text);
// The inverse of chain_type_code; only the low byte of `code` counts.
MoleculeType chain_type_code_to_molecule_type(std::int32_t code);

namespace columns {
std::vector<float> coords_flat(const AtomTable& t, std::size_t start, std::size_t end);
std::vector<std::string> elements(const AtomTable& t, std::size_t start, std::size_t end);
std::vector<std::string> chain_ids(const AtomTable& t, std::size_t start, std::size_t end);
std::vector<std::string> mol_types(const AtomTable& t, std::size_t start, std::size_t end);
std::vector<std::int32_t> chain_types(const AtomTable& t, std::size_t start, std::size_t end);
std::vector<float> occupancies(const AtomTable& t, std::size_t start, std::size_t end);
std::vector<float> b_factors(const AtomTable& t, std::size_t start, std::size_t end);
std::vector<std::int32_t> entity_ids(const AtomTable& t, std::size_t start, std::size_t end);
std::vector<std::int32_t> res_ids(const AtomTable& t, std::size_t start, std::size_t end);
}  // namespace columns

}  // namespace tavik::adapters::atomworks
