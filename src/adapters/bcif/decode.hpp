// BinaryCIF reader: optional gzip inflation, a streaming walk down to the
// categories of the single data block (only _atom_site, _entity and
// _entity_poly are kept), typed column access with row-count and mask
// checks, and the atom-site phase that feeds the entity builder.
// Tolerated: writers that store id-like columns as integers or numeric
// columns as strings (see the column access notes below).
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/bcif/codec.hpp"
#include "chemistry/completion.hpp"
#include "entity/molecule/builder/builder.hpp"
#include "entity/molecule/entity.hpp"
#include "ops/error.hpp"
#include "util/hash.hpp"

namespace tavik::adapters::bcif::decode {

// ---------------------------------------------------------------- whole read

std::expected<std::vector<MoleculeEntity>, AdapterError> decode_to_entities(std::span<const std::uint8_t> bytes,
                                                                            Completion completion);
std::expected<std::vector<MoleculeEntity>, AdapterError> decode_to_entities(std::string_view bytes,
                                                                            Completion completion);

inline constexpr std::size_t gzip_buffer_size = 32768;
inline constexpr std::uint64_t gzip_inflated_cap = std::uint64_t(1) << 30;
// Archive members inflate 4- to 10-fold; a member may inflate to this many
// times its compressed size plus the slack, so a small bomb stops early.
inline constexpr std::uint64_t gzip_ratio_cap = 128;
inline constexpr std::uint64_t gzip_ratio_slack = std::uint64_t(1) << 20;

// Rows a kept category may declare: at most one per byte of the (inflated)
// document, since real files spend 47 or more bytes per atom-site row, and
// at most `row_cap`, which admits the largest archive entries (2.4 million
// atoms) while keeping what the rows cost once built under 2 GiB.
inline constexpr std::uint64_t row_cap = std::uint64_t(1) << 22;

// Input beginning 1F 8B (at least two bytes).
bool is_gzip(std::string_view bytes);
// The first gzip member, CRC and length checked, at most `cap` bytes and
// at most gzip_ratio_cap times its compressed size plus gzip_ratio_slack.
std::expected<std::string, AdapterError> inflate_gzip(std::string_view bytes,
                                                      std::uint64_t cap = gzip_inflated_cap);

// ---------------------------------------------------------------- block

struct ColumnRaw {
    codec::MsgVal data;               // the encoded-data map
    std::optional<codec::MsgVal> mask;  // absent for no "mask" key or a nil one
};

struct CategoryView {
    std::string name;
    FastMap<std::string, ColumnRaw> columns;  // lookups only
    std::uint64_t row_count = 0;
};

struct BlockView {
    std::vector<CategoryView> categories;  // file order; duplicates kept
    const CategoryView* find(std::string_view name) const;  // the first with that name
};

// Expects a map at the reader, finds `key` and leaves the reader at the
// first element of its array value; gives the element count.
std::expected<std::uint32_t, AdapterError> walk_into_array(codec::Reader& r, std::string_view key,
                                                           std::string_view context);
// The kept categories of the document's single data block.
std::expected<BlockView, AdapterError> read_block(codec::Reader& r);

// ---------------------------------------------------------------- columns

using Mask = std::vector<std::uint8_t>;  // per row; non-zero means masked

struct IntsCol {
    std::vector<std::int32_t> values;
    std::optional<Mask> mask;
    bool has(std::size_t i) const { return !mask || (*mask)[i] == 0; }
};

struct FloatsCol {
    std::vector<double> values;
    std::optional<Mask> mask;
    bool has(std::size_t i) const { return !mask || (*mask)[i] == 0; }
};

struct StringsCol {
    codec::StringColumn column;
    std::optional<Mask> mask;
    // No text for a masked row; the empty text for an index outside the table.
    std::optional<std::string_view> cell(std::size_t i) const {
        if (mask && (*mask)[i] != 0) return std::nullopt;
        return column.row(i);
    }
};

// How strictly a column's decoded kind is taken. Lenient columns accept an
// integer column where text is expected (as decimal text) and a text column
// where integers are expected (read by the atom-site integer rule; a text
// that does not parse counts as masked).
enum class Kinds : std::uint8_t { Strict, Lenient };

const ColumnRaw* find_col(const CategoryView& cat, std::string_view name);
std::expected<const ColumnRaw*, AdapterError> require_col(const CategoryView& cat, std::string_view name);

std::expected<std::vector<double>, AdapterError> decode_floats_data(const codec::MsgVal& data, std::uint64_t rows,
                                                                    std::string_view name, codec::DecodeBudget& b);
std::expected<codec::StringColumn, AdapterError> decode_strings_data(const codec::MsgVal& data, std::uint64_t rows,
                                                                     std::string_view name, codec::DecodeBudget& b,
                                                                     Kinds kinds = Kinds::Strict);
std::expected<std::optional<Mask>, AdapterError> decode_mask(const std::optional<codec::MsgVal>& mask,
                                                             std::uint64_t rows, std::string_view name,
                                                             codec::DecodeBudget& b);

std::expected<FloatsCol, AdapterError> need_floats(const CategoryView& cat, std::string_view name,
                                                   codec::DecodeBudget& b);
std::expected<StringsCol, AdapterError> need_strings(const CategoryView& cat, std::string_view name,
                                                     codec::DecodeBudget& b, Kinds kinds = Kinds::Strict);
std::expected<std::optional<IntsCol>, AdapterError> optional_ints(const CategoryView& cat, std::string_view name,
                                                                  codec::DecodeBudget& b, Kinds kinds = Kinds::Strict);
std::expected<std::optional<FloatsCol>, AdapterError> optional_floats(const CategoryView& cat, std::string_view name,
                                                                      codec::DecodeBudget& b);
std::expected<std::optional<StringsCol>, AdapterError> optional_strings(const CategoryView& cat,
                                                                        std::string_view name, codec::DecodeBudget& b,
                                                                        Kinds kinds = Kinds::Strict);
// optional_strings read through StringsCol::cell.
inline std::expected<std::optional<StringsCol>, AdapterError> strings_with_mask(const CategoryView& cat,
                                                                                std::string_view name,
                                                                                codec::DecodeBudget& b,
                                                                                Kinds kinds = Kinds::Strict) {
    return optional_strings(cat, name, b, kinds);
}

// ---------------------------------------------------------------- atom site

struct AtomSiteColumns {
    std::uint64_t row_count = 0;
    std::optional<Mask> coord_mask;  // 1 where any coordinate is masked
    FloatsCol x, y, z;
    StringsCol label_atom_id, label_comp_id, label_asym_id;
    std::optional<IntsCol> label_seq_id;
    std::optional<StringsCol> label_entity_id, label_alt_id, type_symbol;
    std::optional<FloatsCol> occupancy, b_iso_or_equiv;
    std::optional<StringsCol> pdbx_pdb_ins_code;
    std::optional<IntsCol> pdbx_pdb_model_num, pdbx_formal_charge;
    std::optional<StringsCol> auth_asym_id;
    std::optional<IntsCol> auth_seq_id;
    std::optional<StringsCol> auth_comp_id, auth_atom_id;
};

std::expected<AtomSiteColumns, AdapterError> decode_atom_site(const CategoryView& cat, codec::DecodeBudget& b);

// The smallest unmasked model number among rows with coordinates and a
// chain id; nothing when there is none (then every such row is read).
std::optional<std::int32_t> select_model(const AtomSiteColumns& cols);
// Unmasked coordinates, a non-empty chain id, and the model (or no model number).
bool row_selected(const AtomSiteColumns& cols, std::optional<std::int32_t> model, std::size_t row);

// Builder rows of a decoded _atom_site; texts borrow from the columns. What
// a text gives (padded names, element, indicator bytes) is worked out once
// per string-table entry, so a row costs a few index lookups.
class AtomSiteRows {
public:
    explicit AtomSiteRows(const AtomSiteColumns& cols);
    entity::molecule::builder::AtomCells cells(std::size_t row) const;

    // A value per table entry; `absent` for a masked row, an index outside
    // the table or a missing column (the same as for the empty text).
    template <class T>
    struct PerEntry {
        const StringsCol* col = nullptr;
        std::vector<T> values;
        T absent{};
        T at(std::size_t row) const {
            if (!col || (col->mask && (*col->mask)[row] != 0)) return absent;
            const std::int32_t k = col->column.indices[row];
            return (k >= 0 && std::size_t(k) < values.size()) ? values[std::size_t(k)] : absent;
        }
    };

private:
    const AtomSiteColumns& c_;
    PerEntry<AtomName> name_;
    PerEntry<Element> name_element_;
    PerEntry<ResName> comp_;
    PerEntry<std::optional<std::string_view>> entity_key_;
    PerEntry<std::optional<ResName>> auth_comp_;
    PerEntry<std::optional<AtomName>> auth_atom_;
    PerEntry<std::optional<std::uint8_t>> altloc_, ins_code_;
    PerEntry<std::optional<Element>> symbol_element_;
};

// One row through a fresh AtomSiteRows (for single rows; loops keep one).
entity::molecule::builder::AtomCells row_cells(const AtomSiteColumns& cols, std::size_t row);

// The atom-site phase: model choice, hints, one builder row per atom.
std::expected<std::vector<MoleculeEntity>, AdapterError> atom_site_entities(const BlockView& block,
                                                                            Completion completion,
                                                                            codec::DecodeBudget& b);

}  // namespace tavik::adapters::bcif::decode
