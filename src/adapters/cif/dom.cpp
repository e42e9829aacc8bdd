/*
 * Answers lookups on a parsed CIF document: tags lead to item values or loop columns, and rows are
 * read out by position. Block::columns resolves tags to positions once, and RowIter then turns
 * those into pointers for each row. Both borrow from the block, so it must outlive them and its
 * values must stay put.
 */
#include "adapters/cif/dom.hpp"

#include "adapters/cif/atom_site.hpp"
#include "adapters/cif/lex.hpp"

namespace tavik::adapters::cif::dom {

std::optional<double> Value::as_f64() const {
    if (!is_text()) return std::nullopt;
    return parse_cif_float(text);
}

std::optional<std::int32_t> Value::as_i32() const {
    if (!is_text()) return std::nullopt;
    return parse_cif_int(text);
}

std::optional<std::size_t> Loop::find_tag(std::string_view tag) const {
    for (std::size_t i = 0; i < tags.size(); ++i)
        if (lex::equals_folded(tags[i], tag)) return i;
    return std::nullopt;
}

RowIter Columns::rows() const { return RowIter(*this); }

std::optional<std::vector<const Value*>> RowIter::next() {
    const Loop& loop = *columns_->loop;
    // The row count rounds down, so an incomplete last row is left out: 7 values under 3 tags give
    // 2 rows.
    if (row_ >= loop.row_count()) return std::nullopt;
    const std::size_t base = row_ * loop.tags.size();
    ++row_;
    std::vector<const Value*> cells;
    cells.reserve(columns_->positions.size());
    // With 3 tags, row 2 starts at value 6, so position 1 reads value 7.
    for (std::size_t p : columns_->positions) cells.push_back(&loop.values[base + p]);
    return cells;
}

// Frames are moved onto a work list level by level, so each destructor that
// runs below sees a block whose frames are already gone.
Block::~Block() {
    if (frames.empty()) return;
    std::vector<Block> pending = std::move(frames);
    frames.clear();
    while (!pending.empty()) {
        Block b = std::move(pending.back());
        pending.pop_back();
        // The children must leave b before it dies; its own destructor then finds no frames and
        // returns at once, which keeps the call depth constant.
        for (Block& f : b.frames) pending.push_back(std::move(f));
        b.frames.clear();
    }
}

const Value* Block::get(std::string_view tag) const {
    for (const auto& [t, v] : items)
        if (lex::equals_folded(t, tag)) return &v;
    return nullptr;
}

std::optional<Columns> Block::columns(std::span<const std::string_view> tags) const {
    if (tags.empty()) return std::nullopt;
    for (const Loop& loop : loops) {
        if (!loop.find_tag(tags[0])) continue;
        Columns c{&loop, {}};
        c.positions.reserve(tags.size());
        for (std::string_view t : tags) {
            auto pos = loop.find_tag(t);
            if (!pos) return std::nullopt;
            c.positions.push_back(*pos);
        }
        return c;
    }
    return std::nullopt;
}

}  // namespace tavik::adapters::cif::dom
