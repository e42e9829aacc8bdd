// The 20 standard amino acids, coded 0..19 in alphabetical order of their
// three-letter codes; per-amino-acid tables index by this code.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavik::chemistry {

struct AminoAcid {
    enum Code : std::uint8_t {
        ALA = 0, ARG, ASN, ASP, CYS, GLN, GLU, GLY, HIS, ILE, LEU, LYS, MET, PHE, PRO, SER, THR, TRP, TYR, VAL
    };
    static constexpr std::size_t count = 20;
    Code code = ALA;

    constexpr AminoAcid() = default;
    constexpr AminoAcid(Code c) : code(c) {}

    // Exact three-letter match, ASCII case folded; `code3` is the 3-byte name.
    static std::optional<AminoAcid> from_code(std::string_view code3);
    std::string_view three_letter() const;
    friend constexpr bool operator==(AminoAcid a, AminoAcid b) { return a.code == b.code; }
};

}  // namespace tavik::chemistry
