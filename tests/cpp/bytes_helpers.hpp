// Byte-vector helpers for wire tests: hex("41 42") and concatenation.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tavik::test {

// The two digits of a byte must stand together, since spaces are skipped only between pairs. "4f"
// gives 4 * 16 + 15 = 79.
inline std::vector<std::uint8_t> hex(std::string_view h) {
    std::vector<std::uint8_t> out;
    // Setting bit 32 folds upper-case letters to lower case, so 'A' and 'a' both give 10.
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 32) - 'a' + 10; };
    for (std::size_t i = 0; i < h.size();) {
        if (h[i] == ' ') { ++i; continue; }
        out.push_back(std::uint8_t(nib(h[i]) * 16 + nib(h[i + 1])));
        i += 2;
    }
    return out;
}

inline std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace tavik::test
