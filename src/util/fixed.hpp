// Fixed-point text of a 32-bit float: its exact decimal value rounded to
// `decimals` places, ties to even; a negative value that rounds to zero keeps
// its minus sign. Shared by both text writers.
#pragma once
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace tavik {

namespace detail {
// A float times 10^d (d <= 9) is exact in double: 24 + 21 significant bits.
inline constexpr double kPow10[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
}  // namespace detail

inline void append_fixed(std::string& out, float v, int decimals) {
    char buf[128];
    double scaled = decimals >= 0 && decimals <= 9 ? double(v) * detail::kPow10[decimals] : 0.0;
    if (decimals >= 0 && decimals <= 9 && std::fabs(scaled) < 1e15) {
        // libstdc++'s precision path is slow; rounding the exact product to
        // nearest-even gives the same digits.
        std::uint64_t n = std::uint64_t(std::fabs(std::nearbyint(scaled)));
        char* end = buf + sizeof buf;
        char* p = end;
        for (int i = 0; i < decimals; ++i, n /= 10) *--p = char('0' + n % 10);
        if (decimals > 0) *--p = '.';
        do {
            *--p = char('0' + n % 10);
            n /= 10;
        } while (n != 0);
        if (std::signbit(v)) *--p = '-';
        out.append(p, end);
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

inline std::string format_fixed(float v, int decimals) {
    std::string s;
    append_fixed(s, v, decimals);
    return s;
}

}  // namespace tavik
