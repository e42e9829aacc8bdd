#include "chemistry/amino_acids.hpp"

#include <array>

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
    char u[3] = {ascii_upper(code3[0]), ascii_upper(code3[1]), ascii_upper(code3[2])};
    std::string_view up(u, 3);
    for (std::size_t i = 0; i < kCodes.size(); ++i)
        if (kCodes[i] == up) return AminoAcid(Code(i));
    return std::nullopt;
}

std::string_view AminoAcid::three_letter() const {
    TAVIK_REQUIRE(code < count, "AminoAcid: not an amino-acid code");
    return kCodes[code];
}

}  // namespace tavik::chemistry
