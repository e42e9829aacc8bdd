// Chemical elements: the closed 22-code table that writers, wire rows and
// Python getters speak, and the two ways a reader finds an atom's element.
#pragma once
#include <cstdint>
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
    // A code byte from outside (wire, NumPy): values past the table are Unknown.
    static constexpr Element from_u8(std::uint8_t v) { return v < count ? Element(Code(v)) : Element(Unknown); }

    std::string_view symbol() const;
    constexpr std::uint8_t value() const { return code; }
    friend constexpr bool operator==(Element a, Element b) { return a.code == b.code; }
};

}  // namespace tavik
