#include "element.hpp"

#include <array>
#include <string>

#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tavik {

namespace {
constexpr std::array<std::string_view, Element::count> kSymbols = {
    "H", "C", "N", "O", "S", "P", "Se", "Fe", "Zn", "Mg", "Ca", "Na", "Cl", "K", "Mn", "Co", "Ni", "Cu", "Br", "I", "F", "X"};
}

std::string_view Element::symbol() const { return kSymbols[code < count ? code : Unknown]; }

namespace {
constexpr bool ascii_space(char c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

bool all_ascii(std::string_view s) {
    unsigned char any = 0;
    for (char c : s) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// ASCII text trimmed of its white space (the only Unicode white space below 0x80).
std::string_view trim_ascii(std::string_view s) {
    while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
    return s;
}

Element::Code one_letter(char up) {
    switch (up) {
        case 'C': return Element::C;
        case 'F': return Element::F;
        case 'H': return Element::H;
        case 'I': return Element::I;
        case 'K': return Element::K;
        case 'N': return Element::N;
        case 'O': return Element::O;
        case 'P': return Element::P;
        case 'S': return Element::S;
        default: return Element::Unknown;
    }
}

Element::Code two_letters(std::string_view up) {
    static constexpr std::pair<std::string_view, Element::Code> two[] = {
        {"SE", Element::Se}, {"FE", Element::Fe}, {"ZN", Element::Zn}, {"MG", Element::Mg},
        {"CA", Element::Ca}, {"NA", Element::Na}, {"CL", Element::Cl}, {"MN", Element::Mn},
        {"CO", Element::Co}, {"NI", Element::Ni}, {"CU", Element::Cu}, {"BR", Element::Br}};
    for (auto [sym, c] : two)
        if (up == sym) return c;
    return Element::Unknown;
}
}  // namespace

Element Element::from_symbol(std::string_view s) {
    // Nearly every symbol field is ASCII: each byte is one code point and
    // upper-cases to one byte, so the general path below gives the same.
    if (all_ascii(s)) {
        const std::string_view t = trim_ascii(s);
        if (t.size() == 1) return one_letter(ascii_upper(t[0]));
        if (t.size() == 2) {
            const char up[2] = {ascii_upper(t[0]), ascii_upper(t[1])};
            return two_letters(std::string_view(up, 2));
        }
        return Unknown;
    }
    if (!utf8::is_valid(s)) return Unknown;
    std::string_view t = unicode::trim_white_space(s);
    std::string up;
    // More than two bytes can never name an element, so stop early.
    for (std::size_t i = 0; i < t.size() && up.size() <= 2;) unicode::append_upper(up, utf8::decode_at(t, i));
    if (up.size() == 2) return two_letters(up);
    if (up.size() == 1) return one_letter(up[0]);
    return Unknown;
}

Element Element::from_atom_name(std::string_view name) {
    if (all_ascii(name)) {
        for (char c : name) {  // white space is not alphabetic: no trim needed
            const char up = ascii_upper(c);
            if (up < 'A' || up > 'Z') continue;
            switch (up) {
                case 'C': return C;
                case 'H': return H;
                case 'N': return N;
                case 'O': return O;
                case 'P': return P;
                case 'S': return S;
                default: return Unknown;
            }
        }
        return Unknown;
    }
    if (!utf8::is_valid(name)) return Unknown;
    std::string_view t = unicode::trim_white_space(name);
    for (std::size_t i = 0; i < t.size();) {
        char32_t cp = utf8::decode_at(t, i);
        if (!unicode::is_alphabetic(cp)) continue;
        if (cp >= 'a' && cp <= 'z') cp -= 32;
        switch (cp) {
            case 'C': return C;
            case 'H': return H;
            case 'N': return N;
            case 'O': return O;
            case 'P': return P;
            case 'S': return S;
            default: return Unknown;
        }
    }
    return Unknown;
}

}  // namespace tavik
