/*
 * Checks, decodes and encodes UTF-8 by hand. validate walks the bytes once and returns either the
 * same view it was given or a Utf8Error holding the index where the good prefix ends. decode_at
 * does no checking of its own, so its text must have passed validate first. append_utf8 goes the
 * other way, from one code point to between one and four bytes.
 */
#include "util/utf8.hpp"

#include "util/format.hpp"

namespace tavik::utf8 {

std::string Utf8Error::display() const {
    if (error_len) return fmt("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
    return fmt("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::expected<std::string_view, Utf8Error> validate(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) { ++i; continue; }
        std::size_t need;
        // These bounds apply to the first continuation byte alone. E0 and F0 raise lo to refuse
        // overlong forms, ED lowers hi to keep out surrogates, and F4 lowers it to stop at
        // U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) need = 1;
        else if (c == 0xE0) { need = 2; lo = 0xA0; }
        else if (c >= 0xE1 && c <= 0xEC) need = 2;
        else if (c == 0xED) { need = 2; hi = 0x9F; }
        else if (c >= 0xEE && c <= 0xEF) need = 2;
        else if (c == 0xF0) { need = 3; lo = 0x90; }
        else if (c >= 0xF1 && c <= 0xF3) need = 3;
        else if (c == 0xF4) { need = 3; hi = 0x8F; }
        else return std::unexpected(Utf8Error{i, 1});
        std::size_t k = 1;
        for (; k <= need; ++k) {
            // Must come before the read of p[i + k]. A final E2 82 ends here as incomplete, while
            // E2 82 41 fails the range check below with k = 2.
            if (i + k >= n) return std::unexpected(Utf8Error{i, std::nullopt});
            unsigned char b = p[i + k];
            unsigned char l = (k == 1) ? lo : 0x80, h = (k == 1) ? hi : 0xBF;
            if (b < l || b > h) return std::unexpected(Utf8Error{i, k});
        }
        i += need + 1;
    }
    return s;
}

char32_t decode_at(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(s[k])); };
    char32_t c = b(i);
    if (c < 0x80) { ++i; return c; }
    // C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    if (c < 0xE0) { char32_t r = ((c & 0x1F) << 6) | (b(i + 1) & 0x3F); i += 2; return r; }
    if (c < 0xF0) {
        char32_t r = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
        i += 3;
        return r;
    }
    char32_t r = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
    i += 4;
    return r;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) out.push_back(char(cp));
    else if (cp < 0x800) { out.push_back(char(0xC0 | (cp >> 6))); out.push_back(char(0x80 | (cp & 0x3F))); }
    else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

}  // namespace tavik::utf8
