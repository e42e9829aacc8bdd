// Minimal "{}" formatter (the toolchain's library has no std::format).
// Each "{}" takes the next argument; "{{" and "}}" give literal braces.
// Floats print in the shortest form that reads back to the same value.
#pragma once
#include <charconv>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavik {

inline void fmt_append(std::string& out, std::string_view v) { out.append(v); }
// Without this overload a literal would pick the bool one and print true, since pointer to bool is
// a standard conversion and beats the one to string_view.
inline void fmt_append(std::string& out, const char* v) { out.append(v); }
inline void fmt_append(std::string& out, const std::string& v) { out.append(v); }
inline void fmt_append(std::string& out, char v) { out.push_back(v); }
inline void fmt_append(std::string& out, bool v) { out.append(v ? "true" : "false"); }

template <std::integral T>
    requires(!std::same_as<T, char> && !std::same_as<T, bool>)
void fmt_append(std::string& out, T v) {
    // A 64-bit value fits: the longest, -9223372036854775808, has 20 characters, so the result
    // code is not read.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

template <std::floating_point T>
void fmt_append(std::string& out, T v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

namespace detail {
// End of the recursion, with no arguments left: doubled braces still shrink to one, and a leftover
// {} is copied as it stands.
inline void fmt_rest(std::string& out, std::string_view pat) {
    for (std::size_t i = 0; i < pat.size(); ++i) {
        if ((pat[i] == '{' || pat[i] == '}') && i + 1 < pat.size() && pat[i + 1] == pat[i]) ++i;
        out.push_back(pat[i]);
    }
}

// Copies text up to the first {}, writes a there and recurses on the rest of the pattern with the
// remaining arguments. Argument text goes straight to out and is not scanned for braces. If no {}
// is found, a and the rest are dropped.
template <class A, class... R>
void fmt_rest(std::string& out, std::string_view pat, const A& a, const R&... rest) {
    for (std::size_t i = 0; i < pat.size(); ++i) {
        char c = pat[i];
        // Doubled braces are tested before {}, so {{}} gives {} and uses up no argument.
        if (c == '{' && i + 1 < pat.size() && pat[i + 1] == '{') { out.push_back('{'); ++i; continue; }
        if (c == '}' && i + 1 < pat.size() && pat[i + 1] == '}') { out.push_back('}'); ++i; continue; }
        if (c == '{' && i + 1 < pat.size() && pat[i + 1] == '}') {
            fmt_append(out, a);
            fmt_rest(out, pat.substr(i + 2), rest...);
            return;
        }
        out.push_back(c);
    }
}
}  // namespace detail

template <class... A>
std::string fmt(std::string_view pattern, const A&... args) {
    std::string out;
    out.reserve(pattern.size() + 16 * sizeof...(A));
    detail::fmt_rest(out, pattern, args...);
    return out;
}

}  // namespace tavik
