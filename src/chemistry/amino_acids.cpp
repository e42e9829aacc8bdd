#include "chemistry/amino_acids.hpp"

#include <array>
#include <cstdint>

#include "util/fault.hpp"

namespace tavik::chemistry {

namespace {
constexpr std::array<std::string_view, AminoAcid::count> kCodes = {
    "ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
    "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"};

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
}  // namespace

std::optional<AminoAcid> AminoAcid::from_code(std::string_view code3) {
    if (code3.size() != 3) return std::nullopt;
    // The three upper-cased bytes as one number: one search by value.
    auto key = [](char a, char b, char c) {
        return std::uint32_t(std::uint8_t(a)) << 16 | std::uint32_t(std::uint8_t(b)) << 8 | std::uint8_t(c);
    };
    switch (key(ascii_upper(code3[0]), ascii_upper(code3[1]), ascii_upper(code3[2]))) {
        case key('A', 'L', 'A'): return ALA;
        case key('A', 'R', 'G'): return ARG;
        case key('A', 'S', 'N'): return ASN;
        case key('A', 'S', 'P'): return ASP;
        case key('C', 'Y', 'S'): return CYS;
        case key('G', 'L', 'N'): return GLN;
        case key('G', 'L', 'U'): return GLU;
        case key('G', 'L', 'Y'): return GLY;
        case key('H', 'I', 'S'): return HIS;
        case key('I', 'L', 'E'): return ILE;
        case key('L', 'E', 'U'): return LEU;
        case key('L', 'Y', 'S'): return LYS;
        case key('M', 'E', 'T'): return MET;
        case key('P', 'H', 'E'): return PHE;
        case key('P', 'R', 'O'): return PRO;
        case key('S', 'E', 'R'): return SER;
        case key('T', 'H', 'R'): return THR;
        case key('T', 'R', 'P'): return TRP;
        case key('T', 'Y', 'R'): return TYR;
        case key('V', 'A', 'L'): return VAL;
        default: return std::nullopt;
    }
}

std::string_view AminoAcid::three_letter() const {
    TAVIK_REQUIRE(code < count, "AminoAcid: not an amino-acid code");
    return kCodes[code];
}

}  // namespace tavik::chemistry
