/*
 * Translates between three-letter residue names and amino-acid codes. from_code packs the name
 * into an integer key and switches over keys built by the same function; three_letter goes back
 * through a table indexed by code.
 */
#include "chemistry/amino_acids.hpp"

#include <array>
#include <cstdint>

#include "util/fault.hpp"

namespace tavik::chemistry {

namespace {
// Order must follow AminoAcid::Code, because three_letter indexes by the enum value.
constexpr std::array<std::string_view, AminoAcid::count> kCodes = {
    "ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
    "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"};

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Three upper-cased bytes as one integer, so a lookup compares integers:
// polymer construction looks up every residue's name, and a switch on
// the key is one search by value.
constexpr std::uint32_t upper_key(std::string_view code3) {
    // Going through uint8_t keeps bytes of 0x80 and above from sign-extending over the others.
    // "ala" gives 0x41, 0x4C, 0x41, so the key is 0x414C41.
    return std::uint32_t(std::uint8_t(ascii_upper(code3[0]))) | std::uint32_t(std::uint8_t(ascii_upper(code3[1]))) << 8 |
           std::uint32_t(std::uint8_t(ascii_upper(code3[2]))) << 16;
}

}  // namespace

std::optional<AminoAcid> AminoAcid::from_code(std::string_view code3) {
    // upper_key reads three bytes unchecked, so other lengths must leave here.
    if (code3.size() != 3) return std::nullopt;
    switch (upper_key(code3)) {
        case upper_key("ALA"): return ALA;
        case upper_key("ARG"): return ARG;
        case upper_key("ASN"): return ASN;
        case upper_key("ASP"): return ASP;
        case upper_key("CYS"): return CYS;
        case upper_key("GLN"): return GLN;
        case upper_key("GLU"): return GLU;
        case upper_key("GLY"): return GLY;
        case upper_key("HIS"): return HIS;
        case upper_key("ILE"): return ILE;
        case upper_key("LEU"): return LEU;
        case upper_key("LYS"): return LYS;
        case upper_key("MET"): return MET;
        case upper_key("PHE"): return PHE;
        case upper_key("PRO"): return PRO;
        case upper_key("SER"): return SER;
        case upper_key("THR"): return THR;
        case upper_key("TRP"): return TRP;
        case upper_key("TYR"): return TYR;
        case upper_key("VAL"): return VAL;
        default: return std::nullopt;
    }
}

std::string_view AminoAcid::three_letter() const {
    // The field is a public byte-sized enum and can hold 20 or more, past the table's end.
    TAVIK_REQUIRE(code < count, "AminoAcid: not an amino-acid code");
    return kCodes[code];
}

}  // namespace tavik::chemistry
