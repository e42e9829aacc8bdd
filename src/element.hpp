// Chemical elements: the closed 22-code table that writers, wire rows and
// Python getters speak, and the ways a reader finds an atom's element.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavik {

struct Element {
    enum Code : std::uint8_t {
        H = 0, C, N, O, S, P, Se, Fe, Zn, Mg, Ca, Na, Cl, K, Mn, Co, Ni, Cu, Br, I, F, Unknown
    };
    static constexpr std::size_t count = 22;

    Code code = Unknown;

    constexpr Element() = default;
    constexpr Element(Code c) : code(c) {}

    // Case-insensitive chemical symbol, Unicode white space trimmed. "X" -> Unknown.
    static Element from_symbol(std::string_view s);
    // First alphabetic character of a name: only C, H, N, O, P and S are guessed.
    static Element from_atom_name(std::string_view name);
    // A reader's symbol column, compared as from_symbol compares: the table's
    // element; Unknown for any other element of the periodic table and for X
    // (mercury must not become hydrogen by its name); nothing when the text
    // names no element at all (blank, null, a typo) and the atom name decides.
    static std::optional<Element> from_symbol_column(std::string_view symbol);
    // from_symbol_column of a one-letter column already upper-cased (A-Z):
    // inline, for the readers' usual column.
    static constexpr std::optional<Element> from_upper_letter(char c) {
        switch (c) {
            case 'C': return C;
            case 'F': return F;
            case 'H': return H;
            case 'I': return I;
            case 'K': return K;
            case 'N': return N;
            case 'O': return O;
            case 'P': return P;
            case 'S': return S;
            case 'B': case 'U': case 'V': case 'W': case 'Y': case 'X': return Unknown;  // no table element
            default: return std::nullopt;                                                 // no element at all
        }
    }
    // What from_atom_name gives when the name's first letter, upper-cased,
    // is `c` (A-Z): inline, for the readers' usual name.
    static constexpr Element from_capital_initial(char c) {
        switch (c) {
            case 'C': return C;
            case 'H': return H;
            case 'N': return N;
            case 'O': return O;
            case 'P': return P;
            case 'S': return S;
            default: return Unknown;
        }
    }
    // from_symbol_column, else from_atom_name: every reader's rule.
    static Element from_symbol_or_name(std::string_view symbol, std::string_view atom_name) {
        if (auto e = from_symbol_column(symbol)) return *e;
        return from_atom_name(atom_name);
    }
    // A code byte from outside (wire, NumPy): values past the table are Unknown.
    static constexpr Element from_u8(std::uint8_t v) { return v < count ? Element(Code(v)) : Element(Unknown); }

    std::string_view symbol() const;
    constexpr std::uint8_t value() const { return code; }
    friend constexpr bool operator==(Element a, Element b) { return a.code == b.code; }
};

}  // namespace tavik
