#include "element.hpp"

#include <array>
#include <cstdint>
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
constexpr bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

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

Element::Code one_letter(char up) { return Element::from_upper_letter(up).value_or(Element::Unknown).code; }

constexpr unsigned pair_key(char a, char b) { return unsigned(std::uint8_t(a)) << 8 | std::uint8_t(b); }

Element::Code two_letters(std::string_view up) {
    switch (pair_key(up[0], up[1])) {
        case pair_key('S', 'E'): return Element::Se;
        case pair_key('F', 'E'): return Element::Fe;
        case pair_key('Z', 'N'): return Element::Zn;
        case pair_key('M', 'G'): return Element::Mg;
        case pair_key('C', 'A'): return Element::Ca;
        case pair_key('N', 'A'): return Element::Na;
        case pair_key('C', 'L'): return Element::Cl;
        case pair_key('M', 'N'): return Element::Mn;
        case pair_key('C', 'O'): return Element::Co;
        case pair_key('N', 'I'): return Element::Ni;
        case pair_key('C', 'U'): return Element::Cu;
        case pair_key('B', 'R'): return Element::Br;
        default: return Element::Unknown;
    }
}

// The 118 symbols of the periodic table and X, upper case.
constexpr std::string_view kPeriodic[] = {
    "H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE", "NA", "MG", "AL", "SI", "P",  "S",  "CL",
    "AR", "K",  "CA", "SC", "TI", "V",  "CR", "MN", "FE", "CO", "NI", "CU", "ZN", "GA", "GE", "AS", "SE",
    "BR", "KR", "RB", "SR", "Y",  "ZR", "NB", "MO", "TC", "RU", "RH", "PD", "AG", "CD", "IN", "SN", "SB",
    "TE", "I",  "XE", "CS", "BA", "LA", "CE", "PR", "ND", "PM", "SM", "EU", "GD", "TB", "DY", "HO", "ER",
    "TM", "YB", "LU", "HF", "TA", "W",  "RE", "OS", "IR", "PT", "AU", "HG", "TL", "PB", "BI", "PO", "AT",
    "RN", "FR", "RA", "AC", "TH", "PA", "U",  "NP", "PU", "AM", "CM", "BK", "CF", "ES", "FM", "MD", "NO",
    "LR", "RF", "DB", "SG", "BH", "HS", "MT", "DS", "RG", "CN", "NH", "FL", "MC", "LV", "TS", "OG", "X"};
static_assert(std::size(kPeriodic) == 119);

bool periodic(std::string_view up) {
    for (std::string_view sym : kPeriodic)
        if (up == sym) return true;
    return false;
}

// A symbol text trimmed and upper-cased; empty when that cannot be one or
// two bytes long.
struct Upper {
    char bytes[2] = {};
    std::size_t size = 0;
    std::string_view view() const { return {bytes, size}; }
};

Upper upper_symbol(std::string_view s) {
    Upper up;
    // Nearly every symbol field is ASCII: each byte is one code point and
    // upper-cases to one byte, so the general path below gives the same.
    if (all_ascii(s)) {
        const std::string_view t = trim_ascii(s);
        if (t.size() > 2) return up;
        for (char c : t) up.bytes[up.size++] = ascii_upper(c);
        return up;
    }
    if (!utf8::is_valid(s)) return up;
    std::string_view t = unicode::trim_white_space(s);
    std::string u;
    // More than two bytes can never name an element, so stop early.
    for (std::size_t i = 0; i < t.size() && u.size() <= 2;) unicode::append_upper(u, utf8::decode_at(t, i));
    if (u.size() > 2) return up;
    for (char c : u) up.bytes[up.size++] = c;
    return up;
}

Element::Code table_symbol(Upper up) {
    if (up.size == 1) return one_letter(up.bytes[0]);
    if (up.size == 2) return two_letters(up.view());
    return Element::Unknown;
}
}  // namespace

Element Element::from_symbol(std::string_view s) { return table_symbol(upper_symbol(s)); }

std::optional<Element> Element::from_symbol_column(std::string_view symbol) {
    // The usual column: empty, or one or two letters with no white space,
    // which need neither trimming nor the Unicode upper-casing.
    if (symbol.empty()) return std::nullopt;
    if (symbol.size() <= 2 && ascii_letter(symbol.front()) && ascii_letter(symbol.back())) {
        Upper up;
        for (char c : symbol) up.bytes[up.size++] = ascii_upper(c);
        const Code c = table_symbol(up);
        if (c != Unknown || periodic(up.view())) return Element(c);
        return std::nullopt;
    }
    const Upper up = upper_symbol(symbol);
    const Code c = table_symbol(up);
    if (c != Unknown || periodic(up.view())) return Element(c);
    return std::nullopt;
}

Element Element::from_atom_name(std::string_view name) {
    if (all_ascii(name)) {
        for (char c : name) {  // white space is not alphabetic: no trim needed
            const char up = ascii_upper(c);
            if (up >= 'A' && up <= 'Z') return from_capital_initial(up);
        }
        return Unknown;
    }
    if (!utf8::is_valid(name)) return Unknown;
    std::string_view t = unicode::trim_white_space(name);
    for (std::size_t i = 0; i < t.size();) {
        char32_t cp = utf8::decode_at(t, i);
        if (!unicode::is_alphabetic(cp)) continue;
        if (cp >= 'a' && cp <= 'z') cp -= 32;
        return cp >= 'A' && cp <= 'Z' ? from_capital_initial(char(cp)) : Unknown;
    }
    return Unknown;
}

}  // namespace tavik
