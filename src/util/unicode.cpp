// Unicode White_Space, Alphabetic and full upper-casing by binary search in
// the generated tables (tools/gen_unicode.py); trimming walks code points.
#include "util/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "util/unicode_tables.hpp"
#include "util/utf8.hpp"

namespace tavik::unicode {

namespace {
// Tables are sorted by first code point and do not overlap.
template <class T, std::size_t N>
const T* last_at_or_below(const T (&table)[N], char32_t cp) {
    // Finds the first entry that starts above cp, then steps back one. With starts 10, 20 and 30,
    // cp 25 lands on 30 and gives 20; cp 5 has no entry before it and gives null.
    auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                               [](char32_t c, const T& r) { return c < r.first; });
    return it == std::begin(table) ? nullptr : it - 1;
}

template <std::size_t N>
bool in_ranges(const tables::Range (&table)[N], char32_t cp) {
    const tables::Range* r = last_at_or_below(table, cp);
    // The entry found may end before cp, when cp lies in a gap between two ranges.
    return r && cp <= r->last;
}
}  // namespace

// ASCII answers without the tables: white space is 0x09-0x0D and space, the
// letters are the only alphabetic code points, a-z the only ones that change case.
constexpr bool ascii_white_space(char32_t cp) { return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20; }

bool is_white_space(char32_t cp) {
    if (cp < 0x80) return ascii_white_space(cp);
    return in_ranges(tables::kWhiteSpace, cp);
}

bool is_alphabetic(char32_t cp) {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    return in_ranges(tables::kAlphabetic, cp);
}

void append_upper(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp >= 'a' && cp <= 'z' ? cp - 32 : cp));
        return;
    }
    // Mappings to several code points come first and return, so the single-step runs below see
    // only what this table lacks.
    auto multi = std::lower_bound(std::begin(tables::kUpperMulti), std::end(tables::kUpperMulti), cp,
                                  [](const tables::UpperMulti& m, char32_t c) { return m.cp < c; });
    if (multi != std::end(tables::kUpperMulti) && multi->cp == cp) {
        // Zero marks an unused slot in a shorter mapping.
        for (char32_t u : multi->upper)
            if (u != 0) utf8::append_utf8(out, u);
        return;
    }
    // A run changes only every stride-th code point: from 0x100 with stride 2, 0x102 is shifted by
    // delta and 0x103 stays. The sum is signed because delta may point downwards.
    const tables::UpperRun* run = last_at_or_below(tables::kUpperRuns, cp);
    if (run && cp <= run->last && (cp - run->first) % run->stride == 0)
        cp = char32_t(std::int64_t(cp) + run->delta);
    utf8::append_utf8(out, cp);
}

std::string_view trim_white_space(std::string_view s) {
    std::size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) < 0x80) {
        if (!ascii_white_space(char32_t(s[b]))) break;
        ++b;
    }
    // Takes over at the first byte that is not ASCII white space and also handles ASCII blanks
    // that follow a wider one.
    while (b < s.size()) {
        std::size_t i = b;
        char32_t cp = utf8::decode_at(s, i);
        if (!is_white_space(cp)) break;
        b = i;
    }
    std::size_t e = s.size();
    while (e > b && static_cast<unsigned char>(s[e - 1]) < 0x80) {
        // An ASCII character that is not blank settles the end, so the decoding loop is skipped.
        if (!ascii_white_space(char32_t(s[e - 1]))) return s.substr(b, e - b);
        --e;
    }
    while (e > b) {
        // Steps back over continuation bytes (10xxxxxx) to the lead byte, never past b: for E2 80
        // 83 it goes from 83 to E2, and the three bytes are decoded as one.
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        char32_t cp = utf8::decode_at(s, i);
        if (!is_white_space(cp)) break;
        e = start;
    }
    return s.substr(b, e - b);
}

// Validity is checked first because trimming decodes without a check of its own. Text of white
// space alone gives an empty view, not the fallback. The result points into one of the two
// arguments, whose storage must outlive it.
std::string_view trim_utf8_or(std::string_view bytes, std::string_view fallback) {
    if (!utf8::is_valid(bytes)) return fallback;
    return trim_white_space(bytes);
}

}  // namespace tavik::unicode
