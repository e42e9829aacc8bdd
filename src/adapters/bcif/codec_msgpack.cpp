// MessagePack pull reader: big-endian values, header reads and skipping.
// Lengths and counts from the input are checked against the bytes left
// before anything is reserved; tree reads refuse nesting past 128 levels,
// while skipping walks iteratively with a pending-item counter.
#include <bit>
#include <cstring>

#include "adapters/bcif/codec.hpp"
#include "util/expected.hpp"
#include "util/format.hpp"
#include "util/poll.hpp"
#include "util/utf8.hpp"

namespace tavik::adapters::bcif::codec {

namespace {

// Reads MessagePack from a Reader in two ways: read_value builds a whole MsgVal tree, while the
// header reads and skip_value let a caller walk a document and keep only what it wants. Both start
// from read_marker, which takes one byte and classifies it, and follow_width, which says how many
// bytes of number, length or count come next. The shared state is the Reader, whose position moves
// forward with each read and whose budget is charged for each tree node. A failed read does not
// restore the position.
constexpr std::string_view short_read = "failed to fill whole buffer";


// Raised for the extension types and the reserved byte, in tree reads and in skipping alike.
[[gnu::cold]] AdapterError unsupported(MarkerByte m) {
    return AdapterError::invalid_format(fmt("Unsupported msgpack marker: {}", marker_name(m)));
}

[[gnu::cold]] AdapterError too_deep() {
    return AdapterError::invalid_format(fmt("msgpack nesting deeper than {} levels", max_read_depth));
}

[[gnu::cold]] AdapterError expected_kind(std::string_view what, MarkerByte m) {
    return AdapterError::invalid_format(fmt("msgpack: expected {}, found {}", what, marker_name(m)));
}

// Declared ahead because containers and values read each other recursively.
std::expected<MsgVal, AdapterError> read_value_at(Reader& r, std::size_t depth);

// `depth` is the depth of the elements, not of the array itself. The count must already be read,
// with the position at the first element.
std::expected<MsgArray, AdapterError> read_array_at(Reader& r, std::uint64_t count, std::size_t depth) {
    MsgArray out;
    // Every element takes at least one byte.
    out.reserve(std::size_t(std::min<std::uint64_t>(count, r.remaining())));
    for (std::uint64_t i = 0; i < count; ++i) {
        // Polling per element keeps long arrays covered even when the elements are single bytes.
        util::poll(16);
        TAVIK_TRY(MsgVal v, read_value_at(r, depth));
        out.push_back(std::move(v));
    }
    return out;
}

std::expected<MsgMap, AdapterError> read_map_at(Reader& r, std::uint64_t count, std::size_t depth) {
    MsgMap out;
    // A pair is a key and a value of at least one byte each, so the bytes left can hold at most
    // half as many pairs.
    out.reserve(std::size_t(std::min<std::uint64_t>(count, r.remaining() / 2)));
    for (std::uint64_t i = 0; i < count; ++i) {
        util::poll(32);
        // Keys may be of any kind here; MsgVal::get later looks only at the string ones.
        TAVIK_TRY(MsgVal k, read_value_at(r, depth));
        TAVIK_TRY(MsgVal v, read_value_at(r, depth));
        out.push_back(MsgPair{std::move(k), std::move(v)});
    }
    return out;
}

// Reads the low `bytes` bytes as a signed number of that width: 0xFF is -1 for one byte but 255
// for two.
std::int64_t sign_extend(std::uint64_t v, std::size_t bytes) {
    switch (bytes) {
        case 1: return std::int8_t(std::uint8_t(v));
        case 2: return std::int16_t(std::uint16_t(v));
        case 4: return std::int32_t(std::uint32_t(v));
        default: return std::int64_t(v);
    }
}

// Width in bytes of the number, length or count that follows a marker.
std::size_t follow_width(Marker m) {
    // Zero means that no such field follows: the marker byte itself holds the value, length or
    // count, or the kind is one that the callers refuse. Callers use zero to tell the short
    // container forms from the long ones.
    switch (m) {
        case Marker::U8: case Marker::I8: case Marker::Str8: case Marker::Bin8: return 1;
        case Marker::U16: case Marker::I16: case Marker::Str16: case Marker::Bin16:
        case Marker::Array16: case Marker::Map16: return 2;
        case Marker::U32: case Marker::I32: case Marker::F32: case Marker::Str32: case Marker::Bin32:
        case Marker::Array32: case Marker::Map32: return 4;
        case Marker::U64: case Marker::I64: case Marker::F64: return 8;
        default: return 0;
    }
}

// A kept node weighs as many budget units as the 8-byte values a decoded
// column holds, so the document cap bounds memory whatever the input keeps.
constexpr std::uint64_t kNodeWeight = (sizeof(MsgVal) + 7) / 8;

// `depth` counts the containers around this value. One at depth 127 is still read and one at depth
// 128 is refused, which allows 128 nested levels and bounds the recursion.
std::expected<MsgVal, AdapterError> read_value_at(Reader& r, std::size_t depth) {
    TAVIK_TRY(MarkerByte m, read_marker(r));
    // Charged before the payload is read, so a node over the budget stops the read at once. The
    // length of a text or binary adds nothing to the charge; it is bounded by the input left.
    TAVIK_TRY_VOID(r.budget.charge(kNodeWeight));
    const std::size_t w = follow_width(m.marker);
    switch (m.marker) {
        // Positive short numbers are stored as UInt and negative ones as Int, like the wider
        // unsigned and signed forms. Code that wants an integer has to accept both.
        case Marker::FixPos: return MsgVal{std::uint64_t(m.byte)};
        case Marker::FixNeg: return MsgVal{std::int64_t(std::int8_t(m.byte))};
        case Marker::Null: return MsgVal{};
        case Marker::True: return MsgVal{true};
        case Marker::False: return MsgVal{false};
        case Marker::U8: case Marker::U16: case Marker::U32: case Marker::U64: {
            TAVIK_TRY(std::uint64_t v, read_bytes(r, w));
            return MsgVal{v};
        }
        case Marker::I8: case Marker::I16: case Marker::I32: case Marker::I64: {
            TAVIK_TRY(std::uint64_t v, read_bytes(r, w));
            return MsgVal{sign_extend(v, w)};
        }
        case Marker::F32: {
            // read_bytes has already put the bytes in native order, so the bits can be taken as
            // the float directly.
            TAVIK_TRY(std::uint64_t v, read_bytes(r, 4));
            return MsgVal{std::bit_cast<float>(std::uint32_t(v))};
        }
        case Marker::F64: {
            TAVIK_TRY(std::uint64_t v, read_bytes(r, 8));
            return MsgVal{std::bit_cast<double>(v)};
        }
        case Marker::FixStr: {
            // The low five bits of the marker are the length: 0xA5 announces 5 bytes.
            TAVIK_TRY(std::string s, read_string(r, m.byte & 0x1F));
            return MsgVal{std::move(s)};
        }
        case Marker::Str8: case Marker::Str16: case Marker::Str32: {
            TAVIK_TRY(std::uint64_t len, read_bytes(r, w));
            TAVIK_TRY(std::string s, read_string(r, len));
            return MsgVal{std::move(s)};
        }
        case Marker::Bin8: case Marker::Bin16: case Marker::Bin32: {
            TAVIK_TRY(std::uint64_t len, read_bytes(r, w));
            TAVIK_TRY(MsgBin b, read_bin(r, len));
            return MsgVal{std::move(b)};
        }
        case Marker::FixArray: case Marker::Array16: case Marker::Array32: {
            if (depth >= max_read_depth) return std::unexpected(too_deep());
            std::uint64_t count = m.byte & 0x0F;
            // The short form keeps its count in the low four bits, so 0x93 has 3 elements. In the
            // long forms those bits belong to the marker, and the count read here replaces them.
            if (w) { TAVIK_TRY(count, read_bytes(r, w)); }
            TAVIK_TRY(MsgArray a, read_array_at(r, count, depth + 1));
            return MsgVal{std::move(a)};
        }
        case Marker::FixMap: case Marker::Map16: case Marker::Map32: {
            if (depth >= max_read_depth) return std::unexpected(too_deep());
            std::uint64_t count = m.byte & 0x0F;
            if (w) { TAVIK_TRY(count, read_bytes(r, w)); }
            TAVIK_TRY(MsgMap mp, read_map_at(r, count, depth + 1));
            return MsgVal{std::move(mp)};
        }
        default: return std::unexpected(unsupported(m));
    }
}

// The count of a container header whose marker is already read.
std::expected<std::uint32_t, AdapterError> container_count(Reader& r, MarkerByte m) {
    const std::size_t w = follow_width(m.marker);
    // Valid only for array and map markers; the callers check the kind first. Their count field
    // has at most 4 bytes, so the cast below loses nothing.
    if (!w) return std::uint32_t(m.byte & 0x0F);
    TAVIK_TRY(std::uint64_t n, read_bytes(r, w));
    return std::uint32_t(n);
}

}  // namespace

// Returns null for anything that is not a map, so a lookup on a value of the wrong shape looks
// like a missing key. The pointer leads into this value's own storage and is valid only while the
// map is unchanged.
const MsgVal* MsgVal::get(std::string_view key) const {
    const MsgMap* m = as_map();
    if (!m) return nullptr;
    for (const MsgPair& p : *m) {
        const std::string* k = p.key.as_str();
        if (k && *k == key) return &p.value;
    }
    return nullptr;
}

// Compares the stored alternative as well as its content, so a UInt 5 and an Int 5 are different.
// Maps are equal only with their pairs in the same order.
bool operator==(const MsgVal& a, const MsgVal& b) { return a.v == b.v; }

std::expected<void, AdapterError> DecodeBudget::check(std::uint64_t n) const {
    // Comparing with the room left, rather than adding to `used`, keeps a huge `n` from
    // overflowing. With 10 units left, 10 passes and 11 fails. The min keeps the subtraction from
    // wrapping if `used` is ever past the cap.
    if (n > document_cap - std::min(used, document_cap))
        return std::unexpected(
            AdapterError::invalid_format(fmt("document decodes to more than {} values", document_cap)));
    return {};
}

std::expected<void, AdapterError> DecodeBudget::charge(std::uint64_t n) {
    // A refused charge leaves `used` as it was.
    TAVIK_TRY_VOID(check(n));
    used += n;
    return {};
}

// The tests go through the ranges in rising order, each relying on the ones before it. 0xE0 and
// above is taken out before the table, which leaves 0xC0 to 0xDF for it.
MarkerByte classify_marker(std::uint8_t b) {
    Marker k;
    if (b <= 0x7F) k = Marker::FixPos;
    else if (b <= 0x8F) k = Marker::FixMap;
    else if (b <= 0x9F) k = Marker::FixArray;
    else if (b <= 0xBF) k = Marker::FixStr;
    else if (b >= 0xE0) k = Marker::FixNeg;
    else {
        // Position carries the meaning: entry i belongs to byte 0xC0 + i, so 0xCA is entry 10,
        // F32. Entries must not be reordered.
        static constexpr Marker table[0x20] = {
            Marker::Null,    Marker::Reserved, Marker::False,   Marker::True,    Marker::Bin8,    Marker::Bin16,
            Marker::Bin32,   Marker::Ext8,     Marker::Ext16,   Marker::Ext32,   Marker::F32,     Marker::F64,
            Marker::U8,      Marker::U16,      Marker::U32,     Marker::U64,     Marker::I8,      Marker::I16,
            Marker::I32,     Marker::I64,      Marker::FixExt1, Marker::FixExt2, Marker::FixExt4, Marker::FixExt8,
            Marker::FixExt16, Marker::Str8,    Marker::Str16,   Marker::Str32,   Marker::Array16, Marker::Array32,
            Marker::Map16,   Marker::Map32,
        };
        k = table[b - 0xC0];
    }
    return {k, b};
}

std::string marker_name(MarkerByte m) {
    // Indexed by the Marker enumerator, so the names have to stay in the order of the enum.
    static constexpr std::string_view names[] = {
        "FixPos", "FixNeg", "Null", "True", "False", "U8", "U16", "U32", "U64", "I8", "I16", "I32", "I64",
        "F32", "F64", "FixStr", "Str8", "Str16", "Str32", "Bin8", "Bin16", "Bin32", "FixArray", "Array16",
        "Array32", "FixMap", "Map16", "Map32", "FixExt1", "FixExt2", "FixExt4", "FixExt8", "FixExt16", "Ext8",
        "Ext16", "Ext32", "Reserved",
    };
    const std::string_view name = names[std::size_t(m.marker)];
    switch (m.marker) {
        case Marker::FixPos: return fmt("{}({})", name, int(m.byte));
        // The byte is read as signed, so 0xFF shows as -1 rather than 255.
        case Marker::FixNeg: return fmt("{}({})", name, int(std::int8_t(m.byte)));
        case Marker::FixStr: return fmt("{}({})", name, int(m.byte & 0x1F));
        case Marker::FixArray: case Marker::FixMap: return fmt("{}({})", name, int(m.byte & 0x0F));
        default: return std::string(name);
    }
}

// The byte is consumed before the caller knows whether its kind fits, so a caller that refuses the
// marker leaves the reader just after it.
std::expected<MarkerByte, AdapterError> read_marker(Reader& r) {
    if (r.pos >= r.input.size())
        return std::unexpected(AdapterError::invalid_format(fmt("msgpack marker: {}", short_read)));
    return classify_marker(std::uint8_t(r.input[r.pos++]));
}

// Builds the number from the high byte down: 01 2C gives 1 * 256 + 44 = 300. `n` must not exceed
// 8, or the leading bytes would be shifted out.
std::expected<std::uint64_t, AdapterError> read_bytes(Reader& r, std::size_t n) {
    if (r.remaining() < n) {
        // Too little input uses up what is left, so later reads fail as well instead of starting
        // in the middle of a value.
        r.pos = r.input.size();
        return std::unexpected(AdapterError::invalid_format(fmt("msgpack read {} bytes: {}", n, short_read)));
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | std::uint8_t(r.input[r.pos + i]);
    r.pos += n;
    return v;
}

std::expected<std::string, AdapterError> read_string(Reader& r, std::uint64_t len) {
    // Compared in 64 bits before the length is narrowed, so the casts below cannot cut it.
    if (r.remaining() < len) {
        r.pos = r.input.size();
        return std::unexpected(AdapterError::invalid_format(fmt("msgpack string read: {}", short_read)));
    }
    const std::string_view s = r.input.substr(r.pos, std::size_t(len));
    // Moves on before the text is checked, so after a UTF-8 error the reader stands behind the
    // string.
    r.pos += std::size_t(len);
    if (auto ok = utf8::validate(s); !ok)
        return std::unexpected(AdapterError::invalid_format(fmt("msgpack string utf8: {}", ok.error().display())));
    return std::string(s);
}

// Copies the bytes out of the input without checking their content, so the result does not depend
// on the caller's buffer.
std::expected<MsgBin, AdapterError> read_bin(Reader& r, std::uint64_t len) {
    if (r.remaining() < len) {
        r.pos = r.input.size();
        return std::unexpected(AdapterError::invalid_format(fmt("msgpack bin read: {}", short_read)));
    }
    MsgBin b;
    const auto* p = reinterpret_cast<const std::uint8_t*>(r.input.data() + r.pos);
    b.bytes.assign(p, p + len);
    r.pos += std::size_t(len);
    return b;
}

// Starts the elements at depth 1, as if read_value had read the header itself, so both ways in
// allow the same nesting.
std::expected<MsgArray, AdapterError> read_array(Reader& r, std::uint64_t count) {
    return read_array_at(r, count, 1);
}

std::expected<MsgMap, AdapterError> read_map(Reader& r, std::uint64_t count) { return read_map_at(r, count, 1); }

std::expected<MsgVal, AdapterError> read_value(Reader& r) { return read_value_at(r, 0); }

// Reads only the header, leaving the position at the first key. The count comes back as written in
// the input, and nothing is charged to the budget.
std::expected<std::uint32_t, AdapterError> read_map_len(Reader& r) {
    TAVIK_TRY(MarkerByte m, read_marker(r));
    switch (m.marker) {
        case Marker::FixMap: case Marker::Map16: case Marker::Map32: return container_count(r, m);
        default: return std::unexpected(expected_kind("map", m));
    }
}

std::expected<std::uint32_t, AdapterError> read_array_len(Reader& r) {
    TAVIK_TRY(MarkerByte m, read_marker(r));
    switch (m.marker) {
        case Marker::FixArray: case Marker::Array16: case Marker::Array32: return container_count(r, m);
        default: return std::unexpected(expected_kind("array", m));
    }
}

// Takes a string without building a MsgVal, so the budget is not charged. Its UTF-8 is still
// checked by read_string.
std::expected<std::string, AdapterError> read_str(Reader& r) {
    TAVIK_TRY(MarkerByte m, read_marker(r));
    std::uint64_t len;
    switch (m.marker) {
        case Marker::FixStr: len = m.byte & 0x1F; break;
        case Marker::Str8: case Marker::Str16: case Marker::Str32: {
            TAVIK_TRY(len, read_bytes(r, follow_width(m.marker)));
            break;
        }
        default: return std::unexpected(expected_kind("string", m));
    }
    return read_string(r, len);
}

std::expected<void, AdapterError> skip_bytes(Reader& r, std::uint64_t n) {
    // Unlike the reads above, a failure here leaves the position where it was.
    if (r.remaining() < n) return std::unexpected(AdapterError::invalid_format("msgpack skip past end of input"));
    r.pos += std::size_t(n);
    return {};
}

std::expected<void, AdapterError> skip_n(Reader& r, std::uint64_t count) {
    // Items still to step over; each takes at least one byte, so this ends
    // within the input however large a forged count is.
    std::uint64_t pending = count;
    // Containers only add their items to the counter, so nesting costs no stack. For the bytes 92
    // 01 91 02 and a count of 1, the counter stands at 2, 1, 1 and 0 after each byte.
    while (pending > 0) {
        --pending;
        util::poll(8);
        TAVIK_TRY(MarkerByte m, read_marker(r));
        const std::size_t w = follow_width(m.marker);
        switch (m.marker) {
            case Marker::FixPos: case Marker::FixNeg: case Marker::Null: case Marker::True: case Marker::False:
                break;
            case Marker::U8: case Marker::U16: case Marker::U32: case Marker::U64:
            case Marker::I8: case Marker::I16: case Marker::I32: case Marker::I64:
            case Marker::F32: case Marker::F64:
                TAVIK_TRY_VOID(skip_bytes(r, w));
                break;
            case Marker::FixStr:
                // Skipped text is stepped over by length alone, so invalid UTF-8 in it goes
                // unreported.
                TAVIK_TRY_VOID(skip_bytes(r, m.byte & 0x1F));
                break;
            case Marker::Str8: case Marker::Str16: case Marker::Str32:
            case Marker::Bin8: case Marker::Bin16: case Marker::Bin32: {
                TAVIK_TRY(std::uint64_t len, read_bytes(r, w));
                TAVIK_TRY_VOID(skip_bytes(r, len));
                break;
            }
            case Marker::FixArray: case Marker::Array16: case Marker::Array32: {
                TAVIK_TRY(std::uint32_t n, container_count(r, m));
                pending += n;
                break;
            }
            case Marker::FixMap: case Marker::Map16: case Marker::Map32: {
                TAVIK_TRY(std::uint32_t n, container_count(r, m));
                // Keys and values are separate items. The count is widened first, because doubling
                // 0x80000000 in 32 bits would give 0 and leave the map's content unskipped.
                pending += 2 * std::uint64_t(n);
                break;
            }
            default: return std::unexpected(unsupported(m));
        }
    }
    return {};
}

std::expected<void, AdapterError> skip_value(Reader& r) { return skip_n(r, 1); }

}  // namespace tavik::adapters::bcif::codec
