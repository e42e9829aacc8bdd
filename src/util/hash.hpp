// Fast non-cryptographic hashing for the internal lookup maps. Nothing that
// leaves the module depends on the iteration order of these maps.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tavik {

// Folds v into h, then multiplies. A multiply carries only towards higher bits, so the last shift
// brings the upper half back into the lower. The added constant keeps h = 0 with v = 0 from giving
// 0.
constexpr std::uint64_t hash_mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdULL;
    return h ^ (h >> 32);
}

inline std::uint64_t hash_bytes(std::string_view s) {
    // The length goes into the seed because the tail is padded with zeros: "a" and "a\0" have
    // equal tails and differ only here.
    std::uint64_t h = 0xcbf29ce484222325ULL ^ s.size();
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = hash_mix(h, w);
    }
    // At most 7 bytes remain, packed lowest first: 11 bytes give one full word and a tail in bits
    // 0 to 23.
    std::uint64_t tail = 0;
    for (std::size_t k = 0; i < s.size(); ++i, ++k) tail |= std::uint64_t(std::uint8_t(s[i])) << (8 * k);
    return hash_mix(h, tail);
}

struct FastHash {
    using is_transparent = void;
    // The three text forms must hash alike, so that a map keyed by std::string can be searched
    // with a view or a literal without building a string.
    std::size_t operator()(std::string_view s) const { return hash_bytes(s); }
    std::size_t operator()(const std::string& s) const { return hash_bytes(s); }
    std::size_t operator()(const char* s) const { return hash_bytes(s); }
    std::size_t operator()(std::uint64_t v) const { return hash_mix(0x1234567ULL, v); }
    std::size_t operator()(std::int64_t v) const { return hash_mix(0x1234567ULL, std::uint64_t(v)); }
    std::size_t operator()(std::uint32_t v) const { return hash_mix(0x1234567ULL, v); }
    std::size_t operator()(std::int32_t v) const { return hash_mix(0x1234567ULL, std::uint32_t(v)); }
};

struct TransparentEq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const { return a == b; }
};

template <class K, class V>
using FastMap = std::unordered_map<K, V, FastHash, TransparentEq>;
template <class K>
using FastSet = std::unordered_set<K, FastHash, TransparentEq>;

}  // namespace tavik
