// Big-endian byte writing and bounds-checked reading shared by both wire
// formats. Floats travel as their bit patterns, so NaN payloads and -0.0
// survive. Reads return nothing when too few bytes are left; callers turn
// that into the message of the field that ran out.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::ops::wire {

using Bytes = std::vector<std::uint8_t>;

inline void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }
inline void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
inline void put_u32(Bytes& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v >> 24));
    out.push_back(std::uint8_t(v >> 16));
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
inline void put_i32(Bytes& out, std::int32_t v) { put_u32(out, std::uint32_t(v)); }
inline void put_f32(Bytes& out, float v) { put_u32(out, std::bit_cast<std::uint32_t>(v)); }
inline void put_bytes(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

// The longest prefix of at most `cap` bytes that does not end inside a
// multi-byte character.
inline std::size_t capped_text_length(std::string_view s, std::size_t cap = 65535) {
    if (s.size() <= cap) return s.size();
    std::size_t n = cap;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return n;
}

// u16 length, then the bytes; longer texts are cut at a character boundary.
inline void put_text(Bytes& out, std::string_view s) {
    std::size_t n = capped_text_length(s);
    put_u16(out, std::uint16_t(n));
    put_bytes(out, s.substr(0, n));
}

// A byte as the messages show it: lower-case hex, 0x prefix, no leading zeros.
inline std::string hex_byte(std::uint8_t b) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s = "0x";
    if (b >= 16) s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
    return s;
}

// Unchecked loads, for rows whose length was checked as a whole.
inline std::uint32_t load_u32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
inline float load_f32(const std::uint8_t* p) { return std::bit_cast<float>(load_u32(p)); }

class Cursor {
public:
    Cursor() = default;
    Cursor(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}

    std::size_t remaining() const { return std::size_t(end_ - p_); }
    const std::uint8_t* position() const { return p_; }

    std::optional<std::uint8_t> u8() {
        if (remaining() < 1) return std::nullopt;
        return *p_++;
    }
    std::optional<std::uint16_t> u16() {
        if (remaining() < 2) return std::nullopt;
        std::uint16_t v = std::uint16_t((p_[0] << 8) | p_[1]);
        p_ += 2;
        return v;
    }
    std::optional<std::uint32_t> u32() {
        if (remaining() < 4) return std::nullopt;
        std::uint32_t v = load_u32(p_);
        p_ += 4;
        return v;
    }
    std::optional<std::int32_t> i32() {
        auto v = u32();
        if (!v) return std::nullopt;
        return std::int32_t(*v);
    }
    std::optional<float> f32() {
        auto v = u32();
        if (!v) return std::nullopt;
        return std::bit_cast<float>(*v);
    }
    std::optional<std::string_view> bytes(std::size_t n) {
        if (remaining() < n) return std::nullopt;
        std::string_view s(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        return s;
    }

private:
    const std::uint8_t* p_ = nullptr;
    const std::uint8_t* end_ = nullptr;
};

}  // namespace tavik::ops::wire
