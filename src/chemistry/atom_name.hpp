// Fixed-width names: atom names are 4 bytes and residue names 3 bytes,
// left-justified and space-padded, held as bytes. Beside them the name rules
// every module shares: blanks (space and NUL) trimmed for comparison, the
// trimmed name as one 4-byte key, and width-N padding. Unicode white space
// trimming of names shown as text is unicode::trim_utf8_or. Inline: these
// run once or more per atom read or built.
#pragma once
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tavik::chemistry {

template <std::size_t N>
struct FixedName {
    std::array<char, N> bytes{};

    constexpr FixedName() { bytes.fill(' '); }
    // First min(len, N) bytes, then spaces.
    static constexpr FixedName pad(std::string_view s) {
        FixedName n;
        for (std::size_t i = 0; i < N && i < s.size(); ++i) n.bytes[i] = s[i];
        return n;
    }
    static constexpr FixedName raw(const char* p) {
        FixedName n;
        for (std::size_t i = 0; i < N; ++i) n.bytes[i] = p[i];
        return n;
    }
    constexpr std::string_view view() const { return {bytes.data(), N}; }
    constexpr char operator[](std::size_t i) const { return bytes[i]; }
    constexpr char& operator[](std::size_t i) { return bytes[i]; }
    friend constexpr bool operator==(const FixedName&, const FixedName&) = default;
    friend constexpr auto operator<=>(const FixedName&, const FixedName&) = default;
};

using AtomName = FixedName<4>;
using ResName = FixedName<3>;

// A byte that name trimming removes at either end.
constexpr bool is_space_or_nul(char c) { return c == ' ' || c == '\0'; }

// Spaces and NULs removed at both ends; inner spaces stay.
constexpr std::string_view trim_spaces_and_nuls(std::string_view s) {
    while (!s.empty() && is_space_or_nul(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space_or_nul(s.back())) s.remove_suffix(1);
    return s;
}

// The four bytes of a name as one integer: equal names, equal words.
inline std::uint32_t name_word(const AtomName& name) {
    std::uint32_t k;
    std::memcpy(&k, name.bytes.data(), 4);
    return k;
}

// The trimmed name space-padded back to four bytes, as one integer: two
// names are equal after trimming exactly when their keys are.
inline std::uint32_t trimmed_name_key(const AtomName& name) {
    // Byte-parallel: a byte is blank when it is a space or NUL ((b & 0xDF) == 0);
    // the bytes from the first to the last non-blank one move to the front
    // and spaces fill the rest, as padding the trimmed text would.
    std::uint32_t k = name_word(name);
    if constexpr (std::endian::native != std::endian::little) {
        return name_word(AtomName::pad(trim_spaces_and_nuls(name.view())));
    }
    // The usual name: a non-blank first byte and no NUL is its own key
    // (spaces after it are the padding, spaces inside it stay).
    if ((k & 0xDFu) != 0 && ((k - 0x01010101u) & ~k & 0x80808080u) == 0) return k;
    const std::uint32_t x = k & 0xDFDFDFDFu;
    const std::uint32_t nonblank = (((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x) & 0x80808080u;
    if (nonblank == 0) return 0x20202020u;
    const int lead = std::countr_zero(nonblank) / 8;
    const int last = (31 - std::countl_zero(nonblank)) / 8;
    const int len = last - lead + 1;
    const std::uint32_t keep = len == 4 ? 0xFFFFFFFFu : (std::uint32_t(1) << (8 * len)) - 1;
    return ((k >> (8 * lead)) & keep) | (0x20202020u & ~keep);
}

// Texts that equal a trimmed name exactly when their name_text_key equals
// its trimmed_name_key: at most four bytes, no space or NUL at either end.
constexpr bool is_key_text(std::string_view t) {
    return t.size() <= 4 && (t.empty() || (!is_space_or_nul(t.front()) && !is_space_or_nul(t.back())));
}

// The key of an is_key_text text, comparable with trimmed_name_key.
constexpr std::uint32_t name_text_key(std::string_view text) {
    std::uint32_t k = 0;
    for (std::size_t i = 0; i < 4; ++i) k |= std::uint32_t(std::uint8_t(i < text.size() ? text[i] : ' ')) << (8 * i);
    return k;
}

// FixedName<N>::pad by one four-byte load, for text with at least four
// readable bytes before `readable_end` (the rest of a row's buffer).
// Little-endian words only; other machines pad byte by byte.
template <std::size_t N>
[[gnu::always_inline]] inline FixedName<N> pad_by_word(std::string_view text, const char* readable_end) {
    static_assert(N <= 4);
    if (text.empty()) return {};
    if (std::endian::native != std::endian::little || readable_end - text.data() < 4) return FixedName<N>::pad(text);
    std::uint32_t w;
    std::memcpy(&w, text.data(), 4);
    const std::size_t len = std::min<std::size_t>(text.size(), N);
    const std::uint32_t keep = len >= 4 ? ~0u : (1u << (8 * len)) - 1u;
    w = (w & keep) | (0x20202020u & ~keep);
    FixedName<N> name;
    std::memcpy(name.bytes.data(), &w, N);
    return name;
}

}  // namespace tavik::chemistry

namespace tavik {
using chemistry::AtomName;
using chemistry::ResName;
}
