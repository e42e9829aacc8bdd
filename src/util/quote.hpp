// Texts in double quotes for messages and debug records: '"' and '\' get a
// backslash, NUL, tab, line feed and carriage return their short escapes,
// other control characters \u{hex} (lower case, no leading zeros). Two
// readings of the input, kept apart on purpose: byte by byte, where bytes
// from 0x80 pass unchanged, and code point by code point, where C1 controls
// are escaped too and bytes that are not UTF-8 become U+FFFD.
#pragma once
#include <string>
#include <string_view>

namespace tavik::util {

// Escapes C0 controls and DEL; any other byte is copied.
std::string quoted_bytes(std::string_view bytes);

// Escapes C0 and C1 controls and DEL; each invalid UTF-8 sequence gives one U+FFFD.
std::string quoted_code_points(std::string_view bytes);

}  // namespace tavik::util
