// Fixed-column helpers shared by the PDB reader, writer and refusals: line
// splitting (LF; a CR right before it is dropped, a lone CR stays in the
// line), 1-based inclusive column cuts clamped to the line end, and the
// blank-byte trim (tab, LF, FF, CR, space; no other byte is blank).
#pragma once
#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavik::adapters::pdb::fields {

constexpr bool is_blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

constexpr std::string_view trim_blank(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) ++b;
    while (e > b && is_blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Columns first..last (1-based, inclusive), cut at the line end; may be empty.
constexpr std::string_view column(std::string_view line, std::size_t first, std::size_t last) {
    if (first > line.size()) return {};
    std::size_t end = last < line.size() ? last : line.size();
    return line.substr(first - 1, end - (first - 1));
}

constexpr std::string_view field(std::string_view line, std::size_t first, std::size_t last) {
    return trim_blank(column(line, first, last));
}

// Walks the lines of a text in place; no empty line follows a final LF.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const char* start = text_.data() + pos_;
        std::size_t left = text_.size() - pos_;
#if defined(__SSE2__)
        // The archive writes 80-byte lines: test that guess first.
        if (left > kUsual && start[kUsual] == '\n' && !line_feed_within_usual(start)) {
            pos_ += kUsual + 1;
            line = std::string_view(start, start[kUsual - 1] == '\r' ? kUsual - 1 : kUsual);
            return true;
        }
#endif
        const void* nl = std::memchr(start, '\n', left);
        std::size_t len = nl ? std::size_t(static_cast<const char*>(nl) - start) : left;
        pos_ += nl ? len + 1 : len;
        if (nl && len > 0 && start[len - 1] == '\r') --len;
        line = std::string_view(start, len);
        return true;
    }

private:
    static constexpr std::size_t kUsual = 80;
#if defined(__SSE2__)
    static bool line_feed_within_usual(const char* p) {
        const __m128i lf = _mm_set1_epi8('\n');
        __m128i any = _mm_setzero_si128();
        for (std::size_t i = 0; i < kUsual; i += 16)
            any = _mm_or_si128(any, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), lf));
        return _mm_movemask_epi8(any) != 0;
    }
#endif

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace tavik::adapters::pdb::fields
