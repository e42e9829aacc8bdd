// mmCIF atom-site cells to builder rows, shared by both mmCIF readers (and
// the numbers by BinaryCIF): CIF number syntax checked before conversion,
// standard uncertainties "(n)" cut off, at most one sign, whole text used.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "chemistry/atom_name.hpp"
#include "element.hpp"

namespace tavik::adapters::cif {

// Cut at the first "(", then an optional sign and inf/infinity/nan (any
// case) or digits with at most one point and an optional exponent. The
// nearest double; out-of-range magnitudes give infinity or signed zero.
std::optional<double> parse_cif_float(std::string_view text);
// An optional sign and decimal digits that fit 32 bits; nothing else.
std::optional<std::int32_t> parse_cif_int(std::string_view text);

// First 4 bytes, space-padded.
AtomName name_to_bytes(std::string_view text);
// First 3 bytes, space-padded.
ResName comp_to_bytes(std::string_view text);
// The symbol when it names a known element, else a guess from the atom name.
Element resolve_element(std::optional<std::string_view> type_symbol, std::string_view atom_name);

}  // namespace tavik::adapters::cif
