// mmCIF atom-site cells to builder rows, shared by both mmCIF readers (and
// the numbers by BinaryCIF): CIF number syntax checked before conversion,
// standard uncertainties "(n)" cut off, at most one sign, whole text used.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "adapters/cif/dom.hpp"
#include "chemistry/atom_name.hpp"
#include "element.hpp"
#include "entity/molecule/builder/builder.hpp"
#include "ops/error.hpp"

namespace tavik::adapters::cif {

// Cut at the first "(", then an optional sign and inf/infinity/nan (any
// case) or digits with at most one point and an optional exponent. The
// nearest double; out-of-range magnitudes give infinity or signed zero.
std::optional<double> parse_cif_float(std::string_view text);
// An optional sign and decimal digits that fit 32 bits; nothing else.
std::optional<std::int32_t> parse_cif_int(std::string_view text);

// First 4 bytes, space-padded.
inline AtomName name_to_bytes(std::string_view text) { return AtomName::pad(text); }
// The element a type_symbol names (Unknown for one the table lacks), else a
// guess from the atom name.
Element resolve_element(std::optional<std::string_view> type_symbol, std::string_view atom_name);

AdapterError map_build_error(const entity::molecule::builder::BuildError& error);

// Positions of the atom-site columns the readers use within one loop.
struct AtomSiteCols {
    enum Col : std::uint8_t {
        LabelAtomId, LabelCompId, LabelAsymId, CartnX, CartnY, CartnZ,  // required
        LabelSeqId, LabelEntityId, LabelAltId, TypeSymbol, Occupancy, BIsoOrEquiv, InsCode, ModelNum,
        FormalCharge, AuthAsymId, AuthSeqId, AuthCompId, AuthAtomId,
        kCount
    };
    static constexpr std::size_t kRequired = 6;
    static constexpr std::array<std::string_view, kCount> kNames = {
        "_atom_site.label_atom_id", "_atom_site.label_comp_id", "_atom_site.label_asym_id",
        "_atom_site.Cartn_x", "_atom_site.Cartn_y", "_atom_site.Cartn_z", "_atom_site.label_seq_id",
        "_atom_site.label_entity_id", "_atom_site.label_alt_id", "_atom_site.type_symbol",
        "_atom_site.occupancy", "_atom_site.B_iso_or_equiv", "_atom_site.pdbx_PDB_ins_code",
        "_atom_site.pdbx_PDB_model_num", "_atom_site.pdbx_formal_charge", "_atom_site.auth_asym_id",
        "_atom_site.auth_seq_id", "_atom_site.auth_comp_id", "_atom_site.auth_atom_id",
    };
    static constexpr std::uint32_t kAbsent = UINT32_MAX;

    std::array<std::uint32_t, kCount> pos{};  // tag position, or kAbsent
    std::size_t n_tags = 0;

    bool has(Col c) const { return pos[c] != kAbsent; }
    // Nothing when a required column is missing (first match per column, ASCII case folded).
    static std::optional<AtomSiteCols> from_tags(std::span<const std::string_view> tags);
    // The same from a parsed loop; a missing required column is an error naming it.
    static std::expected<AtomSiteCols, AdapterError> from_block(const dom::Loop& loop);
};

// One cell as a reader sees it. Only a bare "." or "?" is Null (a quoted
// one is text); the fast reader keeps a Null cell's text, the document
// reader gives it none.
struct Cell {
    enum class Kind : std::uint8_t { Absent, Null, Text };
    Kind kind = Kind::Absent;
    std::string_view text;
};

enum class Reader : std::uint8_t { Fast, Document };
enum class RowOutcome : std::uint8_t { Pushed, Dropped };

// Cells indexed by AtomSiteCols::Col. Applies the row filter and the field
// rules and hands the row to the builder; a refusal is the reader's error.
std::expected<RowOutcome, AdapterError> push_row(entity::molecule::builder::EntityBuilder& builder,
                                                 const std::array<Cell, AtomSiteCols::kCount>& cells, Reader reader);

// The fast reader's row as the scanner leaves it: views into a text that
// ends at `text_end`, where a cell that ends before the text does is
// followed by a byte that is no digit and no point (white space, '#', its
// closing quote or the line feed before a closing ';'). `cells` holds the
// row's cells and one empty view after them, which `slots` (from
// text_row_slots) gives for an absent column; `quoted` the positions of the
// cells that are a quoted "." or "?".
struct TextRow {
    std::span<const std::string_view> cells;
    const std::array<std::uint32_t, AtomSiteCols::kCount>* slots = nullptr;
    std::span<const std::uint32_t> quoted;
    const char* text_end = nullptr;
};
std::array<std::uint32_t, AtomSiteCols::kCount> text_row_slots(const AtomSiteCols& cols);
// push_row of the fast reader's cells, without first sorting them into Cells.
std::expected<RowOutcome, AdapterError> push_text_row(entity::molecule::builder::EntityBuilder& builder,
                                                      const TextRow& row);

namespace detail {
// The general parses, out of line; true with the value when there is one.
[[gnu::noinline]] bool float_fallback(std::string_view text, double& out);
[[gnu::noinline]] bool int_fallback(std::string_view text, std::int32_t& out);
inline unsigned digit_of(char c) { return unsigned(static_cast<unsigned char>(c)) - '0'; }
}  // namespace detail

// parse_cif_float of a cell of a TextRow, true with the value when there is
// one. The byte after the cell stops its digit runs, so they need no end
// test; plain_fast's spellings are read so, anything else by the general
// parse.
[[gnu::always_inline]] inline bool parse_cif_float_in_text(std::string_view cell, const char* text_end, double& out) {
    using detail::digit_of;
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = cell.data();
    const char* const end = p + cell.size();
    if (cell.empty() || end == text_end) return detail::float_fallback(cell, out);
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    const char* const int_start = p;
    std::uint64_t m = 0;
    unsigned d;
    while ((d = digit_of(*p)) < 10) {
        m = m * 10 + d;
        ++p;
    }
    const std::ptrdiff_t int_digits = p - int_start;
    std::ptrdiff_t frac = 0;
    if (d == unsigned('.' - '0')) {
        const char* const frac_start = ++p;
        while ((d = digit_of(*p)) < 10) {
            m = m * 10 + d;
            ++p;
        }
        frac = p - frac_start;
    }
    const std::ptrdiff_t digits = int_digits + frac;
    if ((p != end && d != unsigned('(' - '0')) || digits == 0 || digits > 15) return detail::float_fallback(cell, out);
    // Under 2^53, so the signed conversion (one instruction) is as exact.
    double v = double(std::int64_t(m));
    if (frac > 0) v = v / kPow10[frac];
    out = negative ? -v : v;
    return true;
}

// parse_cif_int of a cell of a TextRow, in the same way.
[[gnu::always_inline]] inline bool parse_cif_int_in_text(std::string_view cell, const char* text_end, std::int32_t& out) {
    using detail::digit_of;
    const char* p = cell.data();
    const char* const end = p + cell.size();
    if (cell.empty() || end == text_end) return detail::int_fallback(cell, out);
    const bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    const char* const start = p;
    std::uint64_t v = 0;
    unsigned d;
    while ((d = digit_of(*p)) < 10) {
        v = v * 10 + d;
        ++p;
    }
    // Anything but a sign and digits is no integer; up to nine digits cannot overflow.
    if (p != end || p == start) return false;
    if (p - start > 9) return detail::int_fallback(cell, out);
    out = negative ? -std::int32_t(v) : std::int32_t(v);
    return true;
}

}  // namespace tavik::adapters::cif
