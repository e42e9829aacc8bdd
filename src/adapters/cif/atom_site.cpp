/*
 * Turns one _atom_site row of a text CIF into a builder row, or drops it when a coordinate or the
 * chain id is missing. Column positions are found once per table from its tags; each row then goes
 * through one set of field rules, written as a template over two cell sources, one for the
 * document reader and one for the fast reader. Numbers first try a short exact path and fall back
 * to a full parser that must give the same result for the same text. Failures of the builder come
 * back as format errors, while unreadable optional numbers just leave their field at its default.
 */
#include "adapters/cif/atom_site.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>

#include "adapters/cif/lex.hpp"
#include "util/format.hpp"

namespace tavik::adapters::cif {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Matches the three words without regard to ASCII case; `lower` has to be given in lower case,
// since only the other side is folded.
bool is_special_word(std::string_view s) {
    auto eq = [](std::string_view a, std::string_view lower) {
        if (a.size() != lower.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            char c = a[i];
            if (c >= 'A' && c <= 'Z') c = char(c + 32);
            if (c != lower[i]) return false;
        }
        return true;
    };
    return eq(s, "inf") || eq(s, "infinity") || eq(s, "nan");
}

// Magnitude of a decimal that the converter reported out of range: the sign
// of its decimal exponent tells overflow from underflow.
bool overflows(std::string_view digits_and_exp) {
    std::size_t i = 0;
    // The value is viewed as 0.ddd times a power of ten. int_digits counts the digits from the
    // first nonzero one up to the point, and lead_frac_zeros the zeros right after the point of a
    // number below one.
    long long int_digits = 0, lead_frac_zeros = 0;
    bool seen_nonzero = false, in_frac = false;
    for (; i < digits_and_exp.size(); ++i) {
        char c = digits_and_exp[i];
        if (c == '.') { in_frac = true; continue; }
        if (!is_digit(c)) break;
        if (!seen_nonzero && c == '0') {
            if (in_frac) ++lead_frac_zeros;
            continue;
        }
        seen_nonzero = true;
        if (!in_frac) ++int_digits;
    }
    long long exp = 0;
    bool neg = false;
    if (i < digits_and_exp.size()) {
        ++i;  // 'e' or 'E'
        // The caller has already checked the grammar, so at least one digit follows the exponent
        // letter and its sign, and these reads stay inside the text.
        if (digits_and_exp[i] == '+' || digits_and_exp[i] == '-') neg = digits_and_exp[i++] == '-';
        for (; i < digits_and_exp.size(); ++i) {
            exp = exp * 10 + (digits_and_exp[i] - '0');
            // Stops long before the accumulator could overflow; by then the sign of the exponent
            // settles the answer.
            if (exp > 1'000'000'000LL) break;
        }
        if (neg) exp = -exp;
    }
    // "1e400" has scale 1 and gives 401, an overflow. "0.001e-400" has scale -2 and gives -402, an
    // underflow.
    const long long scale = int_digits > 0 ? int_digits : -lead_frac_zeros;
    return exp + scale > 0;
}

// Digits with at most one point, at most 15 digits in all: an exact integer
// over an exact power of ten, so one division rounds correctly.
std::optional<double> plain_decimal(std::string_view s) {
    // frac never exceeds the digit count, so index 15 is the largest one used.
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::uint64_t m = 0;
    int digits = 0, frac = -1;
    for (char ch : s) {
        if (is_digit(ch)) {
            // Fifteen digits stay below 2^53, so the integer converts to double without rounding.
            // Leading zeros count too, which merely sends such a text to the slower parser.
            if (++digits > 15) return std::nullopt;
            m = m * 10 + std::uint64_t(ch - '0');
            if (frac >= 0) ++frac;
        } else if (ch == '.' && frac < 0) {
            frac = 0;
        } else {
            return std::nullopt;
        }
    }
    // Refuses a lone "." and the empty text.
    if (digits == 0) return std::nullopt;
    double v = double(m);
    // "12.345" arrives here as 12345 with frac 3 and becomes 12345 / 1000.
    if (frac > 0) v = v / kPow10[frac];
    return v;
}

// Upper case maps to 0..25 and lower case to 26..51, so both cases keep their own table slots.
// Anything else gives -1, which callers must test before indexing.
int letter_index(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return 26 + (c - 'a');
    return -1;
}

// Symbols of one or two ASCII letters, looked up once per process from
// Element::from_symbol_column itself; slot 52 of the second letter means none.
std::optional<Element> ascii_symbol(int first, int second) {
    // Each row has 53 slots: "CA" sits at 2*53+0 = 106, "Ca" at 2*53+26 = 132 and "C" alone at
    // 2*53+52 = 158. An empty slot means the symbol names no element. The static local is filled
    // on first use, and the language makes that initialisation thread-safe.
    static const std::array<std::optional<Element>, 53 * 53> table = [] {
        std::array<std::optional<Element>, 53 * 53> t{};
        auto letter = [](int i) { return char(i < 26 ? 'A' + i : 'a' + (i - 26)); };
        for (int a = 0; a < 52; ++a) {
            const char one[1] = {letter(a)};
            t[std::size_t(a * 53 + 52)] = Element::from_symbol_column(std::string_view(one, 1));
            for (int b = 0; b < 52; ++b) {
                const char two[2] = {letter(a), letter(b)};
                t[std::size_t(a * 53 + b)] = Element::from_symbol_column(std::string_view(two, 2));
            }
        }
        return t;
    }();
    return table[std::size_t(first * 53 + second)];
}

}  // namespace

namespace {
// The common spelling in one pass: a sign, digits with at most one point (at
// most 15 digits, at least one), then the end or a "(". It gives what the
// steps below give for it; anything else returns nothing and takes them.
std::optional<double> plain_fast(std::string_view text) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p == end) return std::nullopt;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    std::uint64_t m = 0;  // wraps only past 19 digits, which are refused below
    unsigned d;
    const char* const int_start = p;
    // The unsigned subtraction turns characters below '0' into huge numbers, so one comparison
    // tests both ends of the digit range.
    while (p < end && (d = unsigned(*p) - '0') < 10) {
        m = m * 10 + d;
        ++p;
    }
    const std::ptrdiff_t int_digits = p - int_start;
    std::ptrdiff_t frac = 0;
    if (p < end && *p == '.') {
        const char* const frac_start = ++p;
        while (p < end && (d = unsigned(*p) - '0') < 10) {
            m = m * 10 + d;
            ++p;
        }
        frac = p - frac_start;
    }
    // Stopping at "(" ignores a standard uncertainty, so "12.34(5)" gives 12.34. An exponent, a
    // second point or a letter goes to the full parser.
    if (p < end && *p != '(') return std::nullopt;
    const std::ptrdiff_t digits = int_digits + frac;
    // Checked after the loops, so a wrapped m is never used.
    if (digits == 0 || digits > 15) return std::nullopt;
    double v = double(m);
    if (frac > 0) v = v / kPow10[frac];
    // Negating at the end keeps the sign of "-0.0".
    return negative ? -v : v;
}
}  // namespace

// Accepts an optional sign, then a decimal with an optional exponent, or one of the special words.
// Null marks and malformed text give nothing. Past the fast path, the text is checked by hand
// first, so that the library converter never decides what is well formed.
std::optional<double> parse_cif_float(std::string_view text) {
    if (auto fast = plain_fast(text)) return fast;
    // Everything from the first "(" on is dropped, whatever it holds; a text that starts with "("
    // ends up empty and is refused.
    if (auto cut = text.find('('); cut != std::string_view::npos) text = text.substr(0, cut);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = text;
    // The sign is taken off here because std::from_chars does not accept a leading plus, and what
    // remains must not begin with a second sign.
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (body.empty()) return std::nullopt;
    if (auto plain = plain_decimal(body)) return negative ? -*plain : *plain;
    if (is_special_word(body)) {
        // Only the three special words get this far, so the first letter is enough to tell nan
        // from the infinities.
        double v = (body[0] == 'n' || body[0] == 'N') ? std::numeric_limits<double>::quiet_NaN()
                                                       : std::numeric_limits<double>::infinity();
        return negative ? -v : v;
    }
    std::size_t i = 0, digits = 0;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && is_digit(body[i])) ++i, ++digits;
    }
    // Digits may stand on either side of the point, so "5." and ".5" pass and "." or "e5" does
    // not.
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < body.size() && is_digit(body[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return std::nullopt;
    }
    // Trailing characters make the whole text invalid; no prefix is accepted.
    if (i != body.size()) return std::nullopt;

    double v = 0.0;
    // On a range error from_chars leaves v unchanged, so the result is chosen by hand: infinity
    // for overflow, zero for underflow. The sign is applied afterwards in either case.
    auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        v = overflows(body) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (r.ec != std::errc() || r.ptr != body.data() + body.size())
        return std::nullopt;
    return negative ? -v : v;
}

// Accepts an optional sign and digits only, so "5.0" and "5(1)" give nothing. Leading zeros are
// allowed.
std::optional<std::int32_t> parse_cif_int(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        v = v * 10 + (text[i] - '0');
        // Testing after each digit keeps v small enough that the next multiplication fits 64 bits.
        // The limit is 2^31 itself and not one less, because -2147483648 is valid; the positive
        // 2147483648 is refused after the loop.
        if (v > std::int64_t(1) << 31) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return std::int32_t(v);
}

// Writes out only on success, so a failed parse leaves the caller's value as it was.
bool detail::float_fallback(std::string_view text, double& out) {
    const auto v = parse_cif_float(text);
    if (v) out = *v;
    return v.has_value();
}

bool detail::int_fallback(std::string_view text, std::int32_t& out) {
    const auto v = parse_cif_int(text);
    if (v) out = *v;
    return v.has_value();
}

namespace {
// resolve_element, inline in the row rules.
[[gnu::always_inline]] inline Element element_of(std::optional<std::string_view> type_symbol,
                                                 std::string_view atom_name) {
    // One or two ASCII letters, the usual case, go through the table. A digit, a space or a null
    // mark gives a negative index and takes the general route below.
    if (type_symbol && !type_symbol->empty() && type_symbol->size() <= 2) {
        const int a = letter_index((*type_symbol)[0]);
        const int b = type_symbol->size() == 2 ? letter_index((*type_symbol)[1]) : 52;
        if (a >= 0 && b >= 0) {
            // A well-spelled symbol that names no element leaves the choice to the atom name.
            if (auto e = ascii_symbol(a, b)) return *e;
            return Element::from_atom_name(atom_name);
        }
    }
    // Null cells ("." and "?") name no element, so the atom name decides.
    return Element::from_symbol_or_name(type_symbol.value_or(std::string_view()), atom_name);
}
}  // namespace

// Gives other callers the same rule that the row code uses inline, so both resolve an element
// alike.
Element resolve_element(std::optional<std::string_view> type_symbol, std::string_view atom_name) {
    return element_of(type_symbol, atom_name);
}

// Keeps the builder's own message as the text of the format error.
AdapterError map_build_error(const entity::molecule::builder::BuildError& error) {
    return AdapterError::invalid_format(error.display());
}

namespace {

template <class Tags>
AtomSiteCols columns_of(const Tags& tags) {
    // Each known column is searched among all tags, and the first match wins when a tag is
    // repeated. Columns not found keep kAbsent; unknown tags are ignored but still count in
    // n_tags, because they take up a cell in every row.
    AtomSiteCols cols;
    cols.pos.fill(AtomSiteCols::kAbsent);
    cols.n_tags = tags.size();
    for (std::size_t c = 0; c < AtomSiteCols::kCount; ++c) {
        for (std::size_t i = 0; i < tags.size(); ++i) {
            if (lex::equals_folded(tags[i], AtomSiteCols::kNames[c])) {
                cols.pos[c] = std::uint32_t(i);
                break;
            }
        }
    }
    return cols;
}

// A Null cell fails on its kind, while a quoted "." is Text and counts as present.
bool present(const Cell& c) { return c.kind == Cell::Kind::Text && !c.text.empty(); }

// Document cells keep an empty quoted text where the fast reader sees none.
bool kept(const Cell& c, Reader reader) {
    return c.kind == Cell::Kind::Text && (!c.text.empty() || reader == Reader::Document);
}

std::optional<double> cell_number(const Cell& c) {
    if (c.kind != Cell::Kind::Text) return std::nullopt;
    return parse_cif_float(c.text);
}

// Keeps just the first byte, so "AB" gives 'A'; a leading space means no value. The emptiness test
// in present() has to come before text[0] is read.
std::optional<std::uint8_t> first_byte(const Cell& c) {
    if (!present(c) || c.text[0] == ' ') return std::nullopt;
    return static_cast<std::uint8_t>(c.text[0]);
}

}  // namespace

// The required columns are the first kRequired ones of the column order, so reordering the list
// changes which are mandatory. Here a missing one gives nothing, without a reason.
std::optional<AtomSiteCols> AtomSiteCols::from_tags(std::span<const std::string_view> tags) {
    AtomSiteCols cols = columns_of(tags);
    for (std::size_t c = 0; c < kRequired; ++c)
        if (!cols.has(Col(c))) return std::nullopt;
    return cols;
}

// Same test as from_tags, but the error names the first missing column.
std::expected<AtomSiteCols, AdapterError> AtomSiteCols::from_block(const dom::Loop& loop) {
    AtomSiteCols cols = columns_of(loop.tags);
    for (std::size_t c = 0; c < kRequired; ++c)
        if (!cols.has(Col(c)))
            return std::unexpected(AdapterError::invalid_format(fmt("_atom_site missing required column {}", kNames[c])));
    return cols;
}

// Null and absent cells give nothing, just like text that is not a 32-bit integer.
std::optional<std::int32_t> cell_int(const Cell& cell) {
    if (cell.kind != Cell::Kind::Text) return std::nullopt;
    return parse_cif_int(cell.text);
}

namespace {

// The Cells of the document reader (and of tests), indexed by column.
struct CellArray {
    // Held by reference, so the array must outlive this view; push_row uses it only within one
    // call.
    const std::array<Cell, AtomSiteCols::kCount>& cells;

    const Cell& cell(AtomSiteCols::Col c) const { return cells[c]; }
    bool number(AtomSiteCols::Col c, double& out) const {
        const auto v = cell_number(cells[c]);
        if (v) out = *v;
        return v.has_value();
    }
    bool integer(AtomSiteCols::Col c, std::int32_t& out) const {
        const auto v = cell_int(cells[c]);
        if (v) out = *v;
        return v.has_value();
    }
    AtomName name(AtomSiteCols::Col c) const { return name_to_bytes(cells[c].text); }
    ResName comp(AtomSiteCols::Col c) const { return ResName::pad(cells[c].text); }
};

// The fast reader's cells looked up where a rule reads them. An absent
// column reads the empty view after the row's cells: for the fast reader an
// empty cell and an absent one give the same fields. Numbers need no null
// test: "." and "?" parse to nothing, as a Null cell gives. The row's parts
// are copied in, so that stores of fields cannot be taken to change them.
struct TextCells {
    // Indexed by a slot, not by a column. There must be one entry more than the table has tags,
    // because absent columns read the one past the row's cells.
    const std::string_view* cells;
    const std::uint32_t* slots;
    const std::uint32_t* quoted;
    const std::uint32_t* quoted_end;
    const char* text_end;

    explicit TextCells(const TextRow& row)
        : cells(row.cells.data()), slots(row.slots->data()), quoted(row.quoted.data()),
          quoted_end(row.quoted.data() + row.quoted.size()), text_end(row.text_end) {}

    [[gnu::always_inline]] std::string_view text(AtomSiteCols::Col c) const { return cells[slots[c]]; }
    [[gnu::always_inline]] Cell cell(AtomSiteCols::Col c) const {
        const std::uint32_t p = slots[c];
        const std::string_view v = cells[p];
        // A "." or "?" is null only when it was not quoted. The list of quoted positions is
        // searched just for these one-character cells, so ordinary cells skip that cost. Absent is
        // never returned: a missing column shows up as empty text.
        const bool null = v.size() == 1 && (v[0] == '.' || v[0] == '?') && std::find(quoted, quoted_end, p) == quoted_end;
        return Cell{null ? Cell::Kind::Null : Cell::Kind::Text, v};
    }
    [[gnu::always_inline]] bool number(AtomSiteCols::Col c, double& out) const {
        return parse_cif_float_in_text(text(c), text_end, out);
    }
    [[gnu::always_inline]] bool integer(AtomSiteCols::Col c, std::int32_t& out) const {
        return parse_cif_int_in_text(text(c), text_end, out);
    }
    [[gnu::always_inline]] AtomName name(AtomSiteCols::Col c) const {
        return chemistry::pad_by_word<4>(text(c), text_end);
    }
    [[gnu::always_inline]] ResName comp(AtomSiteCols::Col c) const {
        return chemistry::pad_by_word<3>(text(c), text_end);
    }
};

// The row filter and the field rules over either kind of cells.
template <class Cells>
std::expected<RowOutcome, AdapterError> push_cells_of(entity::molecule::builder::EntityBuilder& builder,
                                                      const Cells& cells, Reader reader) {
    using C = AtomSiteCols;
    // Coordinates and chain are tested before any field is filled, so a dropped row never reaches
    // the builder. The || chain also ensures that x, y and z have all been set once the test is
    // passed.
    const Cell chain = cells.cell(C::LabelAsymId);
    double x, y, z;
    if (!cells.number(C::CartnX, x) || !cells.number(C::CartnY, y) || !cells.number(C::CartnZ, z) || !present(chain))
        return RowOutcome::Dropped;

    entity::molecule::builder::AtomCells row;
    row.chain_id = chain.text;
    // The fast reader leaves an empty key unset, whereas the document reader passes it on as an
    // empty key.
    if (const Cell key = cells.cell(C::LabelEntityId); kept(key, reader)) row.entity_key = key.text;
    row.res_name = cells.comp(C::LabelCompId);
    const Cell atom = cells.cell(C::LabelAtomId);
    row.name = cells.name(C::LabelAtomId);
    std::int32_t number;
    // Read before the label number, which falls back on it: a ligand with label_seq_id "." and
    // auth_seq_id 401 gets seq 401, and 0 if both are missing.
    if (cells.integer(C::AuthSeqId, number)) row.auth_seq = number;
    if (cells.integer(C::LabelSeqId, number))
        row.seq = number;
    else
        row.seq = row.auth_seq.value_or(0);
    if (kept(cells.cell(C::AuthCompId), reader)) row.auth_comp = cells.comp(C::AuthCompId);
    if (kept(cells.cell(C::AuthAtomId), reader)) row.auth_atom = cells.name(C::AuthAtomId);
    // Narrowing is the hardware conversion: magnitudes past float give infinity.
    row.x = static_cast<float>(x);
    row.y = static_cast<float>(y);
    row.z = static_cast<float>(z);
    double real;
    // When a number does not parse, the field keeps the default that AtomCells gives it.
    if (cells.number(C::Occupancy, real)) row.occupancy = static_cast<float>(real);
    if (cells.number(C::BIsoOrEquiv, real)) row.b_factor = static_cast<float>(real);
    row.altloc = first_byte(cells.cell(C::LabelAltId));
    row.ins_code = first_byte(cells.cell(C::InsCode));
    const Cell symbol = cells.cell(C::TypeSymbol);
    // A null symbol passes its text along, and since "." and "?" are not letters the atom name
    // then decides.
    row.element = element_of(symbol.kind == Cell::Kind::Absent ? std::nullopt : std::optional(symbol.text), atom.text);
    // A charge that does not fit eight bits, such as 128, is left unset and does not reject the
    // row.
    if (cells.integer(C::FormalCharge, number) && number >= -128 && number <= 127)
        row.formal_charge = std::int8_t(number);

    // The row holds views of the cell texts, which need to stay valid for this call.
    auto pushed = builder.push_cells(row);
    if (!pushed) return std::unexpected(map_build_error(pushed.error()));
    return RowOutcome::Pushed;
}

}  // namespace

// A dropped row is a normal outcome; an error means that the builder refused the row.
std::expected<RowOutcome, AdapterError> push_row(entity::molecule::builder::EntityBuilder& builder,
                                                 const std::array<Cell, AtomSiteCols::kCount>& cells, Reader reader) {
    return push_cells_of(builder, CellArray{cells}, reader);
}

// Computed once per table so that the row code needs no test for absent columns. With 21 tags, a
// missing column gets slot 21, the empty entry after cells 0 to 20.
std::array<std::uint32_t, AtomSiteCols::kCount> text_row_slots(const AtomSiteCols& cols) {
    std::array<std::uint32_t, AtomSiteCols::kCount> slots;
    for (std::size_t c = 0; c < AtomSiteCols::kCount; ++c)
        slots[c] = std::min<std::uint32_t>(cols.pos[c], std::uint32_t(cols.n_tags));
    return slots;
}

// The slots in the row must come from text_row_slots for the same table, or fields would be read
// from the wrong cells.
std::expected<RowOutcome, AdapterError> push_text_row(entity::molecule::builder::EntityBuilder& builder,
                                                      const TextRow& row) {
    return push_cells_of(builder, TextCells{row}, Reader::Fast);
}

}  // namespace tavik::adapters::cif
