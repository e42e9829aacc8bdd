#include "adapters/cif/scan.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "adapters/cif/atom_site.hpp"
#include "util/format.hpp"
#include "util/poll.hpp"

namespace tavik::adapters::cif::scan {

namespace {

using entity::molecule::builder::EntityBuilder;

constexpr std::string_view kTwoBlocks =
    "mmCIF input has 2 data blocks; the coordinate adapter consumes single-block files only. Use a "
    "chemical-component dictionary adapter for components.cif-style inputs.";

[[gnu::cold]] ScanOutcome fail(std::string_view message) {
    return ScanOutcome{AdapterError::invalid_format(std::string(message))};
}
[[gnu::cold]] ScanOutcome declined() { return ScanOutcome{Declined{}}; }

bool is_data_header(std::string_view t) { return t.size() >= 5 && lex::starts_with_folded(t, "data_"); }

// Whether a bare token in [p, end) can begin with data_: a token begins at
// p, after white space, or right after the ';' that closes a text field (a
// closing quote is followed by white space, '#' or the end, and a bare
// token ends at white space or at a '#' that opens a comment). Without such
// a "data_" the token walk after the atom loop cannot find a header.
bool may_hold_header(const char* p, const char* end) {
    for (const char* q = p + std::min<std::ptrdiff_t>(end - p, 4); q < end; ++q) {
        q = static_cast<const char*>(std::memchr(q, '_', std::size_t(end - q)));
        if (!q) return false;
        const char* d = q - 4;
        if (lex::starts_with_folded(std::string_view(d, 4), "data") && (d == p || lex::is_blank(d[-1]) || d[-1] == ';'))
            return true;
    }
    return false;
}

std::optional<std::size_t> find_tag(const std::vector<std::string_view>& tags, std::string_view name) {
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (lex::equals_folded(tags[i], name)) return i;
    return std::nullopt;
}

struct TwoCells {
    std::string_view first, second;
};

std::optional<TwoCells> pick_two_cells(std::span<const std::string_view> cells, std::optional<std::size_t> a,
                                       std::optional<std::size_t> b) {
    if (!a || !b) return std::nullopt;
    return TwoCells{cells[*a], cells[*b]};
}

enum class Step : std::uint8_t { AtomLoop, Declined, TwoBlocks };

// Reads the rows of an _entity or _entity_poly loop into `sink`.
template <class Sink>
bool read_category_loop(Scanner& s, std::string_view id_tag, std::string_view type_tag, Sink sink) {
    std::vector<std::string_view> tags = s.scan_loop_tags();
    if (tags.empty()) return false;
    const auto id_col = find_tag(tags, id_tag);
    const auto type_col = find_tag(tags, type_tag);
    for (;;) {
        switch (s.read_loop_row(tags.size())) {
            case Scanner::RowRead::NoRow: return true;
            case Scanner::RowRead::Broken: return false;
            case Scanner::RowRead::Row: break;
        }
        if (auto two = pick_two_cells(s.cells(), id_col, type_col)) sink(two->first, two->second);
    }
}

// Top level up to the atom loop, whose "loop_" the cursor is left on; an
// atom loop inside a save frame counts too. Inside frames everything else is
// followed but nothing is recorded.
Step pre_pass(Scanner& s, PrePass& pre) {
    bool seen_header = false;
    std::size_t frame_depth = 0;
    lex::Cursor& c = s.cursor();
    for (;;) {
        util::poll(32);
        s.skip_blank();
        if (s.at_end()) return Step::Declined;
        const char ch = *c.p;
        if ((ch == ';' && c.line_start) || ch == '\'' || ch == '"') {
            if (lex::read_piece(c).kind == lex::PieceKind::Unterminated) return Step::Declined;
            continue;
        }
        const lex::Cursor at_token = c;
        const std::string_view t = lex::read_piece(c).text;
        if (is_data_header(t)) {
            if (seen_header) return Step::TwoBlocks;
            seen_header = true;
        } else if (t.size() == 5 && lex::equals_folded(t, "loop_")) {
            auto first = s.peek_first_tag();
            if (!first) return Step::Declined;
            if (lex::starts_with_folded(*first, "_atom_site.")) {
                c = at_token;
                return Step::AtomLoop;
            }
            const bool record = frame_depth == 0;
            bool clean;
            if (record && lex::starts_with_folded(*first, "_entity_poly.")) {
                clean = read_category_loop(s, "_entity_poly.entity_id", "_entity_poly.type",
                                           [&](std::string_view id, std::string_view type) { pre.polymers.put(id, type); });
            } else if (record && lex::starts_with_folded(*first, "_entity.")) {
                clean = read_category_loop(s, "_entity.id", "_entity.type", [&](std::string_view id, std::string_view type) {
                    pre.records.push_back({std::string(id), std::string(type)});
                });
            } else {
                clean = s.skip_loop();
            }
            if (!clean) return Step::Declined;
        } else if (t[0] == '_') {
            auto value = s.scan_next_value();
            if (!value) return Step::Declined;
            if (frame_depth > 0) continue;
            if (lex::equals_folded(t, "_entity.id")) {
                pre.records.push_back({std::string(*value), {}});
            } else if (lex::equals_folded(t, "_entity.type")) {
                if (!pre.records.empty()) pre.records.back().type = std::string(*value);
            } else if (lex::equals_folded(t, "_entity_poly.entity_id")) {
                pre.polymers.put(*value, {});
            } else if (lex::equals_folded(t, "_entity_poly.type")) {
                pre.polymers.set_last_type(*value);
            }
        } else if (lex::starts_with_folded(t, "save_")) {
            if (t.size() > 5)
                ++frame_depth;
            else if (frame_depth > 0)
                --frame_depth;
        }
    }
}

bool null_text(std::string_view v) { return v.size() == 1 && (v[0] == '.' || v[0] == '?'); }

// Only a bare "." or "?" is null; `quoted` lists the cells that are a quoted one.
void fill_cells(std::span<const std::string_view> raw, const std::vector<std::uint32_t>& quoted,
                const AtomSiteCols& cols, std::array<Cell, AtomSiteCols::kCount>& out) {
    for (std::size_t col = 0; col < AtomSiteCols::kCount; ++col) {
        const std::uint32_t p = cols.pos[col];
        if (p >= raw.size()) {
            out[col] = Cell{};
            continue;
        }
        const std::string_view v = raw[p];
        const bool null = null_text(v) && std::find(quoted.begin(), quoted.end(), p) == quoted.end();
        out[col] = Cell{null ? Cell::Kind::Null : Cell::Kind::Text, v};
    }
}

std::optional<std::int32_t> model_of(Scanner& s, const AtomSiteCols& cols) {
    const std::span<const std::string_view> raw = s.cells();
    const std::uint32_t p = cols.pos[AtomSiteCols::ModelNum];
    if (p >= raw.size()) return std::nullopt;
    if (s.lexing() == Lexing::Bytewise) return parse_cif_int(raw[p]);
    std::int32_t m;
    if (!parse_cif_int_in_text(raw[p], s.cursor().end, m)) return std::nullopt;
    return m;
}

[[gnu::always_inline]] inline bool terminator_at(const lex::Cursor& c) {
    if (c.at_end()) return true;
    const char ch = *c.p;
    if (ch == '_') return true;
    // Only the first letters of data_, loop_ and save_ can start a keyword.
    const char f = lex::fold(ch);
    if (f != 'd' && f != 'l' && f != 's') return false;
    if (c.end - c.p < 5) return false;
    const std::string_view five(c.p, 5);
    return lex::starts_with_folded(five, "data_") || lex::starts_with_folded(five, "loop_") ||
           lex::starts_with_folded(five, "save_");
}

enum class CellRead : std::uint8_t { Value, End, Terminator, Unterminated };

// The general step for one cell: white space and comments, then one value.
// With `check_terminator` a tag or data_/loop_/save_ is left unread.
[[gnu::noinline]] CellRead general_cell(lex::Cursor& c, bool check_terminator, std::string_view& out,
                                        bool& delimited) {
    lex::skip_blank(c);
    if (c.at_end()) return CellRead::End;
    if (check_terminator && terminator_at(c)) return CellRead::Terminator;
    delimited = lex::opens_delimited(c);
    if (!delimited) {
        out = lex::read_bare(c);
        return CellRead::Value;
    }
    const lex::Piece piece = lex::read_delimited(c);
    if (piece.kind == lex::PieceKind::Unterminated) return CellRead::Unterminated;
    out = piece.text;
    return CellRead::Value;
}

// First bytes after which a token may not be what the bare rule reads:
// quotes, a text field, a comment, a tag, and the first letters of data_,
// loop_ and save_ (a keyword when the fifth byte is '_').
constexpr std::uint8_t kSpecial = 1, kKeyword = 2, kQuote = 3;
constexpr std::array<std::uint8_t, 256> kFirst = [] {
    std::array<std::uint8_t, 256> t{};
    for (unsigned char c : {'_', '#', ';'}) t[c] = kSpecial;
    for (unsigned char c : {'d', 'D', 'l', 'L', 's', 'S'}) t[c] = kKeyword;
    t[static_cast<unsigned char>('\'')] = t[static_cast<unsigned char>('"')] = kQuote;
    return t;
}();

// How the general step reads the `len` bytes at s that the window took for
// a token (no white space or '#' inside, white space after), whatever the
// line-start flag and whether or not terminators count.
enum class TokenRead : std::uint8_t { Bare, Quoted, Other };

[[gnu::always_inline]] inline TokenRead token_read(const char* s, unsigned len) {
    const std::uint8_t k = kFirst[static_cast<unsigned char>(*s)];
    if (k == 0) return TokenRead::Bare;
    // A token under 5 bytes is never a keyword: a blank stands among the
    // five bytes the keyword test reads.
    if (k == kKeyword) return len < 5 || s[4] != '_' ? TokenRead::Bare : TokenRead::Other;
    // A quote that ends the token closes the value (the white space after
    // it is a delimiter); the same quote inside is followed by a byte of the
    // token, so it closes nothing.
    if (k == kQuote && len >= 2 && s[len - 1] == *s) return TokenRead::Quoted;
    return TokenRead::Other;
}

// The lowest set bit of a word that has one (std::countr_zero would test for zero first).
[[gnu::always_inline]] inline unsigned lowest_bit(std::uint64_t x) { return unsigned(__builtin_ctzll(x)); }

// Classifies the 64 bytes at `at`, which the caller has checked are there.
// Token starts and ends alternate from the first bit on, as `at` is always
// where a token ends or the next one begins; both stop short of the first
// '#', which may end a token or open a comment.
[[gnu::noinline]] Window window_at(const char* at) {
    std::uint64_t blank = 0, hash = 0;
#if defined(__SSE2__)
    auto bits = [at](int k, auto&& test) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * k));
        return std::uint64_t(unsigned(_mm_movemask_epi8(test(v)))) << (16 * k);
    };
    // White space: a space, or a byte from tab (9) to carriage return (13)
    // other than the vertical tab (11).
    auto is_blank = [](__m128i v) {
        const __m128i from_tab = _mm_sub_epi8(v, _mm_set1_epi8('\t'));
        const __m128i tab_to_cr = _mm_cmpeq_epi8(_mm_min_epu8(from_tab, _mm_set1_epi8('\r' - '\t')), from_tab);
        const __m128i control = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\v')), tab_to_cr);
        return _mm_or_si128(control, _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')));
    };
    auto is_hash = [](__m128i v) { return _mm_cmpeq_epi8(v, _mm_set1_epi8('#')); };
    blank = bits(0, is_blank) | bits(1, is_blank) | bits(2, is_blank) | bits(3, is_blank);
    hash = bits(0, is_hash) | bits(1, is_hash) | bits(2, is_hash) | bits(3, is_hash);
#else
    for (int k = 0; k < 64; ++k) {
        blank |= std::uint64_t(lex::is_blank(at[k])) << k;
        hash |= std::uint64_t(at[k] == '#') << k;
    }
#endif
    const std::uint64_t filled = ~blank;
    std::uint64_t starts = filled & ~(filled << 1);
    std::uint64_t ends = blank & (filled << 1);
    if (hash != 0) {
        const std::uint64_t before = (std::uint64_t(1) << std::countr_zero(hash)) - 1;
        starts &= before;
        ends &= before;
    }
    return Window{at, starts, ends};
}

enum class RowEnd : std::uint8_t { Row, End, Terminator, Unterminated };

// Reads n cells, each after white space and comments; `got` is the number
// read when the row ends early. A terminator counts at the first cell, and
// at every cell with `check_all`. Bare tokens and quoted values without
// white space come from the window; everything else, and every cell with
// Lexing::Bytewise, takes the general step from where the previous cell
// ended, so both give the same cells.
template <Lexing kLexing>
RowEnd read_row_as(Scanner& scanner, std::size_t n, bool check_all, std::size_t& got) {
    lex::Cursor& c = scanner.cursor();
    std::vector<std::uint32_t>& quoted = scanner.quoted_marks();
    std::string_view* const cells = scanner.row_storage(n);
    quoted.clear();
    // Locals, so that the stores of cells cannot be taken to change them.
    const char* const end = c.end;
    const char* p = c.p;
    bool line_start = c.line_start;
    Window w = scanner.window();
    // The bits hold only while nothing else has moved the cursor.
    if (scanner.window_at() != p) w.starts = w.ends = 0;
    RowEnd result = RowEnd::Row;
    got = n;
    std::size_t i = 0;
    while (i < n) {
        if constexpr (kLexing == Lexing::Window) {
            // While the window holds an end, it holds the start before it,
            // with only white space between p and that start.
            const std::size_t first = i;
            std::string_view* out = cells + i;
            std::string_view* const out_end = cells + n;
            std::uint64_t starts = w.starts, ends = w.ends;
            while (ends != 0 && out != out_end) {
                const unsigned at = lowest_bit(starts), past = lowest_bit(ends);
                const char* const s = w.base + at;
                const TokenRead read = token_read(s, past - at);
                if (read == TokenRead::Bare) {
                    *out = std::string_view(s, past - at);
                } else if (read == TokenRead::Quoted) {
                    *out = std::string_view(s + 1, past - at - 2);
                    if (null_text(*out)) quoted.push_back(std::uint32_t(out - cells));
                } else {
                    break;
                }
                ++out;
                starts &= starts - 1;
                ends &= ends - 1;
                p = w.base + past;
            }
            w.starts = starts;
            w.ends = ends;
            i = std::size_t(out - cells);
            if (i != first) line_start = false;
            if (i == n) break;
            // Out of whole tokens: a window from p, where a token that ran
            // past the last one is whole again.
            if (w.ends == 0 && end - p >= 64) {
                w = window_at(p);
                if (w.ends != 0) continue;
            }
            // The general step may stop anywhere; the next window begins there.
            w.starts = w.ends = 0;
        }
        c.p = p;
        c.line_start = line_start;
        bool delimited = false;
        const CellRead r = general_cell(c, check_all || i == 0, cells[i], delimited);
        p = c.p;
        line_start = c.line_start;
        if (r != CellRead::Value) {
            got = i;
            result = r == CellRead::End ? RowEnd::End : r == CellRead::Terminator ? RowEnd::Terminator : RowEnd::Unterminated;
            break;
        }
        if (delimited && null_text(cells[i])) quoted.push_back(std::uint32_t(i));
        ++i;
    }
    c.p = p;
    c.line_start = line_start;
    scanner.set_count(got);
    scanner.window() = w;
    scanner.window_at() = p;
    return result;
}

RowEnd read_row(Scanner& scanner, std::size_t n, bool check_all, std::size_t& got) {
    if (scanner.lexing() == Lexing::Bytewise) return read_row_as<Lexing::Bytewise>(scanner, n, check_all, got);
    return read_row_as<Lexing::Window>(scanner, n, check_all, got);
}

Scanner::RowRead loop_row_of(RowEnd end, std::size_t got) {
    if (end == RowEnd::Row) return Scanner::RowRead::Row;
    if (got == 0 && end != RowEnd::Unterminated) return Scanner::RowRead::NoRow;
    return Scanner::RowRead::Broken;
}

// Hands one row to the builder: the cells in place, or with
// Lexing::Bytewise the Cells of the general rules.
std::expected<RowOutcome, AdapterError> push_scanned(Scanner& s, const AtomSiteCols& cols,
                                                     const std::array<std::uint32_t, AtomSiteCols::kCount>& slots,
                                                     EntityBuilder& builder) {
    if (s.lexing() == Lexing::Bytewise) {
        std::array<Cell, AtomSiteCols::kCount> cells;
        fill_cells(s.cells(), s.quoted_marks(), cols, cells);
        return push_row(builder, cells, Reader::Fast);
    }
    return push_text_row(builder, TextRow{s.cells_and_empty(), &slots, s.quoted_marks(), s.cursor().end});
}

// The atom rows as the model filter lets them through (every row without
// one) into the builder; an error ends the read.
std::optional<ScanOutcome> read_rows(Scanner& s, const AtomSiteCols& cols, std::size_t n,
                                     std::optional<std::int32_t> model, EntityBuilder& builder, std::size_t& pushed) {
    const auto slots = text_row_slots(cols);
    for (;;) {
        util::poll(16 * n);
        std::size_t got = 0;
        switch (read_row(s, n, false, got)) {
            case RowEnd::Row: break;
            case RowEnd::Terminator: return std::nullopt;
            case RowEnd::End:
                if (got == 0) return std::nullopt;
                return fail("Unexpected end of CIF data in _atom_site loop");
            case RowEnd::Unterminated: return fail("Fast path: unable to tokenize _atom_site value");
        }
        if (model) {
            auto m = model_of(s, cols);
            if (m && *m != *model) continue;
        }
        auto r = push_scanned(s, cols, slots, builder);
        if (!r) return ScanOutcome{std::move(r).error()};
        if (*r == RowOutcome::Pushed) ++pushed;
    }
}

struct ModelPass {
    std::optional<AdapterError> error;
    std::optional<std::int32_t> smallest;  // over every row
    bool smaller_later = false;            // a row's model was below the one being read
};

// With a model column the rows are read by the model scan's rules (a row
// that scan cannot read is the error, before any row's own), and the model
// of the first numbered row is taken to be the smallest: its rows and the
// unnumbered ones are pushed as they come. A smaller model later stops the
// pushing, and the caller reads the rows again for the smallest; a row
// error stops it too, and is the answer only when no row after it breaks
// the scan and no smaller model follows. The usual file, models in
// ascending order, is so read once instead of twice, with the same outcome.
ModelPass read_rows_once(Scanner& s, const AtomSiteCols& cols, std::size_t n, EntityBuilder& builder,
                         std::size_t& pushed) {
    ModelPass pass;
    std::optional<std::int32_t> reading;
    bool pushing = true;
    const auto slots = text_row_slots(cols);
    for (;;) {
        const Scanner::RowRead r = s.read_loop_row(n);
        if (r == Scanner::RowRead::NoRow) break;
        if (r == Scanner::RowRead::Broken) {
            pass.error = AdapterError::invalid_format("Fast path: unable to scan _atom_site row for model number");
            return pass;
        }
        const auto m = model_of(s, cols);
        if (m) {
            pass.smallest = pass.smallest ? std::min(*pass.smallest, *m) : *m;
            if (reading && *m < *reading) {
                pass.smaller_later = true;
                pushing = false;
            }
        }
        if (!pushing) continue;
        if (m) {
            if (!reading) reading = m;
            else if (*m != *reading) continue;
        }
        auto pushed_row = push_scanned(s, cols, slots, builder);
        if (!pushed_row) {
            pass.error = std::move(pushed_row).error();
            pushing = false;
            continue;
        }
        if (*pushed_row == RowOutcome::Pushed) ++pushed;
    }
    // A smaller model later makes the row error one of a model not read.
    if (pass.smaller_later) pass.error.reset();
    return pass;
}

}  // namespace

bool Scanner::is_loop_terminator() const { return terminator_at(cursor_); }

std::optional<std::string_view> Scanner::scan_value_borrowed() {
    if (cursor_.at_end()) return std::nullopt;
    if (!lex::opens_delimited(cursor_)) return lex::read_bare(cursor_);
    const lex::Piece piece = lex::read_delimited(cursor_);
    if (piece.kind == lex::PieceKind::Unterminated) return std::nullopt;
    return piece.text;
}

std::optional<std::string_view> Scanner::scan_next_value() {
    skip_blank();
    return scan_value_borrowed();
}

std::string_view* Scanner::row_storage(std::size_t n) {
    if (cells_.size() != n + 1) {
        cells_.resize(n + 1);
        cells_[n] = std::string_view();
    }
    return cells_.data();
}

Scanner::RowRead Scanner::read_loop_row(std::size_t n) {
    util::poll(16 * n);
    std::size_t got = 0;
    const RowEnd end = read_row(*this, n, true, got);
    return loop_row_of(end, got);
}

std::optional<std::string_view> Scanner::peek_first_tag() {
    skip_blank();
    const char* q = cursor_.p;
    while (q < cursor_.end && !lex::ends_bare(*q)) ++q;
    if (q == cursor_.p) return std::nullopt;
    return std::string_view(cursor_.p, std::size_t(q - cursor_.p));
}

std::vector<std::string_view> Scanner::scan_loop_tags() {
    std::vector<std::string_view> tags;
    for (;;) {
        util::poll(32);
        skip_blank();
        if (cursor_.at_end() || *cursor_.p != '_') return tags;
        tags.push_back(lex::read_piece(cursor_).text);
    }
}

bool Scanner::skip_loop() {
    const std::size_t n = scan_loop_tags().size();
    if (n == 0) return false;
    for (;;) {
        switch (read_loop_row(n)) {
            case RowRead::NoRow: return true;
            case RowRead::Broken: return false;
            case RowRead::Row: break;
        }
    }
}

void register_hints(hint::EntityBuilder& builder, const PrePass& pre) {
    hint::register_hints(builder, pre.records, pre.polymers);
}

ScanOutcome parse_mmcif_scan(std::string_view text, Completion completion, Lexing lexing) {
    Scanner s(text, lexing);
    PrePass pre;
    switch (pre_pass(s, pre)) {
        case Step::Declined: return declined();
        case Step::TwoBlocks: return fail(kTwoBlocks);
        case Step::AtomLoop: break;
    }

    // Atom-loop header.
    s.skip_blank();
    lex::read_piece(s.cursor());  // "loop_"
    const std::vector<std::string_view> tags = s.scan_loop_tags();
    const auto cols = AtomSiteCols::from_tags(tags);
    if (!cols) return declined();
    const std::size_t n = tags.size();

    EntityBuilder builder(completion);
    register_hints(builder, pre);
    const lex::Cursor rows_start = s.cursor();
    std::size_t pushed = 0;
    if (cols->has(AtomSiteCols::ModelNum)) {
        ModelPass pass = read_rows_once(s, *cols, n, builder, pushed);
        if (pass.error) return ScanOutcome{std::move(*pass.error)};
        if (pass.smaller_later) {
            // Rows of a larger model went in before the smallest one showed.
            builder.discard_rows();
            pushed = 0;
            s.cursor() = rows_start;
            if (auto failed = read_rows(s, *cols, n, pass.smallest, builder, pushed)) return std::move(*failed);
        }
    } else if (auto failed = read_rows(s, *cols, n, std::nullopt, builder, pushed)) {
        return std::move(*failed);
    }

    // The rest of the text: only a second data block matters.
    lex::Cursor& c = s.cursor();
    const bool walk = lexing == Lexing::Bytewise || may_hold_header(c.p, c.end);
    while (walk) {
        util::poll(32);
        s.skip_blank();
        if (s.at_end()) break;
        const lex::Piece piece = lex::read_piece(c);
        if (piece.kind == lex::PieceKind::Unterminated) break;
        if (piece.kind == lex::PieceKind::Bare && is_data_header(piece.text)) return fail(kTwoBlocks);
    }

    if (pushed == 0) return fail("No atoms found in CIF");
    return ScanOutcome{std::move(builder).finish()};
}

}  // namespace tavik::adapters::cif::scan
