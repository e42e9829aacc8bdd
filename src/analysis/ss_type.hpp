/*
 * Holds the three secondary-structure states and maps each to a letter, anything but Helix or
 * Strand giving 'C'.
 */
#pragma once
#include <cstdint>

namespace tavik::analysis {

enum class SSType : std::uint8_t { Helix = 0, Strand = 1, Coil = 2 };

constexpr char one_letter(SSType t) {
    return t == SSType::Helix ? 'H' : (t == SSType::Strand ? 'E' : 'C');
}

}  // namespace tavik::analysis

namespace tavik {
using analysis::SSType;
}
