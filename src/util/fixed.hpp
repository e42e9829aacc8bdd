// Fixed-point text of a 32-bit float: its exact decimal value rounded to
// `decimals` places, ties to even; a negative value that rounds to zero keeps
// its minus sign. Shared by both text writers.
#pragma once
#include <charconv>
#include <string>

namespace tavik {

inline void append_fixed(std::string& out, float v, int decimals) {
    char buf[128];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

inline std::string format_fixed(float v, int decimals) {
    std::string s;
    append_fixed(s, v, decimals);
    return s;
}

}  // namespace tavik
