/*
 * Maps a residue name to a base by how many bytes are filled: three letters match a fixed list,
 * two need a leading D, one is the base itself.
 */
#include "chemistry/nucleotides.hpp"

namespace tavik::chemistry {

namespace {
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
constexpr bool blank(char c) { return c == ' ' || c == '\0'; }

std::optional<Nucleotide> base_letter(char c) {
    switch (c) {
        case 'A': return Nucleotide::A;
        case 'C': return Nucleotide::C;
        case 'G': return Nucleotide::G;
        case 'T': return Nucleotide::T;
        case 'U': return Nucleotide::U;
        default: return std::nullopt;
    }
}
}  // namespace

std::optional<Nucleotide> Nucleotide::from_code(std::string_view code3) {
    char b[3] = {' ', ' ', ' '};
    for (std::size_t i = 0; i < 3 && i < code3.size(); ++i) b[i] = ascii_upper(code3[i]);
    // Names must be left-justified: an A in the third byte after two spaces is compared with the
    // three-letter codes and yields nothing.
    if (!blank(b[2])) {
        std::string_view s(b, 3);
        if (s == "ADE" || s == "RAD") return A;
        if (s == "CYT" || s == "RCY") return C;
        if (s == "GUA" || s == "RGU") return G;
        if (s == "THY") return T;
        if (s == "URA") return U;
        return std::nullopt;
    }
    if (!blank(b[1])) {
        // "DA" gives A and "DU" gives U, while "RA" gives nothing.
        if (b[0] != 'D') return std::nullopt;
        return base_letter(b[1]);
    }
    return base_letter(b[0]);
}

}  // namespace tavik::chemistry
