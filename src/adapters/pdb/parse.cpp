#include "adapters/pdb/parse.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "adapters/pdb/fields.hpp"
#include "entity/molecule/builder/builder.hpp"
#include "util/format.hpp"
#include "util/poll.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tavik::adapters::pdb::parse {

namespace {

using entity::molecule::builder::BuildError;
using entity::molecule::builder::EntityBuilder;

constexpr std::size_t kMinAtomLine = 54;

[[gnu::cold, gnu::noinline]] AdapterError too_short(std::size_t len) {
    return AdapterError::pdb_parse(fmt("ATOM/HETATM row too short ({} bytes); need >=54 for coordinates", len));
}
[[gnu::cold, gnu::noinline]] AdapterError missing_seq() {
    return AdapterError::pdb_parse("ATOM/HETATM row missing residue sequence number");
}
[[gnu::cold, gnu::noinline]] AdapterError no_atoms() { return AdapterError::pdb_parse("No atoms found in structure"); }
[[gnu::cold, gnu::noinline]] AdapterError build_failed(const BuildError& e) {
    return AdapterError::pdb_parse(e.display());
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }

enum class Record : std::uint8_t { Atom, Model, EndModel, End, Other };

// The six record-name bytes as one integer, compared against constants.
constexpr std::uint64_t head_key(const char* p, std::size_t n) {
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < 6; ++i) k |= std::uint64_t(std::uint8_t(i < n ? p[i] : ' ')) << (8 * i);
    return k;
}

Record record_of(std::string_view line) {
    std::uint64_t k;
    if (std::endian::native == std::endian::little && line.size() >= 6) {
        std::uint32_t head;
        std::uint16_t tail;
        std::memcpy(&head, line.data(), 4);
        std::memcpy(&tail, line.data() + 4, 2);
        k = head | std::uint64_t(tail) << 32;  // head_key's byte order
    } else {
        k = head_key(line.data(), line.size());
    }
    if (k == head_key("ATOM  ", 6) || k == head_key("HETATM", 6)) return Record::Atom;
    if (k == head_key("MODEL ", 6)) return Record::Model;
    if (k == head_key("ENDMDL", 6)) return Record::EndModel;
    if (k == head_key("END   ", 6)) return Record::End;
    return Record::Other;
}

// Columns 11-14 of a MODEL line; anything unreadable means model 1.
std::int32_t model_number(std::string_view line) {
    std::string_view col = fields::column(line, 11, 14);
    if (!utf8::is_valid(col)) return 1;
    std::string_view t = unicode::trim_white_space(col);
    bool negative = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return 1;
    std::int64_t v = 0;
    for (char c : t) {
        if (!is_digit(c)) return 1;
        v = v * 10 + (c - '0');
        if (v > std::int64_t(1) << 31) return 1;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<std::int32_t>::max()) return 1;
    return std::int32_t(v);
}

constexpr double kInvPow10[8] = {1.0, 0.1, 0.01, 0.001, 1e-4, 1e-5, 1e-6, 1e-7};

// 0x80 in each byte of `v` that is no ASCII digit.
constexpr std::uint64_t nondigit_bytes(std::uint64_t v) {
    const std::uint64_t t = v ^ 0x3030303030303030ULL;  // digits become 0..9
    return (((t & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | t) & 0x8080808080808080ULL;
}

float general_real(std::string_view line, std::size_t at, std::size_t width, float fallback) {
    return parse_f32_bytes(fields::column(line, at + 1, at + width), fallback);
}

struct Reals {
    float x, y, z, occupancy, b_factor;
};

#if defined(__SSE2__) && defined(__x86_64__)
// The five real fields of a full line (bytes 30-65) classified 16 bytes at
// a time and checked together on bit masks, bit i for byte 30 + i: each
// field spelled as the archive writes it ("%8.3f" coordinates, "%6.2f"
// occupancy and B-factor: spaces, an optional sign, digits, the point, the
// decimals) has its digits summed at once; any other spelling takes
// parse_f32_bytes. The value is parse_f32_bytes's either way: the digits as
// one integer, signed, scaled once in double.

struct RealField {
    unsigned at, width, decimals;  // `at` counts from byte 30
    constexpr unsigned point() const { return at + width - decimals - 1; }
};
constexpr RealField kRealFields[5] = {{0, 8, 3}, {8, 8, 3}, {16, 8, 3}, {24, 6, 2}, {30, 6, 2}};

constexpr std::uint64_t bit_span(unsigned from, unsigned to) { return ((std::uint64_t(1) << to) - 1) >> from << from; }

// Masks over all five fields.
template <class F>
constexpr std::uint64_t each_field(F bits) {
    std::uint64_t m = 0;
    for (const RealField& f : kRealFields) m |= bits(f);
    return m;
}
constexpr std::uint64_t kFirst = each_field([](RealField f) { return bit_span(f.at, f.at + 1); });
constexpr std::uint64_t kIntegral = each_field([](RealField f) { return bit_span(f.at, f.point()); });
constexpr std::uint64_t kLastIntegral = each_field([](RealField f) { return bit_span(f.point() - 1, f.point()); });
constexpr std::uint64_t kPoint = each_field([](RealField f) { return bit_span(f.point(), f.point() + 1); });
constexpr std::uint64_t kFraction = each_field([](RealField f) { return bit_span(f.point() + 1, f.at + f.width); });

// Byte classes of 16 bytes, bit i for byte i.
struct Block {
    __m128i values;  // digit values, 0 in every other byte
    std::uint32_t digit, space, blank_or_sign, minus, point;
};

[[gnu::always_inline]] inline Block block_at(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('0'));
    const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t);
    const __m128i space = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
    const __m128i minus = _mm_cmpeq_epi8(v, _mm_set1_epi8('-'));
    const __m128i sign = _mm_or_si128(minus, _mm_cmpeq_epi8(v, _mm_set1_epi8('+')));
    auto bits = [](__m128i m) { return std::uint32_t(_mm_movemask_epi8(m)); };
    return {_mm_and_si128(t, digit), bits(digit), bits(space), bits(_mm_or_si128(space, sign)), bits(minus),
            bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')))};
}

// The mantissas of the five fields from their digit values (0 in every
// other byte), eight bytes per field, most significant first: pairs of
// digits, then pairs of pairs, then the halves joined, each step one
// multiply-add on 16-bit lanes. A coordinate's eight bytes i i i i . f f f
// give H = iiii and L = fff, its mantissa H * 1000 + L. An occupancy or
// B-factor is seen from two bytes before it, 0 0 i i i . f f, where the
// weights 100, 1, 10, 1 of the second step give H = ii and L = iff, so the
// same last step applies.
struct Mantissas {
    __m128i xyzo;  // x, y, z, occupancy as 32-bit lanes
    __m128i b;     // B-factor in lane 0
};

[[gnu::always_inline]] inline Mantissas mantissas(__m128i xy, __m128i zo, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i tens = _mm_set1_epi32(0x0001000A);  // 16-bit weights 10, 1
    auto pairs = [&](__m128i v) {
        return _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(v, zero), tens),
                               _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), tens));
    };
    const __m128i wide = _mm_set1_epi32(0x00010064);                                       // 100, 1
    const __m128i narrow_hi = _mm_set_epi32(0x0001000A, 0x00010064, 0x00010064, 0x00010064);  // occupancy: 100, 1, 10, 1
    const __m128i narrow_lo = _mm_set_epi32(0, 0, 0x0001000A, 0x00010064);                    // B-factor
    const __m128i halves_xyzo =
        _mm_packs_epi32(_mm_madd_epi16(pairs(xy), wide), _mm_madd_epi16(pairs(zo), narrow_hi));
    const __m128i halves_b = _mm_packs_epi32(_mm_madd_epi16(pairs(b), narrow_lo), zero);
    const __m128i thousands = _mm_set1_epi32(0x000103E8);  // 1000, 1
    return {_mm_madd_epi16(halves_xyzo, thousands), _mm_madd_epi16(halves_b, thousands)};
}

// Field I: its fast value, signed, or the general parse when `bad` marks it.
template <std::size_t I>
[[gnu::always_inline]] inline float checked(std::string_view line, std::uint64_t bad, std::uint64_t negative,
                                            float value) {
    constexpr RealField f = kRealFields[I];
    constexpr std::uint64_t field = bit_span(f.at, f.at + f.width);
    constexpr float fallback = I < 3 ? std::numeric_limits<float>::quiet_NaN() : I == 3 ? 1.0f : 0.0f;
    if ((bad & field) != 0) [[unlikely]]
        return general_real(line, 30 + f.at, f.width, fallback);
    return (negative & field) != 0 ? -value : value;
}

// Needs the line to reach column 66.
Reals read_reals(std::string_view line) {
    const char* p = line.data();
    // Bytes 30-45, 46-61 and 50-65.
    const Block a = block_at(p + 30), b = block_at(p + 46), c = block_at(p + 50);
    auto join = [&](std::uint32_t Block::*m) {
        return std::uint64_t(a.*m) | std::uint64_t(b.*m) << 16 | std::uint64_t(c.*m >> 12) << 32;
    };
    const std::uint64_t digit = join(&Block::digit), space = join(&Block::space);
    // Per field: the decimals are digits after the point; before it, a run of
    // non-digits from the field's first byte (adding that byte's bit clears
    // the run exactly then) ending before the point's neighbour, all spaces
    // but the last, which may be a sign. Any bit left in `bad` spoils its field.
    const std::uint64_t run = ~digit & kIntegral;
    const std::uint64_t rest = run & (run >> 1), last = run ^ rest;
    const std::uint64_t bad = (kFraction & ~digit) | (kPoint & ~join(&Block::point)) | (run & (run + kFirst)) |
                              (run & kLastIntegral) | (rest & ~space) | (last & ~join(&Block::blank_or_sign));
    const std::uint64_t negative = last & join(&Block::minus);

    // x, y; z and the occupancy from two bytes before it (bytes 52-59); the
    // B-factor from bytes 58-65. The neighbours' bytes are cleared.
    const __m128i zo = _mm_and_si128(_mm_unpacklo_epi64(b.values, _mm_srli_si128(b.values, 6)),
                                     _mm_set_epi64x(0xFFFFFFFFFFFF0000LL, -1));
    const __m128i bf = _mm_and_si128(_mm_srli_si128(c.values, 8), _mm_set_epi64x(0, 0xFFFFFFFFFFFF0000LL));
    const Mantissas m = mantissas(a.values, zo, bf);
    // Scaled in double as parse_f32_bytes scales; the sign comes last, which
    // rounds alike since rounding to nearest is symmetric.
    const __m128 xy = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(m.xyzo), _mm_set1_pd(kInvPow10[3])));
    const __m128 zocc = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(m.xyzo, _MM_SHUFFLE(3, 2, 3, 2))),
                                                _mm_set_pd(kInvPow10[2], kInvPow10[3])));
    const __m128 bb = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(m.b), _mm_set1_pd(kInvPow10[2])));
    const float values[5] = {_mm_cvtss_f32(xy), _mm_cvtss_f32(_mm_shuffle_ps(xy, xy, 1)), _mm_cvtss_f32(zocc),
                             _mm_cvtss_f32(_mm_shuffle_ps(zocc, zocc, 1)), _mm_cvtss_f32(bb)};
    return {checked<0>(line, bad, negative, values[0]), checked<1>(line, bad, negative, values[1]),
            checked<2>(line, bad, negative, values[2]), checked<3>(line, bad, negative, values[3]),
            checked<4>(line, bad, negative, values[4])};
}
#endif

// The real fields of the line.
Reals reals_of(std::string_view line) {
#if defined(__SSE2__) && defined(__x86_64__)
    if (line.size() >= 66) return read_reals(line);
#endif
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {general_real(line, 30, 8, nan), general_real(line, 38, 8, nan), general_real(line, 46, 8, nan),
            general_real(line, 54, 6, 1.0f), general_real(line, 60, 6, 0.0f)};
}

// The usual residue number, right-justified decimal digits after spaces, in
// one 32-bit word; nothing for every other spelling (hybrid-36, signs, blanks
// inside), which parse_residue_number reads.
std::optional<std::int32_t> plain_residue_number(const char* p) {
    if constexpr (std::endian::native != std::endian::little) return std::nullopt;
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    const std::uint32_t m = std::uint32_t(nondigit_bytes(v) >> 7) * 0xFFu;
    // Spaces from byte 0 on, then at least one digit.
    if ((m & (m + 1)) != 0 || (m >> 24) != 0 || ((v ^ 0x20202020u) & m) != 0) return std::nullopt;
    std::uint32_t y = (v ^ 0x30303030u) & ~m;
    y = (y * 10) + (y >> 8);  // byte 0: d0 * 10 + d1, byte 2: d2 * 10 + d3
    return std::int32_t((y & 0xFF) * 100 + ((y >> 16) & 0xFF));
}

// For each set of non-space bytes of a 4-byte word (bit i for byte i): the
// shift that brings its first one to byte 0, and the mask of the bytes up to
// its last one after that shift.
struct KeptSpan {
    std::uint8_t shift;
    std::uint32_t keep;
};
constexpr std::array<KeptSpan, 16> kKeptSpans = [] {
    std::array<KeptSpan, 16> t{};
    for (unsigned set = 1; set < 16; ++set) {
        const unsigned lead = unsigned(std::countr_zero(set)), last = 31u - unsigned(std::countl_zero(set));
        const unsigned n = last - lead + 1;
        t[set] = {std::uint8_t(8 * lead), n == 4 ? 0xFFFFFFFFu : (std::uint32_t(1) << (8 * n)) - 1};
    }
    return t;
}();

// Bytes p[0, N) trimmed of blanks, left-justified and space-padded; `len` is
// the trimmed length. N is 3 or 4.
template <std::size_t N>
chemistry::FixedName<N> trimmed_name(const char* p, std::size_t& len) {
    static_assert(N == 3 || N == 4);
    std::uint32_t k = 0x20202020u;
    std::memcpy(&k, p, N);
    const std::uint32_t low = (k - 0x20202020u) & ~k & 0x80808080u;  // some byte below 0x20 (tab, CR, ...)
    if (std::endian::native == std::endian::little && low == 0) {
        // Only spaces can be blank here: the bytes from the first to the last
        // other one move to the front and spaces fill the rest.
        const std::uint32_t s = k ^ 0x20202020u;
        const std::uint32_t kept = (((s & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | s) & 0x80808080u;
        const KeptSpan span = kKeptSpans[(((kept >> 7) * 0x00204081u) >> 21) & 0xF];  // the four bits gathered
        const std::uint32_t word = ((k >> span.shift) & span.keep) | (0x20202020u & ~span.keep);
        chemistry::FixedName<N> out;
        std::memcpy(out.bytes.data(), &word, N);
        len = std::size_t(std::countr_one(span.keep) / 8);
        return out;
    }
    const std::string_view t = fields::trim_blank(std::string_view(p, N));
    len = t.size();
    return chemistry::FixedName<N>::pad(t);
}

std::optional<std::uint8_t> byte_unless_space(char c) {
    if (c == ' ') return std::nullopt;
    return std::uint8_t(c);
}

// One ATOM/HETATM line into the builder's borrowed row: texts are views into
// the line (the chain byte into a constant when it is not ASCII).
std::expected<void, AdapterError> read_atom_cells(std::string_view line, entity::molecule::builder::AtomCells& row) {
    static constexpr std::string_view kBlankChain = " ";
    if (line.size() < kMinAtomLine) return std::unexpected(too_short(line.size()));
    const char* p = line.data();
    row.auth_seq.reset();
    row.entity_key.reset();
    row.auth_comp.reset();
    row.auth_atom.reset();
    std::size_t name_len, res_len;
    row.name = trimmed_name<4>(p + 12, name_len);
    row.altloc = byte_unless_space(p[16]);
    row.res_name = trimmed_name<3>(p + 17, res_len);
    row.chain_id = static_cast<unsigned char>(p[21]) >= 0x80 ? kBlankChain : line.substr(21, 1);
    auto seq = plain_residue_number(p + 22);
    if (!seq) seq = parse_residue_number(line.substr(22, 4));
    if (!seq) return std::unexpected(missing_seq());
    row.seq = *seq;
    row.ins_code = byte_unless_space(p[26]);
    const Reals reals = reals_of(line);
    row.x = reals.x;
    row.y = reals.y;
    row.z = reals.z;
    row.occupancy = reals.occupancy;
    row.b_factor = reals.b_factor;
    // The trimmed name sits left-justified in the row: the text the element guess reads.
    const std::string_view trimmed(row.name.bytes.data(), name_len);
    // The usual element column (a space and a capital letter) and the usual
    // name (ASCII, a capital letter first) are read inline.
    auto from_name = [&] {
        std::uint32_t k;
        std::memcpy(&k, row.name.bytes.data(), 4);
        if ((k & 0x80808080u) == 0 && name_len > 0 && trimmed[0] >= 'A' && trimmed[0] <= 'Z')
            return Element::from_capital_initial(trimmed[0]);
        return Element::from_atom_name(trimmed);
    };
    if (line.size() >= 78 && p[76] == ' ' && p[77] >= 'A' && p[77] <= 'Z') {
        const auto symbol = Element::from_upper_letter(p[77]);
        row.element = symbol ? *symbol : from_name();
    } else if (line.size() < 77 || (p[76] == ' ' && (line.size() == 77 || p[77] == ' '))) {
        row.element = from_name();  // no symbol
    } else {
        row.element = Element::from_symbol_or_name(fields::field(line, 77, 78), trimmed);
    }
    const std::string_view charge = fields::column(line, 79, 80);
    const bool blank_charge = charge.empty() || (charge.size() == 2 && charge[0] == ' ' && charge[1] == ' ');
    row.formal_charge = blank_charge ? std::int8_t(0) : parse_formal_charge(charge);
    return {};
}

}  // namespace

std::expected<void, AdapterError> read_atom_line(std::string_view line, AtomRow& row) {
    entity::molecule::builder::AtomCells cells;
    auto read = read_atom_cells(line, cells);
    row.auth_seq.reset();
    row.entity_key.reset();
    row.auth_asym_id.reset();
    row.auth_comp.reset();
    row.auth_atom.reset();
    row.name = cells.name;
    row.altloc = cells.altloc;
    row.res_name = cells.res_name;
    row.chain_id.assign(cells.chain_id);
    row.seq = cells.seq;
    row.ins_code = cells.ins_code;
    row.x = cells.x;
    row.y = cells.y;
    row.z = cells.z;
    row.occupancy = cells.occupancy;
    row.b_factor = cells.b_factor;
    row.element = cells.element;
    row.formal_charge = cells.formal_charge;
    return read;
}

float parse_f32_bytes(std::string_view bytes, float fallback) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end && fields::is_blank(*p)) ++p;
    while (end > p && fields::is_blank(end[-1])) --end;
    if (p == end) return fallback;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    if (p == end) return fallback;
    // Integer digits, at most one point, fraction digits, and nothing else;
    // a leading point needs a digit after it.
    std::uint64_t mantissa = 0;  // wraps past 19 digits; the readers' fields hold at most 8
    const char* q = p;
    while (q < end && is_digit(*q)) mantissa = mantissa * 10 + std::uint64_t(*q++ - '0');
    std::size_t digits = std::size_t(q - p), after_point = 0;
    if (q < end) {
        if (*q != '.' || (q == p && (q + 1 == end || !is_digit(q[1])))) return fallback;
        const char* fraction = ++q;
        while (q < end && is_digit(*q)) mantissa = mantissa * 10 + std::uint64_t(*q++ - '0');
        if (q < end) return fallback;
        after_point = std::size_t(q - fraction);
        digits += after_point;
    }
    if (digits == 0) return fallback;
    double scale = after_point < 8 ? kInvPow10[after_point] : std::pow(10.0, -double(after_point));
    double m = double(mantissa);
    if (negative) m = -m;
    return float(m * scale);
}

std::optional<std::int32_t> parse_i32_bytes(std::string_view bytes) {
    std::string_view s = fields::trim_blank(bytes);
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s[0] == '+' || s[0] == '-') {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::int64_t v = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        v = v * 10 + (c - '0');
        if (v > std::int64_t(1) << 31) return std::nullopt;
    }
    v = negative ? -v : v;
    if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return std::int32_t(v);
}

std::optional<std::int32_t> parse_residue_number(std::string_view four) {
    // The usual field, right-justified decimal digits after spaces: its value as parse_i32_bytes gives it.
    if (four.size() == 4) {
        std::size_t i = 0;
        while (i < 4 && four[i] == ' ') ++i;
        std::int32_t v = 0;
        std::size_t k = i;
        for (; k < 4 && is_digit(four[k]); ++k) v = v * 10 + (four[k] - '0');
        if (i < 4 && k == 4) return v;
    }
    bool alnum = four.size() == 4, letter = false;
    for (char c : four) {
        if (!(is_digit(c) || is_upper(c) || is_lower(c))) alnum = false;
        if (is_upper(c) || is_lower(c)) letter = true;
    }
    if (!(alnum && letter)) return parse_i32_bytes(four);
    bool upper = is_upper(four[0]);
    if (!upper && !is_lower(four[0])) return std::nullopt;  // a digit first, letters later
    std::int32_t v = 0;
    for (char c : four) {
        std::int32_t d;
        if (is_digit(c)) d = c - '0';
        else if (upper && is_upper(c)) d = c - 'A' + 10;
        else if (!upper && is_lower(c)) d = c - 'a' + 10;
        else return std::nullopt;
        v = v * 36 + d;
    }
    return upper ? v - 456560 : v + 756496;
}

std::int8_t parse_formal_charge(std::string_view bytes) {
    std::string_view s = fields::trim_blank(bytes);
    if (s.empty()) return 0;
    if (s.size() == 2 && is_digit(s[0])) {
        std::int8_t d = std::int8_t(s[0] - '0');
        if (s[1] == '+') return d;
        if (s[1] == '-') return std::int8_t(-d);
        return 0;
    }
    auto v = parse_i32_bytes(s);
    if (!v || *v < -128 || *v > 127) return 0;
    return std::int8_t(*v);
}

std::expected<std::vector<MoleculeEntity>, AdapterError> parse_pdb_to_entities(std::string_view text,
                                                                               Completion completion) {
    EntityBuilder builder(completion);
    entity::molecule::builder::AtomCells row;  // views into the current line
    std::int32_t model = 1;
    bool accepted = false;
    fields::Lines lines(text);
    std::string_view line;
    while (lines.next(line)) {
        util::poll(4 * line.size());
        Record rec = record_of(line);
        if (rec == Record::Atom) {
            if (model != 1) continue;
            if (auto read = read_atom_cells(line, row); !read) return std::unexpected(std::move(read).error());
            if (auto pushed = builder.push_cells(row); !pushed) return std::unexpected(build_failed(pushed.error()));
            accepted = true;
        } else if (rec == Record::Model) {
            model = model_number(line);
        } else if (rec == Record::EndModel) {
            if (model == 1) break;
        } else if (rec == Record::End) {
            break;
        }
    }
    if (!accepted) return std::unexpected(no_atoms());
    return std::move(builder).finish();
}

}  // namespace tavik::adapters::pdb::parse
