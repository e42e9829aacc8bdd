// CIF lexical rules shared by the tokenizer and the fast reader: white space
// (space, tab, CR, LF, FF), "#" comments where a token could begin, text
// fields opened by ";" at a line start, quoted values closed by their quote
// before white space, "#" or the end, and bare tokens. Pieces are views into
// the scanned text; every step consumes at least one byte or reports the end.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tavik::adapters::cif::lex {

inline constexpr std::uint8_t kBlank = 1;  // white space
inline constexpr std::uint8_t kStop = 2;   // ends a bare token: white space or '#'

inline constexpr std::array<std::uint8_t, 256> kClass = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned char c : {' ', '\t', '\r', '\n', '\f'}) t[c] = kBlank | kStop;
    t[static_cast<unsigned char>('#')] = kStop;
    return t;
}();

inline bool is_blank(char c) { return kClass[static_cast<unsigned char>(c)] & kBlank; }
inline bool ends_bare(char c) { return kClass[static_cast<unsigned char>(c)] & kStop; }

inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// ASCII-case-insensitive prefix test; never fails on arbitrary bytes.
inline bool starts_with_folded(std::string_view s, std::string_view lower_prefix) {
    if (s.size() < lower_prefix.size()) return false;
    for (std::size_t i = 0; i < lower_prefix.size(); ++i)
        if (fold(s[i]) != lower_prefix[i]) return false;
    return true;
}

inline bool equals_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

struct Cursor {
    const char* begin = nullptr;
    const char* p = nullptr;
    const char* end = nullptr;
    bool line_start = true;  // set by a line feed skipped as white space, cleared by a token

    explicit Cursor(std::string_view text) : begin(text.data()), p(text.data()), end(text.data() + text.size()) {}
    bool at_end() const { return p >= end; }
    std::size_t offset() const { return std::size_t(p - begin); }
};

// Skips white space and comments; a comment's line feed counts as white space.
inline void skip_blank(Cursor& c) {
    const char* p = c.p;
    const char* const end = c.end;
    bool line_start = c.line_start;
    while (p < end) {
        const char ch = *p;
        if (is_blank(ch)) {
            line_start |= ch == '\n';
            ++p;
        } else if (ch == '#') {
            const void* nl = std::memchr(p, '\n', std::size_t(end - p));
            p = nl ? static_cast<const char*>(nl) : end;
        } else {
            break;
        }
    }
    c.p = p;
    c.line_start = line_start;
}

enum class PieceKind : std::uint8_t { TextField, Quoted, Bare, Unterminated };

struct Piece {
    PieceKind kind = PieceKind::Bare;
    std::string_view text;  // content without quotes or ';' markers
    std::size_t start = 0;  // offset of the first byte (the opening quote or ';')
};

// Quoted values and text fields; kept out of line so the bare path stays small.
[[gnu::noinline]] inline Piece read_delimited(Cursor& c) {
    const char* s = c.p;
    const std::size_t start = std::size_t(s - c.begin);
    const char ch = *s;
    if (ch == ';') {
        const char* q = s + 1;
        while (q < c.end) {
            const void* nl = std::memchr(q, '\n', std::size_t(c.end - q));
            if (!nl) break;
            const char* n = static_cast<const char*>(nl);
            if (n + 1 < c.end && n[1] == ';') {
                c.p = n + 2;
                c.line_start = false;
                return {PieceKind::TextField, std::string_view(s + 1, std::size_t(n - (s + 1))), start};
            }
            q = n + 1;
        }
        return {PieceKind::Unterminated, {}, start};
    }
    const char* q = s + 1;
    while (q < c.end) {
        const void* hit = std::memchr(q, ch, std::size_t(c.end - q));
        if (!hit) break;
        const char* h = static_cast<const char*>(hit);
        if (h + 1 == c.end || ends_bare(h[1])) {
            c.p = h + 1;
            c.line_start = false;
            return {PieceKind::Quoted, std::string_view(s + 1, std::size_t(h - (s + 1))), start};
        }
        q = h + 1;
    }
    return {PieceKind::Unterminated, {}, start};
}

inline bool opens_delimited(const Cursor& c) {
    const char ch = *c.p;
    return (ch == ';' && c.line_start) || ch == '\'' || ch == '"';
}

// A bare token at the cursor: up to white space, '#' or the end.
inline std::string_view read_bare(Cursor& c) {
    const char* s = c.p;
    const char* q = s + 1;
    const char* const end = c.end;
    while (q < end && !ends_bare(*q)) ++q;
    c.p = q;
    c.line_start = false;
    return std::string_view(s, std::size_t(q - s));
}

// Reads one token at the cursor, which must not be at the end, nor at white
// space or a comment. On Unterminated the cursor is left unchanged.
inline Piece read_piece(Cursor& c) {
    if (opens_delimited(c)) return read_delimited(c);
    const std::size_t start = c.offset();
    return {PieceKind::Bare, read_bare(c), start};
}

}  // namespace tavik::adapters::cif::lex
