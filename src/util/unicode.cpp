#include "util/unicode.hpp"

#include "util/utf8.hpp"

namespace tavik::unicode {

// Placeholder tables: ASCII only until the generated tables land.
bool is_white_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

bool is_alphabetic(char32_t cp) { return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z'); }

void append_upper(std::string& out, char32_t cp) {
    if (cp >= 'a' && cp <= 'z') cp -= 32;
    utf8::append_utf8(out, cp);
}

std::string_view trim_white_space(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size()) {
        std::size_t i = b;
        char32_t cp = utf8::decode_at(s, i);
        if (!is_white_space(cp)) break;
        b = i;
    }
    std::size_t e = s.size();
    while (e > b) {
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        char32_t cp = utf8::decode_at(s, i);
        if (!is_white_space(cp)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

std::string_view trim_utf8_or(std::string_view bytes, std::string_view fallback) {
    if (!utf8::is_valid(bytes)) return fallback;
    return trim_white_space(bytes);
}

}  // namespace tavik::unicode
