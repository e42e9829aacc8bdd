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

Element Element::from_symbol(std::string_view s) {
    if (!utf8::is_valid(s)) return Unknown;
    std::string_view t = unicode::trim_white_space(s);
    std::string up;
    // More than two bytes can never name an element, so stop early.
    for (std::size_t i = 0; i < t.size() && up.size() <= 2;) unicode::append_upper(up, utf8::decode_at(t, i));
    if (up.size() == 2) {
        static constexpr std::pair<std::string_view, Code> two[] = {
            {"SE", Se}, {"FE", Fe}, {"ZN", Zn}, {"MG", Mg}, {"CA", Ca}, {"NA", Na},
            {"CL", Cl}, {"MN", Mn}, {"CO", Co}, {"NI", Ni}, {"CU", Cu}, {"BR", Br}};
        for (auto [sym, c] : two)
            if (up == sym) return c;
        return Unknown;
    }
    if (up.size() == 1) {
        switch (up[0]) {
            case 'C': return C;
            case 'F': return F;
            case 'H': return H;
            case 'I': return I;
            case 'K': return K;
            case 'N': return N;
            case 'O': return O;
            case 'P': return P;
            case 'S': return S;
            default: return Unknown;
        }
    }
    return Unknown;
}

Element Element::from_atom_name(std::string_view name) {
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
