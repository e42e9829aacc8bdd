// BinaryCIF codec: a pull reader over one MessagePack document (values,
// headers, skipping) and the column decoders that undo a column's encodings.
// Hostile-input bounds: no reservation beyond what the remaining input can
// hold, tree reads nest at most 128 levels, skipping has no depth limit, and
// decoded values are capped per column and per document.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ops/error.hpp"

namespace tavik::adapters::bcif::codec {

// ---------------------------------------------------------------- values

enum class MsgKind : std::uint8_t { Nil, Bool, Int, UInt, F32, F64, Str, Bin, Array, Map };

struct MsgVal;
struct MsgPair;
struct MsgBin {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const MsgBin&, const MsgBin&) = default;
};
using MsgArray = std::vector<MsgVal>;
using MsgMap = std::vector<MsgPair>;  // input order, duplicate keys kept

struct MsgVal {
    // Alternatives in MsgKind order.
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, float, double, std::string, MsgBin,
                 MsgArray, MsgMap>
        v;

    MsgKind kind() const { return MsgKind(v.index()); }
    // Map only: value of the first pair whose key is a Str equal to `key`.
    const MsgVal* get(std::string_view key) const;

    const std::string* as_str() const { return std::get_if<std::string>(&v); }
    const MsgBin* as_bin() const { return std::get_if<MsgBin>(&v); }
    const MsgArray* as_array() const { return std::get_if<MsgArray>(&v); }
    const MsgMap* as_map() const { return std::get_if<MsgMap>(&v); }
    friend bool operator==(const MsgVal&, const MsgVal&);
};

struct MsgPair {
    MsgVal key;
    MsgVal value;
    friend bool operator==(const MsgPair&, const MsgPair&) = default;
};

// ---------------------------------------------------------------- budget

// Values decoded from one document: kept tree nodes, decoded column values
// and string-table entries all draw on it.
struct DecodeBudget {
    static constexpr std::uint64_t column_cap = std::uint64_t(1) << 26;
    static constexpr std::uint64_t document_cap = std::uint64_t(1) << 27;
    std::uint64_t used = 0;

    // Fails when `n` more values would pass the document cap; charges nothing.
    std::expected<void, AdapterError> check(std::uint64_t n) const;
    std::expected<void, AdapterError> charge(std::uint64_t n);
};

// ---------------------------------------------------------------- reader

// Marker byte classes of the MessagePack format.
enum class Marker : std::uint8_t {
    FixPos, FixNeg, Null, True, False, U8, U16, U32, U64, I8, I16, I32, I64, F32, F64,
    FixStr, Str8, Str16, Str32, Bin8, Bin16, Bin32, FixArray, Array16, Array32,
    FixMap, Map16, Map32, FixExt1, FixExt2, FixExt4, FixExt8, FixExt16, Ext8, Ext16, Ext32, Reserved,
};

struct MarkerByte {
    Marker marker;
    std::uint8_t byte;
};

MarkerByte classify_marker(std::uint8_t byte);
// "FixPos(5)", "FixNeg(-1)", "FixArray(1)", "U16", "Reserved", ...
std::string marker_name(MarkerByte m);

// A read position over input the caller keeps alive; reads never pass its end.
struct Reader {
    std::string_view input;
    std::size_t pos = 0;
    DecodeBudget budget;

    explicit Reader(std::string_view bytes) : input(bytes) {}
    Reader(std::string&&) = delete;  // the reader does not own its input
    std::size_t remaining() const { return input.size() - pos; }
};

inline constexpr std::size_t max_read_depth = 128;

std::expected<MsgVal, AdapterError> read_value(Reader& r);
std::expected<void, AdapterError> skip_value(Reader& r);
std::expected<std::uint32_t, AdapterError> read_map_len(Reader& r);
std::expected<std::uint32_t, AdapterError> read_array_len(Reader& r);
std::expected<std::string, AdapterError> read_str(Reader& r);

// Building blocks of the operations above.
std::expected<MarkerByte, AdapterError> read_marker(Reader& r);
// N of 1, 2, 4 or 8: the big-endian number in the next N bytes.
std::expected<std::uint64_t, AdapterError> read_bytes(Reader& r, std::size_t n);
std::expected<std::string, AdapterError> read_string(Reader& r, std::uint64_t len);
std::expected<MsgBin, AdapterError> read_bin(Reader& r, std::uint64_t len);
std::expected<MsgArray, AdapterError> read_array(Reader& r, std::uint64_t count);
std::expected<MsgMap, AdapterError> read_map(Reader& r, std::uint64_t count);
std::expected<void, AdapterError> skip_bytes(Reader& r, std::uint64_t n);
std::expected<void, AdapterError> skip_n(Reader& r, std::uint64_t count);

// ---------------------------------------------------------------- columns

// A StringArray result: the table is kept as offsets into one text, entry k
// being data[offsets[k], offsets[k+1]); the offsets are validated.
struct StringColumn {
    std::string data;
    std::vector<std::int32_t> offsets;
    std::vector<std::int32_t> indices;  // per row; not checked against the table

    std::size_t table_size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
    std::string_view entry(std::size_t k) const {
        return std::string_view(data).substr(std::size_t(offsets[k]), std::size_t(offsets[k + 1] - offsets[k]));
    }
    // Row text: the table entry, or the empty text for an index outside it.
    std::string_view row(std::size_t i) const {
        const std::int32_t k = indices[i];
        return (k >= 0 && std::size_t(k) < table_size()) ? entry(std::size_t(k)) : std::string_view();
    }
    friend bool operator==(const StringColumn&, const StringColumn&) = default;
};

struct ColData {
    using Ints = std::vector<std::int32_t>;
    using Floats = std::vector<double>;
    using Strings = StringColumn;
    using Bytes = std::vector<std::uint8_t>;
    enum class Kind : std::uint8_t { Ints, Floats, Strings, Bytes };

    std::variant<Ints, Floats, Strings, Bytes> v;

    Kind kind() const { return Kind(v.index()); }
    friend bool operator==(const ColData&, const ColData&) = default;
};

// What a decoding step needs besides its input: the column's name for the
// size error and the document's budget.
struct ColumnContext {
    std::string_view column;
    DecodeBudget& budget;
};

// Decodes the encoded-data map of a column or mask; charges its values.
std::expected<ColData, AdapterError> decode_column(const MsgVal& encoded, ColumnContext ctx);
std::expected<ColData, AdapterError> decode_chain(std::span<const std::uint8_t> data,
                                                  std::span<const MsgVal> encodings, ColumnContext ctx);
std::expected<ColData, AdapterError> decode_string_array_column(std::span<const std::uint8_t> data,
                                                                const MsgVal& string_array,
                                                                std::span<const MsgVal> rest, ColumnContext ctx);

std::expected<ColData, AdapterError> decode_byte_array(ColData current, const MsgVal& enc, ColumnContext ctx);
std::expected<ColData, AdapterError> decode_delta(ColData current, const MsgVal& enc, ColumnContext ctx);
std::expected<ColData, AdapterError> decode_run_length(ColData current, const MsgVal& enc, ColumnContext ctx);
std::expected<ColData, AdapterError> decode_fixed_point(ColData current, const MsgVal& enc, ColumnContext ctx);
std::expected<ColData, AdapterError> decode_integer_packing(ColData current, const MsgVal& enc,
                                                            ColumnContext ctx);
std::expected<ColData, AdapterError> decode_interval_quantization(ColData current, const MsgVal& enc,
                                                                  ColumnContext ctx);

// Parameter lookup: the first entry with this text key, when it is an integer
// (its 64-bit pattern read as signed) or a number.
std::optional<std::int64_t> param_int(const MsgVal& map, std::string_view key);
std::optional<double> param_number(const MsgVal& map, std::string_view key);

}  // namespace tavik::adapters::bcif::codec
