#include "adapters/pdb/parse.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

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

// 0xFF in each byte position [from, to) of a 64-bit word.
constexpr std::uint64_t byte_mask(std::size_t from, std::size_t to) {
    std::uint64_t m = 0;
    for (std::size_t i = from; i < to; ++i) m |= std::uint64_t(0xFF) << (8 * i);
    return m;
}

// 0x80 in each byte of `v` that is no ASCII digit.
constexpr std::uint64_t nondigit_bytes(std::uint64_t v) {
    const std::uint64_t t = v ^ 0x3030303030303030ULL;  // digits become 0..9
    return (((t & 0x7F7F7F7F7F7F7F7FULL) + 0x7676767676767676ULL) | t) & 0x8080808080808080ULL;
}

// A full-width "%W.Df" field as the archive writes it (spaces, an optional
// sign, at least one digit, the point, D digits), read eight bytes at a time:
// byte i of the load is p[i], the bytes past the field are ignored. The value
// is parse_f32_bytes's (the digits as one integer, scaled once); any other
// spelling returns false and goes that general way.
template <std::size_t W, std::size_t D>
[[gnu::always_inline]] inline bool swar_field(const char* p, float& out) {
    static_assert(W > D + 1 && W <= 8 && std::endian::native == std::endian::little);
    constexpr std::size_t dot = W - D - 1;
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    if (((v >> (8 * dot)) & 0xFF) != '.') return false;
    const std::uint64_t nondigit = nondigit_bytes(v);
    if ((nondigit & byte_mask(dot + 1, W)) != 0) return false;  // the fraction digits
    // The non-digits before the point: a run from byte 0 (m + 1 clears it
    // exactly then) that leaves the byte before the point a digit.
    const std::uint64_t m = ((nondigit & byte_mask(0, dot)) >> 7) * 0xFF;
    if ((m & (m + 1)) != 0 || (m & byte_mask(dot - 1, dot)) != 0) return false;
    // The run is spaces, and its last byte a space or a sign.
    if (((v ^ 0x2020202020202020ULL) & (m >> 8)) != 0) return false;
    const std::uint64_t last = m ^ (m >> 8);
    const std::uint64_t sign = v & last;
    const bool negative = last != 0 && sign == (0x2D2D2D2D2D2D2D2DULL & last);
    if (!negative && sign != (0x2020202020202020ULL & last) && sign != (0x2B2B2B2B2B2B2B2BULL & last)) return false;
    // Digit values with the run and the point dropped, right-aligned as eight digits.
    const std::uint64_t values = (v ^ 0x3030303030303030ULL) & ~m & (byte_mask(0, dot) | byte_mask(dot + 1, W));
    constexpr std::uint64_t below_point = byte_mask(0, dot);
    std::uint64_t y = (values & below_point) | ((values >> 8) & ~below_point);
    y <<= 8 * (8 - (W - 1));
    y = (y * 10) + (y >> 8);
    y = (((y & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
         (((y >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >> 32;
    double mantissa = double(std::uint32_t(y));
    if (negative) mantissa = -mantissa;
    out = float(mantissa * kInvPow10[D]);
    return true;
}

// The field of W bytes at offset `at`; `readable` bytes from the line start may be loaded.
template <std::size_t W, std::size_t D>
[[gnu::always_inline]] inline float real_field(std::string_view line, std::size_t readable, std::size_t at, float fallback) {
    if constexpr (std::endian::native == std::endian::little) {
        float v;
        if (line.size() >= at + W && readable >= at + 8 && swar_field<W, D>(line.data() + at, v)) return v;
    }
    return parse_f32_bytes(fields::column(line, at + 1, at + W), fallback);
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
        chemistry::FixedName<N> out;
        const std::uint32_t s = k ^ 0x20202020u;
        const std::uint32_t kept = (((s & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | s) & 0x80808080u;
        if (kept == 0) {
            len = 0;
            return out;
        }
        const int lead = std::countr_zero(kept) / 8;
        const int n = (31 - std::countl_zero(kept)) / 8 - lead + 1;
        const std::uint32_t keep = n == 4 ? 0xFFFFFFFFu : (std::uint32_t(1) << (8 * n)) - 1;
        const std::uint32_t word = ((k >> (8 * lead)) & keep) | (0x20202020u & ~keep);
        std::memcpy(out.bytes.data(), &word, N);
        len = std::size_t(n);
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
// the line (the chain byte into a constant when it is not ASCII). `readable`
// bytes from the line start may be loaded (at least the line): the word-wide
// field readers look past a field and ignore what they see there.
std::expected<void, AdapterError> read_atom_cells(std::string_view line, std::size_t readable,
                                                  entity::molecule::builder::AtomCells& row) {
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
    const float nan = std::numeric_limits<float>::quiet_NaN();
    row.x = real_field<8, 3>(line, readable, 30, nan);
    row.y = real_field<8, 3>(line, readable, 38, nan);
    row.z = real_field<8, 3>(line, readable, 46, nan);
    row.occupancy = real_field<6, 2>(line, readable, 54, 1.0f);
    row.b_factor = real_field<6, 2>(line, readable, 60, 0.0f);
    // The trimmed name sits left-justified in the row: the text the element guess reads.
    const std::string_view trimmed(row.name.bytes.data(), name_len);
    row.element = Element::from_symbol_or_name(fields::field(line, 77, 78), trimmed);
    const std::string_view charge = fields::column(line, 79, 80);
    const bool blank_charge = charge.empty() || (charge.size() == 2 && charge[0] == ' ' && charge[1] == ' ');
    row.formal_charge = blank_charge ? std::int8_t(0) : parse_formal_charge(charge);
    return {};
}

}  // namespace

std::expected<void, AdapterError> read_atom_line(std::string_view line, AtomRow& row, std::size_t readable) {
    entity::molecule::builder::AtomCells cells;
    auto read = read_atom_cells(line, std::max(readable, line.size()), cells);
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
            const auto readable = std::size_t(text.data() + text.size() - line.data());
            if (auto read = read_atom_cells(line, readable, row); !read) return std::unexpected(std::move(read).error());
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
