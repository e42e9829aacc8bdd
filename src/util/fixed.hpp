// Fixed-point text of a 32-bit float: its exact decimal value rounded to
// `decimals` places, ties to even; a negative value that rounds to zero keeps
// its minus sign. Shared by both text writers.
#pragma once
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <string>

namespace tavik {

namespace detail {
// A float times 10^d (d <= 9) is exact in double: 24 + 21 significant bits.
inline constexpr double kPow10[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
inline constexpr auto kPow10Int = [] {
    std::array<std::uint64_t, 16> p{};
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
    return p;
}();

// Writes n / 10^decimals with its decimals, and a leading minus when asked,
// backwards from `end`; returns where the text starts.
template <class Int>
char* digits_before(char* end, Int n, int decimals, bool minus) {
    char* p = end;
    for (int i = 0; i < decimals; ++i, n /= 10) *--p = char('0' + n % 10);
    if (decimals > 0) *--p = '.';
    do {
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (minus) *--p = '-';
    return p;
}
}  // namespace detail

inline void append_fixed(std::string& out, float v, int decimals) {
    char buf[128];
    double scaled = decimals >= 0 && decimals <= 9 ? double(v) * detail::kPow10[decimals] : 0.0;
    if (decimals >= 0 && decimals <= 9 && std::fabs(scaled) < 1e15) {
        // libstdc++'s precision path is slow; rounding the exact product to
        // nearest-even gives the same digits.
        std::uint64_t n = std::uint64_t(std::fabs(std::nearbyint(scaled)));
        char* end = buf + sizeof buf;
        out.append(detail::digits_before(end, n, decimals, std::signbit(v)), end);
        return;
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

// Whether the text append_fixed gives for v is finite and at most width bytes.
inline bool fixed_fits(float v, int decimals, std::size_t width) {
    if (!std::isfinite(v)) return false;
    std::string text;
    append_fixed(text, v, decimals);
    return text.size() <= width;
}

namespace detail {
// |v| times 10^Decimals rounded to an integer, when the text append_fixed
// gives for v fits Width bytes. Below 10^15 that text is append_fixed's
// rounding of the exact product; here the rounding works on it in integers,
// which equals nearbyint's ties-to-even in the default mode.
template <int Decimals, std::size_t Width>
std::optional<std::uint64_t> scaled_if_fits(float v) {
    static_assert(Decimals >= 0 && Decimals <= 9 && Width <= 15);
    if (!std::isfinite(v)) return std::nullopt;
    // Room for the digits beside the point and the sign.
    constexpr std::size_t point = Decimals > 0 ? 1 : 0;
    const std::size_t marks = point + (std::signbit(v) ? 1 : 0);
    if (Width < marks + Decimals + 1) return std::nullopt;
    const std::uint64_t limit = kPow10Int[Width - marks];
    const double scaled = std::fabs(double(v) * kPow10[Decimals]);
    if (!(scaled < double(limit))) return std::nullopt;
    auto n = std::uint64_t(scaled);
    const double frac = scaled - double(n);  // exact: the fraction bits of scaled
    if (frac > 0.5 || (frac == 0.5 && (n & 1) != 0)) ++n;
    if (n >= limit) return std::nullopt;
    return n;
}
}  // namespace detail

// fixed_fits for a field the caller fixes at compile time.
template <int Decimals, std::size_t Width>
bool fixed_fits(float v) {
    return detail::scaled_if_fits<Decimals, Width>(v).has_value();
}

// The text append_fixed gives, right-aligned in field[0, Width) with blanks
// before it. False, with the field left unspecified, when fixed_fits is false.
template <int Decimals, std::size_t Width>
bool fixed_into_field(char* field, float v) {
    auto scaled = detail::scaled_if_fits<Decimals, Width>(v);
    if (!scaled) return false;
    // Below 10^9 the digits come out of 32-bit divisions.
    using Digits = std::conditional_t<(Width <= 9), std::uint32_t, std::uint64_t>;
    std::memset(field, ' ', Width);
    detail::digits_before(field + Width, Digits(*scaled), Decimals, std::signbit(v));
    return true;
}

inline std::string format_fixed(float v, int decimals) {
    std::string s;
    append_fixed(s, v, decimals);
    return s;
}

}  // namespace tavik
