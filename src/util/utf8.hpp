// Strict UTF-8 validation with the decoder's fault descriptions:
// "invalid utf-8 sequence of {n} bytes from index {i}" where n is the length
// of the maximal valid prefix at the first bad position (at least 1), and
// "incomplete utf-8 byte sequence from index {i}" only when the input ends
// inside a valid prefix.
#pragma once
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::utf8 {

struct Utf8Error {
    std::size_t valid_up_to = 0;
    std::optional<std::size_t> error_len;  // absent: input ended inside a sequence
    std::string display() const;
};

std::expected<std::string_view, Utf8Error> validate(std::string_view bytes);
inline bool is_valid(std::string_view bytes) { return validate(bytes).has_value(); }

// Decodes one code point at `i` of valid UTF-8; advances i.
char32_t decode_at(std::string_view s, std::size_t& i);
void append_utf8(std::string& out, char32_t cp);

}  // namespace tavik::utf8
