#include "chemistry/amino_acids.hpp"

#include <array>

#include "util/fault.hpp"

namespace tavik::chemistry {

namespace {
constexpr std::array<std::string_view, AminoAcid::count> kCodes = {
    "ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
    "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL"};

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Three upper-cased bytes as one integer, so a lookup compares integers:
// polymer construction looks up every residue's name.
constexpr std::uint32_t upper_key(std::string_view code3) {
    return std::uint32_t(std::uint8_t(ascii_upper(code3[0]))) | std::uint32_t(std::uint8_t(ascii_upper(code3[1]))) << 8 |
           std::uint32_t(std::uint8_t(ascii_upper(code3[2]))) << 16;
}

constexpr auto kKeys = [] {
    std::array<std::uint32_t, AminoAcid::count> keys{};
    for (std::size_t i = 0; i < keys.size(); ++i) keys[i] = upper_key(kCodes[i]);
    return keys;
}();
}  // namespace

std::optional<AminoAcid> AminoAcid::from_code(std::string_view code3) {
    if (code3.size() != 3) return std::nullopt;
    const std::uint32_t key = upper_key(code3);
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (kKeys[i] == key) return AminoAcid(Code(i));
    return std::nullopt;
}

std::string_view AminoAcid::three_letter() const {
    TAVIK_REQUIRE(code < count, "AminoAcid: not an amino-acid code");
    return kCodes[code];
}

}  // namespace tavik::chemistry
