#include "adapters/cif/scan.hpp"

#include <algorithm>
#include <array>
#include <bit>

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

std::optional<std::size_t> find_tag(const std::vector<std::string_view>& tags, std::string_view name) {
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (lex::equals_folded(tags[i], name)) return i;
    return std::nullopt;
}

struct TwoCells {
    std::string_view first, second;
};

std::optional<TwoCells> pick_two_cells(const std::vector<std::string_view>& cells, std::optional<std::size_t> a,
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
void fill_cells(const std::vector<std::string_view>& raw, const std::vector<std::uint32_t>& quoted,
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

std::optional<std::int32_t> model_of(const std::vector<std::string_view>& raw, const AtomSiteCols& cols) {
    const std::uint32_t p = cols.pos[AtomSiteCols::ModelNum];
    if (p >= raw.size()) return std::nullopt;
    return parse_cif_int(raw[p]);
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

// The common cell in one 16-byte look: white space without a comment, then
// a bare token whose first byte cannot open a quote, a text field, a tag or
// a comment, nor (when its fifth byte is '_') spell data_, loop_ or save_,
// ending inside the window. Then the cursor moves as skip_blank and
// read_bare would move it; otherwise it is left alone and false returned.
[[gnu::always_inline]] inline bool quick_bare(lex::Cursor& c, std::string_view& out) {
#if defined(__SSE2__)
    if (c.end - c.p < 16) return false;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.p));
    auto eq = [&v](char ch) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(ch)); };
    const __m128i blank_v =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(eq(' '), eq('\n')), _mm_or_si128(eq('\t'), eq('\r'))), eq('\f'));
    const unsigned blank = unsigned(_mm_movemask_epi8(blank_v));
    const unsigned stop = blank | unsigned(_mm_movemask_epi8(eq('#')));
    const unsigned first = ~blank & 0xFFFFu;
    if (first == 0) return false;
    const int s = std::countr_zero(first);
    const char ch = c.p[s];
    if (ch == '_' || ch == '#' || ch == '\'' || ch == '"' || ch == ';') return false;
    const char f = lex::fold(ch);
    if ((f == 'd' || f == 'l' || f == 's') && (c.end - (c.p + s) < 5 || c.p[s + 4] == '_')) return false;
    const unsigned rest = stop & ~((2u << s) - 1u);
    if (rest == 0) return false;
    const int e = std::countr_zero(rest);
    out = std::string_view(c.p + s, std::size_t(e - s));
    c.p += e;
    c.line_start = false;
    return true;
#else
    (void)c;
    (void)out;
    return false;
#endif
}

// One value at the cursor (not at the end); false when it is unterminated.
// A quoted or text-field "." or "?" adds `index` to `quoted`.
[[gnu::always_inline]] inline bool value_at(lex::Cursor& c, std::string_view& out, std::vector<std::uint32_t>* quoted,
                                            std::size_t index) {
    if (!lex::opens_delimited(c)) {
        out = lex::read_bare(c);
        return true;
    }
    const lex::Piece piece = lex::read_delimited(c);
    out = piece.text;
    if (quoted && null_text(out)) quoted->push_back(std::uint32_t(index));
    return piece.kind != lex::PieceKind::Unterminated;
}

// The atom rows as the model filter lets them through (every row without
// one) into the builder; an error ends the read.
std::optional<ScanOutcome> read_rows(Scanner& s, const AtomSiteCols& cols, std::size_t n,
                                     std::optional<std::int32_t> model, EntityBuilder& builder, std::size_t& pushed) {
    std::array<Cell, AtomSiteCols::kCount> cells;
    std::vector<std::string_view>& raw = s.cells();
    std::vector<std::uint32_t>& quoted = s.quoted_marks();
    lex::Cursor& cur = s.cursor();
    for (;;) {
        util::poll(16 * n);
        s.skip_blank();
        if (s.at_end() || s.is_loop_terminator()) return std::nullopt;
        raw.resize(n);
        quoted.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (quick_bare(cur, raw[i])) continue;
            lex::skip_blank(cur);
            if (cur.at_end()) return fail("Unexpected end of CIF data in _atom_site loop");
            if (!value_at(cur, raw[i], &quoted, i)) return fail("Fast path: unable to tokenize _atom_site value");
        }
        if (model) {
            auto m = model_of(raw, cols);
            if (m && *m != *model) continue;
        }
        fill_cells(raw, quoted, cols, cells);
        auto r = push_row(builder, cells, Reader::Fast);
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
    std::array<Cell, AtomSiteCols::kCount> cells;
    for (;;) {
        const Scanner::RowRead r = s.read_loop_row(n);
        if (r == Scanner::RowRead::NoRow) break;
        if (r == Scanner::RowRead::Broken) {
            pass.error = AdapterError::invalid_format("Fast path: unable to scan _atom_site row for model number");
            return pass;
        }
        const auto m = model_of(s.cells(), cols);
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
        fill_cells(s.cells(), s.quoted_marks(), cols, cells);
        auto pushed_row = push_row(builder, cells, Reader::Fast);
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
    std::string_view v;
    if (!value_at(cursor_, v, nullptr, 0)) return std::nullopt;
    return v;
}

std::optional<std::string_view> Scanner::scan_next_value() {
    skip_blank();
    return scan_value_borrowed();
}

Scanner::RowRead Scanner::read_loop_row(std::size_t n) {
    util::poll(16 * n);
    cells_.resize(n);
    quoted_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        if (quick_bare(cursor_, cells_[i])) continue;
        lex::skip_blank(cursor_);
        if (terminator_at(cursor_)) {
            cells_.resize(i);
            return i == 0 ? RowRead::NoRow : RowRead::Broken;
        }
        if (!value_at(cursor_, cells_[i], &quoted_, i)) {
            cells_.resize(i);
            return RowRead::Broken;
        }
    }
    return RowRead::Row;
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

ScanOutcome parse_mmcif_scan(std::string_view text, Completion completion) {
    Scanner s(text);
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
    for (;;) {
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
