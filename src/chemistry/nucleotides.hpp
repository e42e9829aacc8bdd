// The five nucleotide bases; per-base tables index by this code.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavik::chemistry {

struct Nucleotide {
    enum Code : std::uint8_t { A = 0, C, G, T, U };
    Code code = A;

    constexpr Nucleotide() = default;
    constexpr Nucleotide(Code c) : code(c) {}

    // One-, two- (D-prefixed) and three-letter codes in a 3-byte name; a
    // blank third (and second) byte is a space or NUL.
    static std::optional<Nucleotide> from_code(std::string_view code3);
    friend constexpr bool operator==(Nucleotide a, Nucleotide b) { return a.code == b.code; }
};

}  // namespace tavik::chemistry
