// Fast mmCIF reader: one forward pass with no document and no token list.
// A pre-pass collects _entity/_entity_poly hints standing before the
// _atom_site loop (not inside save frames, though the loop itself may stand
// in one), the loop's rows go from views of the text straight to the entity
// builder, and the rest is only checked for a second data block. Input it
// does not follow is declined, for the document reader to try; an error is
// final.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "adapters/cif/hint.hpp"
#include "adapters/cif/lex.hpp"
#include "chemistry/completion.hpp"
#include "entity/molecule/entity.hpp"
#include "ops/error.hpp"

namespace tavik::adapters::cif::scan {

struct Declined {
    friend bool operator==(Declined, Declined) = default;
};

struct ScanOutcome {
    std::variant<std::vector<MoleculeEntity>, AdapterError, Declined> value;

    bool declined() const { return std::holds_alternative<Declined>(value); }
    const AdapterError* error() const { return std::get_if<AdapterError>(&value); }
    std::vector<MoleculeEntity>* entities() { return std::get_if<std::vector<MoleculeEntity>>(&value); }
};

// How rows are cut into cells: plain bare cells from 64-byte windows of the
// text classified at once, or every cell by the byte-wise general step, the
// reference the windows are tested against. Both give the same outcome.
enum class Lexing : std::uint8_t { Window, Bytewise };

ScanOutcome parse_mmcif_scan(std::string_view text, Completion completion, Lexing lexing = Lexing::Window);

// What the pre-pass gathered before the atom loop.
struct PrePass {
    std::vector<hint::EntityRecord> records;
    hint::PolymerMap polymers;
};

void register_hints(hint::EntityBuilder& builder, const PrePass& pre);

// 64 bytes of the text classified at once, as bits (bit k for base[k]) of
// the tokens not yet read from it.
struct Window {
    const char* base = nullptr;
    std::uint64_t starts = 0;  // a token's first byte: not white space, after white space
    std::uint64_t ends = 0;    // white space right after a token
};

// The lexical walker of the fast reader; cells are views into the text.
class Scanner {
public:
    enum class RowRead : std::uint8_t { Row, NoRow, Broken };

    explicit Scanner(std::string_view text, Lexing lexing = Lexing::Window) : cursor_(text), lexing_(lexing) {}

    void skip_blank() { lex::skip_blank(cursor_); }
    bool at_end() const { return cursor_.at_end(); }
    // At the end, a tag, or data_/loop_/save_ in any case; no movement.
    bool is_loop_terminator() const;
    // One value at the cursor; nothing at the end or when it is unterminated.
    std::optional<std::string_view> scan_value_borrowed();
    std::optional<std::string_view> scan_next_value();
    // n cells into cells(), each after white space; stops at a terminator.
    RowRead read_loop_row(std::size_t n);
    std::optional<std::string_view> peek_first_tag();
    std::vector<std::string_view> scan_loop_tags();
    bool skip_loop();

    // The cells of the last row read, and the same with the empty view after
    // them that a TextRow needs.
    std::span<const std::string_view> cells() const { return {cells_.data(), count_}; }
    std::span<const std::string_view> cells_and_empty() const { return {cells_.data(), count_ + 1}; }
    // Room for n cells and the empty view after them.
    std::string_view* row_storage(std::size_t n);
    void set_count(std::size_t n) { count_ = n; }
    // Positions of the current row's cells that are a quoted "." or "?":
    // text, where the same bare cell is null.
    std::vector<std::uint32_t>& quoted_marks() { return quoted_; }
    lex::Cursor& cursor() { return cursor_; }
    // The window's bits hold for the cursor `window_at()` only.
    Window& window() { return window_; }
    const char*& window_at() { return window_at_; }
    Lexing lexing() const { return lexing_; }

private:
    lex::Cursor cursor_;
    Lexing lexing_;
    Window window_;
    const char* window_at_ = nullptr;
    std::vector<std::string_view> cells_{std::string_view()};
    std::size_t count_ = 0;
    std::vector<std::uint32_t> quoted_;
};

}  // namespace tavik::adapters::cif::scan
