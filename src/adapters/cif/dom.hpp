// CIF document model: data blocks with items, loops and nested save frames,
// all texts owned. Lookups fold ASCII letter case. Frames may nest without
// limit, so a block is torn down with an explicit work list, not recursion.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::adapters::cif::dom {

struct Value {
    enum class Kind : std::uint8_t { Text, Inapplicable, Unknown };
    Kind kind = Kind::Text;
    std::string text;  // empty unless kind is Text

    static Value make_text(std::string_view t) { return {Kind::Text, std::string(t)}; }
    static Value inapplicable() { return {Kind::Inapplicable, {}}; }
    static Value unknown() { return {Kind::Unknown, {}}; }

    bool is_text() const { return kind == Kind::Text; }
    bool is_null() const { return kind != Kind::Text; }
    // Text values only: CIF number and integer syntax over the whole text.
    std::optional<double> as_f64() const;
    std::optional<std::int32_t> as_i32() const;
    friend bool operator==(const Value&, const Value&) = default;
};

struct Loop {
    std::vector<std::string> tags;
    std::vector<Value> values;  // row-major: row r, column c at r * tags.size() + c

    std::size_t row_count() const { return tags.empty() ? 0 : values.size() / tags.size(); }
    // First tag equal to `tag` ignoring ASCII case.
    std::optional<std::size_t> find_tag(std::string_view tag) const;
};

struct Block;

class RowIter;

struct Columns {
    const Loop* loop = nullptr;
    std::vector<std::size_t> positions;  // one per requested tag, in request order

    RowIter rows() const;
};

class RowIter {
public:
    explicit RowIter(const Columns& columns) : columns_(&columns) {}
    // The next complete row's cells at the requested positions, or nothing.
    std::optional<std::vector<const Value*>> next();

private:
    const Columns* columns_;
    std::size_t row_ = 0;
};

struct Block {
    std::string name;
    std::vector<std::pair<std::string, Value>> items;
    std::vector<Loop> loops;
    std::vector<Block> frames;  // save frames, in input order

    Block() = default;
    explicit Block(std::string n) : name(std::move(n)) {}
    Block(Block&&) noexcept = default;
    Block& operator=(Block&&) noexcept = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block();

    // The first item's value with this tag (ASCII case folded); items only.
    const Value* get(std::string_view tag) const;
    // The first loop holding tags[0], and there every tag's position; nothing
    // when that loop lacks one of them (later loops are not considered).
    std::optional<Columns> columns(std::span<const std::string_view> tags) const;
    std::optional<Columns> columns(std::initializer_list<std::string_view> tags) const {
        return columns(std::span<const std::string_view>(tags.begin(), tags.size()));
    }
};

struct Document {
    std::vector<Block> blocks;
};

}  // namespace tavik::adapters::cif::dom
