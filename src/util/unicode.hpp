// Unicode properties the readers need: White_Space, Alphabetic and full
// upper-casing of single code points (tables generated under tools/).
#pragma once
#include <string>
#include <string_view>

namespace tavik::unicode {

bool is_white_space(char32_t cp);
bool is_alphabetic(char32_t cp);
// Appends the full (unconditional) upper-case mapping of `cp` as UTF-8.
void append_upper(std::string& out, char32_t cp);

// `s` must be valid UTF-8; trims Unicode White_Space at both ends.
std::string_view trim_white_space(std::string_view s);
// Reads bytes as UTF-8; invalid input gives `fallback`, else the trimmed text.
std::string_view trim_utf8_or(std::string_view bytes, std::string_view fallback);

}  // namespace tavik::unicode
