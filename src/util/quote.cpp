/*
 * Builds a quoted, escaped copy of a text in one of two ways. The byte version is a single pass
 * over the input. The code point version alternates between escaping the longest valid UTF-8
 * prefix and replacing the invalid sequence after it, until nothing is left. Empty input gives
 * just the two quotes.
 */
#include "util/quote.hpp"

#include <charconv>
#include <cstdint>

#include "util/utf8.hpp"

namespace tavik::util {

std::string quoted_bytes(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\u{";
                    if (c >= 0x10) out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                    out += "}";
                } else {
                    out.push_back(char(c));
                }
        }
    }
    out += "\"";
    return out;
}

std::string quoted_code_points(std::string_view bytes) {
    std::string out = "\"";
    while (!bytes.empty()) {
        auto v = utf8::validate(bytes);
        std::string_view good = v ? bytes : bytes.substr(0, v.error().valid_up_to);
        for (std::size_t i = 0; i < good.size();) {
            std::size_t at = i;
            char32_t cp = utf8::decode_at(good, i);
            switch (cp) {
                // Each continue moves on to the next code point, past the generic output below;
                // decode_at has already advanced i.
                case U'\0': out += "\\0"; continue;
                case U'\t': out += "\\t"; continue;
                case U'\n': out += "\\n"; continue;
                case U'\r': out += "\\r"; continue;
                case U'"': out += "\\\""; continue;
                case U'\\': out += "\\\\"; continue;
                default: break;
            }
            if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                char hex[8];
                auto r = std::to_chars(hex, hex + sizeof hex, std::uint32_t(cp), 16);
                out += "\\u{";
                out.append(hex, std::size_t(r.ptr - hex));
                out += "}";
            } else {
                // Copies the original bytes of this code point, from at up to the advanced i, so
                // nothing is encoded again.
                out.append(good.substr(at, i - at));
            }
        }
        // A valid remainder has been written in full but not removed from bytes, so the loop must
        // end here.
        if (v) break;
        out += "\xEF\xBF\xBD";
        // With no error length the whole remainder counts as one bad sequence, which gives one
        // U+FFFD and empties bytes.
        std::size_t skip = v.error().error_len.value_or(bytes.size() - good.size());
        bytes.remove_prefix(good.size() + skip);
    }
    out += "\"";
    return out;
}

}  // namespace tavik::util
