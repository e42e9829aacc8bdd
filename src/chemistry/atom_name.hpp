// Fixed-width names: atom names are 4 bytes and residue names 3 bytes,
// left-justified and space-padded, held as bytes.
#pragma once
#include <array>
#include <cstring>
#include <string_view>

namespace tavik::chemistry {

template <std::size_t N>
struct FixedName {
    std::array<char, N> bytes{};

    constexpr FixedName() { bytes.fill(' '); }
    // First min(len, N) bytes, then spaces.
    static constexpr FixedName pad(std::string_view s) {
        FixedName n;
        for (std::size_t i = 0; i < N && i < s.size(); ++i) n.bytes[i] = s[i];
        return n;
    }
    static constexpr FixedName raw(const char* p) {
        FixedName n;
        for (std::size_t i = 0; i < N; ++i) n.bytes[i] = p[i];
        return n;
    }
    constexpr std::string_view view() const { return {bytes.data(), N}; }
    constexpr char operator[](std::size_t i) const { return bytes[i]; }
    constexpr char& operator[](std::size_t i) { return bytes[i]; }
    friend constexpr bool operator==(const FixedName&, const FixedName&) = default;
    friend constexpr auto operator<=>(const FixedName&, const FixedName&) = default;
};

using AtomName = FixedName<4>;
using ResName = FixedName<3>;

}  // namespace tavik::chemistry

namespace tavik {
using chemistry::AtomName;
using chemistry::ResName;
}
