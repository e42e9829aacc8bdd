// BinaryCIF reader: gzip inflation (first member only, at most 1 GiB and
// 128 times its compressed size plus 1 MiB), the walk to the single data
// block's categories (a kept category declares at most one row per document
// byte and 2^22 rows in all, checked before any column is decoded), and
// typed column access.
// Other categories are stepped over value by value; a kept category's
// columns are read as a tree only once its name is known. Columns decode
// only when asked for, in the order lookup, data, kind, length, mask.
#include "adapters/bcif/decode.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "adapters/cif/atom_site.hpp"
#include "util/expected.hpp"
#include "util/format.hpp"
#include "util/poll.hpp"

namespace tavik::adapters::bcif::decode {

using codec::ColData;
using codec::DecodeBudget;
using codec::MsgVal;
using codec::Reader;
using codec::StringColumn;

namespace {


[[gnu::cold]] AdapterError gzip_err(std::string_view why) {
    return AdapterError::invalid_format(fmt("Gzip decompression failed: {}", why));
}

[[gnu::cold]] AdapterError gzip_too_large(std::uint64_t cap) {
    return gzip_err(fmt("inflated size exceeds {} bytes", cap));
}

[[gnu::cold]] AdapterError gzip_ratio_exceeded() {
    return gzip_err(fmt("inflated size exceeds {} times the compressed size plus {} bytes", gzip_ratio_cap,
                        gzip_ratio_slack));
}

// What a member of `compressed` bytes may inflate to, saturating.
std::uint64_t ratio_bound(std::uint64_t compressed) {
    // The bound is tested by division because the product on the next line could wrap. Once the
    // test passes, compressed * 128 + 2^20 fits in 64 bits. For 1,000 compressed bytes the result
    // is 128,000 + 1,048,576 = 1,176,576.
    if (compressed > (UINT64_MAX - gzip_ratio_slack) / gzip_ratio_cap) return UINT64_MAX;
    return compressed * gzip_ratio_cap + gzip_ratio_slack;
}

[[gnu::cold]] AdapterError wrong_rows(std::string_view name, std::uint64_t rows, std::size_t got) {
    return AdapterError::invalid_format(fmt("Column '{}': expected {} rows, got {}", name, rows, got));
}

[[gnu::cold]] AdapterError wrong_kind(std::string_view name, std::string_view what) {
    return AdapterError::invalid_format(fmt("Column '{}': expected {} array", name, what));
}

// A value of the "columns" tree taken over without copying it.
MsgVal* get_mut(MsgVal& map, std::string_view key) {
    // A value that is not a map gives null, just like a missing key. Keys that are not text are
    // passed over, and the first of several equal keys wins. The pointer leads into `map`, so it
    // holds only while that tree stays in place.
    auto* m = std::get_if<codec::MsgMap>(&map.v);
    if (!m) return nullptr;
    for (auto& p : *m) {
        const std::string* k = p.key.as_str();
        if (k && *k == key) return &p.value;
    }
    return nullptr;
}

// Takes the tree by value so that the encoded data can be moved out of it. A "columns" value that
// is not an array leaves the category without columns, and an element without a text name or
// without data is dropped silently. The gap shows up later, when require_col misses the column or
// an optional lookup reports it absent.
void take_columns(MsgVal columns, CategoryView& cat) {
    auto* list = std::get_if<codec::MsgArray>(&columns.v);
    if (!list) return;
    for (MsgVal& element : *list) {
        MsgVal* name = get_mut(element, "name");
        const std::string* text = name ? name->as_str() : nullptr;
        MsgVal* data = get_mut(element, "data");
        if (!text || !data) continue;
        ColumnRaw raw;
        // Only the data and mask values are moved from. `text` points at the name value of the
        // same element, which stays intact for the insert below.
        raw.data = std::move(*data);
        if (MsgVal* mask = get_mut(element, "mask"); mask && mask->kind() != codec::MsgKind::Nil)
            raw.mask = std::move(*mask);
        // When two columns share a name, the later one replaces the earlier, data and mask
        // together.
        cat.columns.insert_or_assign(*text, std::move(raw));
    }
}

bool kept_category(std::string_view name) {
    return name == "_atom_site" || name == "_entity" || name == "_entity_poly";
}

// One category map: name and rowCount read, columns read only when kept.
std::expected<std::optional<CategoryView>, AdapterError> read_category(Reader& r) {
    TAVIK_TRY(std::uint32_t entries, codec::read_map_len(r));
    std::optional<MsgVal> row_count;
    std::optional<std::size_t> columns_at;
    std::optional<std::string> name;
    for (std::uint32_t i = 0; i < entries; ++i) {
        TAVIK_TRY(std::string key, codec::read_str(r));
        if (key == "rowCount") {
            TAVIK_TRY(MsgVal v, codec::read_value(r));
            row_count = std::move(v);
        } else if (key == "columns") {
            columns_at = r.pos;
            TAVIK_TRY_VOID(codec::skip_value(r));
        } else if (key == "name") {
            TAVIK_TRY(std::string v, codec::read_str(r));
            name = std::move(v);
        } else {
            TAVIK_TRY_VOID(codec::skip_value(r));
        }
    }
    // By now the whole map has been passed, so a dropped category leaves the reader at the next
    // one. Its rowCount is not checked, so a missing or negative count there is no error.
    if (!name || !kept_category(*name)) return std::nullopt;

    CategoryView cat;
    cat.name = std::move(*name);
    std::optional<MsgVal> columns;
    if (columns_at) {
        // The end of the map is saved before jumping back to the columns and restored afterwards.
        // Without that, read_block would look for the next category right after the columns value,
        // which may be in the middle of this map.
        const std::size_t resume = r.pos;
        r.pos = *columns_at;
        TAVIK_TRY(MsgVal v, codec::read_value(r));
        columns = std::move(v);
        r.pos = resume;
    }
    // An integer can arrive as either the signed or the unsigned alternative, so both are tried. A
    // rowCount of another kind, such as text, matches neither and is reported as missing.
    const auto* as_int = row_count ? std::get_if<std::int64_t>(&row_count->v) : nullptr;
    const auto* as_uint = row_count ? std::get_if<std::uint64_t>(&row_count->v) : nullptr;
    if (!as_int && !as_uint)
        return std::unexpected(AdapterError::invalid_format(fmt("Category {}: missing 'rowCount'", cat.name)));
    // The sign is tested before the conversion to unsigned below, where -1 would turn into 2^64 -
    // 1.
    if (as_int && *as_int < 0)
        return std::unexpected(
            AdapterError::invalid_format(fmt("Category {}: negative rowCount {}", cat.name, *as_int)));
    cat.row_count = as_int ? std::uint64_t(*as_int) : *as_uint;
    // Rows cost far more once decoded and built than constant-encoded
    // columns cost in the document, so the document's size bounds them.
    if (cat.row_count > r.input.size())
        return std::unexpected(AdapterError::invalid_format(
            fmt("Category {}: rowCount {} exceeds the document length of {} bytes", cat.name, cat.row_count,
                r.input.size())));
    if (cat.row_count > row_cap)
        return std::unexpected(AdapterError::invalid_format(
            fmt("Category {}: rowCount {} exceeds the bound of {} rows", cat.name, cat.row_count, row_cap)));
    // Reached only with an accepted row count. A category without a "columns" key is still
    // returned, with an empty column map.
    if (columns) take_columns(std::move(*columns), cat);
    return cat;
}

// Integer data where text is expected: one table entry per distinct value.
StringColumn ints_as_strings(const std::vector<std::int32_t>& values) {
    // Entry k of the table is the stretch of `data` from offsets[k] to offsets[k + 1], and each
    // row holds an entry number. The values 5, 7, 5 give data "57", offsets 0, 1, 2 and indices 0,
    // 1, 0.
    StringColumn col;
    col.offsets.push_back(0);
    col.indices.reserve(values.size());
    FastMap<std::int32_t, std::int32_t> seen;
    for (std::int32_t v : values) {
        // The size is taken before the insertion, so a new value gets the next free entry number,
        // starting at 0. A value seen before keeps its first number.
        auto [it, fresh] = seen.try_emplace(v, std::int32_t(seen.size()));
        if (fresh) {
            // The longest 32-bit value, -2147483648, takes 11 characters, so to_chars cannot run
            // out of room and its error code needs no test.
            char buf[16];
            auto res = std::to_chars(buf, buf + sizeof buf, v);
            col.data.append(buf, res.ptr);
            col.offsets.push_back(std::int32_t(col.data.size()));
        }
        col.indices.push_back(it->second);
    }
    // With no values, only the leading 0 was pushed. Clearing it leaves an empty table without
    // offsets.
    if (col.offsets.size() == 1) col.offsets.clear();
    return col;
}

// Text data where integers are expected: rows that do not parse are masked.
IntsCol strings_as_ints(const StringColumn& col) {
    // Each table entry is parsed once, however many rows refer to it, and the rows then look up
    // the result by index.
    std::vector<std::optional<std::int32_t>> parsed(col.table_size());
    for (std::size_t k = 0; k < parsed.size(); ++k) {
        util::poll(32);
        parsed[k] = cif::parse_cif_int(col.entry(k));
    }
    IntsCol out;
    out.values.assign(col.indices.size(), 0);
    Mask mask(col.indices.size(), 0);
    bool any_masked = false;
    for (std::size_t i = 0; i < col.indices.size(); ++i) {
        const std::int32_t k = col.indices[i];
        // A row whose index is negative or past the table is treated like a text that does not
        // parse: its value stays 0 and its mask is set. If only the first of two entries parses,
        // to 12, the indices 0, 1, -1 give values 12, 0, 0 and mask 0, 1, 1.
        const bool in_table = k >= 0 && std::size_t(k) < parsed.size();
        if (in_table && parsed[std::size_t(k)]) {
            out.values[i] = *parsed[std::size_t(k)];
        } else {
            mask[i] = 1;
            any_masked = true;
        }
    }
    // A mask is attached only when some row needs it, so a fully parsed column leaves merge_mask
    // nothing to do.
    if (any_masked) out.mask = std::move(mask);
    return out;
}

// A row ends up masked if either mask marks it: 0, 2, 0 with 1, 0, 0 gives 1, 1, 0. When only
// `extra` exists it is copied unchanged. Both masks must have the same length, since the loop runs
// over `into` and indexes `extra` without a check.
void merge_mask(std::optional<Mask>& into, const std::optional<Mask>& extra) {
    if (!extra) return;
    if (!into) {
        into = extra;
        return;
    }
    for (std::size_t i = 0; i < into->size(); ++i) (*into)[i] = ((*into)[i] != 0 || (*extra)[i] != 0) ? 1 : 0;
}

std::expected<IntsCol, AdapterError> decode_ints_col(const ColumnRaw& raw, std::uint64_t rows, std::string_view name,
                                                     DecodeBudget& b, Kinds kinds) {
    TAVIK_TRY(ColData data, codec::decode_column(raw.data, codec::ColumnContext{name, b}));
    IntsCol col;
    std::optional<Mask> unparsed;
    if (auto* ints = std::get_if<ColData::Ints>(&data.v)) {
        col.values = std::move(*ints);
    } else if (auto* strings = std::get_if<StringColumn>(&data.v); strings && kinds == Kinds::Lenient) {
        IntsCol parsed = strings_as_ints(*strings);
        col.values = std::move(parsed.values);
        unparsed = std::move(parsed.mask);
    } else {
        // Floating-point data ends here under either setting of `kinds`; text does so only under
        // Strict.
        return std::unexpected(wrong_kind(name, "int"));
    }
    // This check also fixes the length of `unparsed`, which has one element per value. decode_mask
    // requires the same row count, so the two masks match when they are merged.
    if (col.values.size() != rows) return std::unexpected(wrong_rows(name, rows, col.values.size()));
    TAVIK_TRY(col.mask, decode_mask(raw.mask, rows, name, b));
    merge_mask(col.mask, unparsed);
    return col;
}

}  // namespace

// ---------------------------------------------------------------- whole read

bool is_gzip(std::string_view bytes) {
    // The casts matter where char is signed: 0x8B would otherwise be compared as a negative number
    // and not match.
    return bytes.size() >= 2 && std::uint8_t(bytes[0]) == 0x1F && std::uint8_t(bytes[1]) == 0x8B;
}

std::expected<std::string, AdapterError> inflate_gzip(std::string_view in, std::uint64_t cap) {
    z_stream zs{};
    // 16 + window bits: a gzip wrapper, whose CRC-32 and length zlib checks.
    if (int rc = inflateInit2(&zs, 16 + MAX_WBITS); rc != Z_OK) return std::unexpected(gzip_err(zError(rc)));
    // Frees zlib's state on every return path below. It is set up after inflateInit2 has
    // succeeded, so a failed start has nothing to release.
    struct End {
        z_stream* s;
        ~End() { inflateEnd(s); }
    } end{&zs};

    // The member is not longer than the input, so the ratio bound of the
    // whole input holds while inflating; the member's own is checked at its end.
    const std::uint64_t early_ratio = ratio_bound(in.size());
    // The smaller bound applies while inflating. With the default cap of 2^30, the ratio bound is
    // the smaller one for inputs under 8,380,416 bytes, because 128 times that plus 2^20 is
    // exactly 2^30.
    const std::uint64_t limit = std::min(cap, early_ratio);
    std::string out;
    // The trailer's length is only a hint: bounded by the limit.
    if (in.size() >= 18) {
        std::uint32_t isize;
        // The last four bytes of a gzip member give its inflated length modulo 2^32. They are
        // copied because the address may not be aligned. If other bytes follow the member the
        // number is arbitrary, which affects only the reservation.
        std::memcpy(&isize, in.data() + in.size() - 4, 4);
        out.reserve(std::size_t(std::min<std::uint64_t>(isize, limit)));
    }
    unsigned char buf[gzip_buffer_size];
    std::size_t fed = 0;
    for (;;) {
        util::poll(4 * sizeof buf);
        if (zs.avail_in == 0 && fed < in.size()) {
            // zlib counts available input in a uInt, so a long input is handed over in pieces of
            // at most 2^30 bytes, a new one once the last is used up.
            const std::size_t chunk = std::min<std::size_t>(in.size() - fed, 1u << 30);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
            zs.avail_in = uInt(chunk);
            fed += chunk;
        }
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        const std::size_t produced = sizeof buf - zs.avail_out;
        // Tested before appending, so `out` does not grow past the limit. The message names
        // whichever bound was in force, and the cap when both are equal.
        if (out.size() + produced > limit)
            return std::unexpected(limit == cap ? gzip_too_large(cap) : gzip_ratio_exceeded());
        out.append(reinterpret_cast<const char*>(buf), produced);
        if (rc == Z_STREAM_END) {
            // total_in counts this member alone, while the early bound also counted bytes after
            // it. A 1,000-byte member inside a 100,000-byte input could reach 13,848,576 bytes in
            // the loop, but passes here only up to 1,176,576.
            if (out.size() > ratio_bound(zs.total_in)) return std::unexpected(gzip_ratio_exceeded());
            return out;
        }
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR) {
            // Z_BUF_ERROR means that no progress was possible. The output buffer is empty at the
            // start of each round, so what ran short is input: the loop goes on if another piece
            // is waiting, and otherwise the stream is cut off.
            if (zs.avail_in == 0 && fed < in.size()) continue;
            return std::unexpected(gzip_err("unexpected end of stream"));
        }
        return std::unexpected(gzip_err(zs.msg ? zs.msg : zError(rc)));
    }
}

std::expected<std::vector<MoleculeEntity>, AdapterError> decode_to_entities(std::string_view bytes,
                                                                            Completion completion) {
    // Declared outside the branch because `bytes` is pointed at it and the reader uses that view
    // until the function returns.
    std::string inflated;
    if (is_gzip(bytes)) {
        TAVIK_TRY(inflated, inflate_gzip(bytes));
        bytes = inflated;
    }
    Reader r(bytes);
    TAVIK_TRY(BlockView block, read_block(r));
    // Column decoding draws on the budget held by the reader that walked the document, not on a
    // fresh one.
    return atom_site_entities(block, completion, r.budget);
}

std::expected<std::vector<MoleculeEntity>, AdapterError> decode_to_entities(std::span<const std::uint8_t> bytes,
                                                                            Completion completion) {
    return decode_to_entities(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                              completion);
}

// ---------------------------------------------------------------- block

const CategoryView* BlockView::find(std::string_view name) const {
    for (const CategoryView& c : categories)
        if (c.name == name) return &c;
    return nullptr;
}

std::expected<std::uint32_t, AdapterError> walk_into_array(Reader& r, std::string_view key, std::string_view context) {
    TAVIK_TRY(std::uint32_t entries, codec::read_map_len(r));
    for (std::uint32_t i = 0; i < entries; ++i) {
        TAVIK_TRY(std::string k, codec::read_str(r));
        // Returns at the first match and leaves the rest of the map unread, so keys that follow
        // the array are not looked at.
        if (k == key) return codec::read_array_len(r);
        TAVIK_TRY_VOID(codec::skip_value(r));
    }
    return std::unexpected(AdapterError::invalid_format(fmt("Missing '{}' in {}", key, context)));
}

// The two walks depend on each other's position: the first stops at the start of the only data
// block, which is the map the second expects. A block with none of the kept categories gives an
// empty list, not an error.
std::expected<BlockView, AdapterError> read_block(Reader& r) {
    TAVIK_TRY(std::uint32_t blocks, walk_into_array(r, "dataBlocks", "root"));
    if (blocks == 0) return std::unexpected(AdapterError::invalid_format("No data blocks found"));
    if (blocks != 1)
        return std::unexpected(AdapterError::invalid_format(fmt(
            "BinaryCIF input has {} data blocks; the coordinate adapter consumes single-block files only. Use a "
            "chemical-component dictionary adapter for components.bcif-style inputs.",
            blocks)));
    TAVIK_TRY(std::uint32_t count, walk_into_array(r, "categories", "data block"));
    BlockView block;
    for (std::uint32_t i = 0; i < count; ++i) {
        TAVIK_TRY(std::optional<CategoryView> cat, read_category(r));
        if (cat) block.categories.push_back(std::move(*cat));
    }
    return block;
}

// ---------------------------------------------------------------- columns

const ColumnRaw* find_col(const CategoryView& cat, std::string_view name) {
    // The pointer returned leads into the category's map, so the category must outlive it.
    auto it = cat.columns.find(name);
    return it == cat.columns.end() ? nullptr : &it->second;
}

std::expected<const ColumnRaw*, AdapterError> require_col(const CategoryView& cat, std::string_view name) {
    if (const ColumnRaw* c = find_col(cat, name)) return c;
    return std::unexpected(AdapterError::invalid_format(fmt("Category {}: missing column '{}'", cat.name, name)));
}

std::expected<std::vector<double>, AdapterError> decode_floats_data(const MsgVal& data, std::uint64_t rows,
                                                                    std::string_view name, DecodeBudget& b) {
    TAVIK_TRY(ColData col, codec::decode_column(data, codec::ColumnContext{name, b}));
    std::vector<double> out;
    if (auto* f = std::get_if<ColData::Floats>(&col.v)) {
        out = std::move(*f);
    } else if (auto* i = std::get_if<ColData::Ints>(&col.v)) {
        // Integer data is accepted for a float column, and a double holds every 32-bit integer
        // exactly. Text is refused, as there is no lenient setting here.
        out.assign(i->begin(), i->end());
    } else {
        return std::unexpected(wrong_kind(name, "float"));
    }
    if (out.size() != rows) return std::unexpected(wrong_rows(name, rows, out.size()));
    return out;
}

std::expected<StringColumn, AdapterError> decode_strings_data(const MsgVal& data, std::uint64_t rows,
                                                              std::string_view name, DecodeBudget& b, Kinds kinds) {
    TAVIK_TRY(ColData col, codec::decode_column(data, codec::ColumnContext{name, b}));
    StringColumn out;
    if (auto* s = std::get_if<StringColumn>(&col.v)) {
        out = std::move(*s);
    } else if (auto* i = std::get_if<ColData::Ints>(&col.v); i && kinds == Kinds::Lenient) {
        out = ints_as_strings(*i);
        // The table built from integers is charged to the budget by its number of distinct values,
        // in addition to what decode_column was given the budget for.
        TAVIK_TRY_VOID(b.charge(out.table_size()));
    } else {
        return std::unexpected(wrong_kind(name, "string"));
    }
    // The indices are counted, not the table entries, because rows with equal text share an entry.
    if (out.indices.size() != rows) return std::unexpected(wrong_rows(name, rows, out.indices.size()));
    return out;
}

std::expected<std::optional<Mask>, AdapterError> decode_mask(const std::optional<MsgVal>& mask, std::uint64_t rows,
                                                             std::string_view name, DecodeBudget& b) {
    if (!mask) return std::optional<Mask>();
    TAVIK_TRY(ColData col, codec::decode_column(*mask, codec::ColumnContext{name, b}));
    auto* ints = std::get_if<ColData::Ints>(&col.v);
    if (!ints)
        return std::unexpected(AdapterError::invalid_format(fmt("Column '{}': mask must decode to int array", name)));
    // The row accessors index the mask without a bounds check, so a mask of another length has to
    // be refused here.
    if (ints->size() != rows)
        return std::unexpected(AdapterError::invalid_format(
            fmt("Column '{}': mask length {} disagrees with row count {}", name, ints->size(), rows)));
    Mask out(ints->size());
    // Only the low byte is kept, so 1 and 2 stay as they are and -1 becomes 255. Any non-zero
    // result counts as masked.
    for (std::size_t i = 0; i < ints->size(); ++i) out[i] = std::uint8_t(std::uint32_t((*ints)[i]) & 0xFF);
    return std::optional<Mask>(std::move(out));
}

std::expected<FloatsCol, AdapterError> need_floats(const CategoryView& cat, std::string_view name, DecodeBudget& b) {
    TAVIK_TRY(const ColumnRaw* raw, require_col(cat, name));
    FloatsCol col;
    TAVIK_TRY(col.values, decode_floats_data(raw->data, cat.row_count, name, b));
    TAVIK_TRY(col.mask, decode_mask(raw->mask, cat.row_count, name, b));
    return col;
}

std::expected<StringsCol, AdapterError> need_strings(const CategoryView& cat, std::string_view name, DecodeBudget& b,
                                                     Kinds kinds) {
    TAVIK_TRY(const ColumnRaw* raw, require_col(cat, name));
    StringsCol col;
    TAVIK_TRY(col.column, decode_strings_data(raw->data, cat.row_count, name, b, kinds));
    TAVIK_TRY(col.mask, decode_mask(raw->mask, cat.row_count, name, b));
    return col;
}

std::expected<std::optional<IntsCol>, AdapterError> optional_ints(const CategoryView& cat, std::string_view name,
                                                                  DecodeBudget& b, Kinds kinds) {
    const ColumnRaw* raw = find_col(cat, name);
    // Only absence gives an empty result. A column that is present but has the wrong kind, length
    // or mask is still an error.
    if (!raw) return std::optional<IntsCol>();
    TAVIK_TRY(IntsCol col, decode_ints_col(*raw, cat.row_count, name, b, kinds));
    return std::optional<IntsCol>(std::move(col));
}

std::expected<std::optional<FloatsCol>, AdapterError> optional_floats(const CategoryView& cat, std::string_view name,
                                                                      DecodeBudget& b) {
    // Asked first so that need_floats cannot fail for a missing column; the errors it can still
    // give concern a column that exists.
    if (!find_col(cat, name)) return std::optional<FloatsCol>();
    TAVIK_TRY(FloatsCol col, need_floats(cat, name, b));
    return std::optional<FloatsCol>(std::move(col));
}

std::expected<std::optional<StringsCol>, AdapterError> optional_strings(const CategoryView& cat, std::string_view name,
                                                                        DecodeBudget& b, Kinds kinds) {
    if (!find_col(cat, name)) return std::optional<StringsCol>();
    TAVIK_TRY(StringsCol col, need_strings(cat, name, b, kinds));
    return std::optional<StringsCol>(std::move(col));
}

}  // namespace tavik::adapters::bcif::decode
