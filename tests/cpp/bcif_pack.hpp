// Test-side MessagePack and BinaryCIF packing: raw bytes for reader tests,
// MsgVal trees for column tests, and whole documents for reader tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters/bcif/codec.hpp"

namespace bcif_test {

using tavik::adapters::bcif::codec::MsgArray;
using tavik::adapters::bcif::codec::MsgBin;
using tavik::adapters::bcif::codec::MsgMap;
using tavik::adapters::bcif::codec::MsgPair;
using tavik::adapters::bcif::codec::MsgVal;

// Taking ints lets a test write 0xC0 without a cast. Each value is cut to its low eight bits, and
// zero bytes are kept because the string carries its own length.
inline std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(char(std::uint8_t(v)));
    return s;
}

// ------------------------------------------------------------ MsgVal trees

inline MsgVal I(std::int64_t v) { return MsgVal{v}; }
inline MsgVal U(std::uint64_t v) { return MsgVal{v}; }
inline MsgVal F(double v) { return MsgVal{v}; }
inline MsgVal S(std::string v) { return MsgVal{std::move(v)}; }
inline MsgVal B(const std::vector<std::uint8_t>& b) { return MsgVal{MsgBin{b}}; }
inline MsgVal Bs(std::string_view b) { return MsgVal{MsgBin{std::vector<std::uint8_t>(b.begin(), b.end())}}; }
inline MsgVal Nil() { return MsgVal{}; }
inline MsgVal A(std::vector<MsgVal> items) { return MsgVal{MsgArray(std::move(items))}; }
// Pairs go into the map in the given order and duplicates are kept, so a test can build maps with
// repeated or oddly ordered keys.
inline MsgVal M(std::vector<std::pair<std::string, MsgVal>> items) {
    MsgMap m;
    for (auto& [k, v] : items) m.push_back(MsgPair{S(k), std::move(v)});
    return MsgVal{std::move(m)};
}

// Copies each value's in-memory bytes, so the result is little-endian because the host is. On such
// a host le<std::int16_t>({1, 258}) gives 01 00 02 01.
template <class T>
std::vector<std::uint8_t> le(std::initializer_list<T> vals) {
    std::vector<std::uint8_t> out;
    for (T v : vals) {
        std::uint8_t buf[sizeof(T)];
        std::memcpy(buf, &v, sizeof(T));
        out.insert(out.end(), buf, buf + sizeof(T));
    }
    return out;
}
template <class T>
std::vector<std::uint8_t> le_vec(const std::vector<T>& vals) {
    std::vector<std::uint8_t> out(vals.size() * sizeof(T));
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!vals.empty()) std::memcpy(out.data(), vals.data(), out.size());
    return out;
}

// These builders only describe an encoding step and transform nothing. The caller has to supply
// data that is already delta-coded, run-length coded or packed to match the description.
inline MsgVal byte_array(int type) { return M({{"kind", S("ByteArray")}, {"type", I(type)}}); }
inline MsgVal delta(std::int64_t origin) { return M({{"kind", S("Delta")}, {"origin", I(origin)}, {"srcType", I(3)}}); }
// srcSize is the number of values after expansion, not the number of stored run pairs.
inline MsgVal run_length(std::int64_t src) { return M({{"kind", S("RunLength")}, {"srcSize", I(src)}, {"srcType", I(3)}}); }
inline MsgVal fixed_point(double factor) { return M({{"kind", S("FixedPoint")}, {"factor", F(factor)}, {"srcType", I(33)}}); }
inline MsgVal integer_packing(int byte_count, std::int64_t src, bool is_unsigned) {
    return M({{"kind", S("IntegerPacking")}, {"byteCount", I(byte_count)}, {"srcSize", I(src)},
              {"isUnsigned", MsgVal{is_unsigned}}});
}

// {"data": bin, "encoding": [...]}
inline MsgVal encoded(std::vector<std::uint8_t> data, std::vector<MsgVal> encs) {
    // List the steps in the order an encoder applies them, with the byte-level step last; a reader
    // undoes them from the back.
    return M({{"data", B(data)}, {"encoding", A(std::move(encs))}});
}
// The type code has to agree with the element width that le_vec copies: 3 goes with 32-bit ints
// here, and 33 with doubles in float_col.
inline MsgVal int_col(const std::vector<std::int32_t>& v) { return encoded(le_vec(v), {byte_array(3)}); }
inline MsgVal float_col(const std::vector<double>& v) { return encoded(le_vec(v), {byte_array(33)}); }
// Strings as a table of the distinct texts in first-appearance order.
inline MsgVal string_col(const std::vector<std::string>& rows) {
    // Rows A, B, A give the table A, B, the indices 0, 1, 0, the text "AB" and the offsets 0, 1,
    // 2.
    std::vector<std::string> table;
    std::vector<std::int32_t> idx;
    for (const auto& r : rows) {
        std::size_t k = 0;
        while (k < table.size() && table[k] != r) ++k;
        if (k == table.size()) table.push_back(r);
        idx.push_back(std::int32_t(k));
    }
    std::string text;
    // The leading zero makes string k the span from offs[k] to offs[k + 1], so there is one more
    // offset than there are strings. With no rows the list is just 0.
    std::vector<std::int32_t> offs{0};
    for (const auto& t : table) {
        text += t;
        offs.push_back(std::int32_t(text.size()));
    }
    // The column's own data holds the row indices, which dataEncoding describes. The offsets
    // travel inside the encoding entry with a separate description.
    MsgVal sa = M({{"kind", S("StringArray")}, {"dataEncoding", A({byte_array(3)})}, {"stringData", S(text)},
                   {"offsetEncoding", A({byte_array(3)})}, {"offsets", B(le_vec(offs))}});
    return encoded(le_vec(idx), {std::move(sa)});
}

// ------------------------------------------------------------ MessagePack bytes

struct Pack {
    // value only ever appends, so repeated calls on one Pack put their values back to back.
    std::string out;

    // Writes the low n bytes of v, highest first: be(0x0102, 4) gives 00 00 01 02.
    void be(std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) out.push_back(char(std::uint8_t(v >> (8 * i))));
    }
    // Recurses into arrays and maps. Strings, binaries and containers get the 32-bit length form
    // whatever their size, so an array of one item starts DD 00 00 00 01. The output is valid but
    // not the shortest.
    void value(const MsgVal& v) {
        using tavik::adapters::bcif::codec::MsgKind;
        switch (v.kind()) {
            case MsgKind::Nil: out.push_back(char(0xC0)); break;
            case MsgKind::Bool: out.push_back(char(std::get<bool>(v.v) ? 0xC3 : 0xC2)); break;
            case MsgKind::Int: {
                std::int64_t x = std::get<std::int64_t>(v.v);
                // Small values are their own marker byte: -1 is FF and -32 is E0. From -33 down
                // and from 128 up, the full eight-byte form is used.
                if (x >= -32 && x < 0) out.push_back(char(std::int8_t(x)));
                else if (x >= 0 && x < 128) out.push_back(char(x));
                else { out.push_back(char(0xD3)); be(std::uint64_t(x), 8); }
                break;
            }
            case MsgKind::UInt: {
                std::uint64_t x = std::get<std::uint64_t>(v.v);
                if (x < 128) out.push_back(char(x));
                else { out.push_back(char(0xCF)); be(x, 8); }
                break;
            }
            case MsgKind::F32: {
                std::uint32_t b;
                float f = std::get<float>(v.v);
                // Copies the bit pattern instead of converting the number, so 1.0f is written as
                // CA 3F 80 00 00.
                std::memcpy(&b, &f, 4);
                out.push_back(char(0xCA));
                be(b, 4);
                break;
            }
            case MsgKind::F64: {
                std::uint64_t b;
                double f = std::get<double>(v.v);
                std::memcpy(&b, &f, 8);
                out.push_back(char(0xCB));
                be(b, 8);
                break;
            }
            case MsgKind::Str: {
                const auto& s = std::get<std::string>(v.v);
                out.push_back(char(0xDB));
                be(s.size(), 4);
                out += s;
                break;
            }
            case MsgKind::Bin: {
                const auto& b = std::get<MsgBin>(v.v).bytes;
                out.push_back(char(0xC6));
                be(b.size(), 4);
                out.append(b.begin(), b.end());
                break;
            }
            case MsgKind::Array: {
                const auto& a = std::get<MsgArray>(v.v);
                out.push_back(char(0xDD));
                be(a.size(), 4);
                for (const auto& e : a) value(e);
                break;
            }
            case MsgKind::Map: {
                const auto& m = std::get<MsgMap>(v.v);
                out.push_back(char(0xDF));
                // The count is of pairs, not of keys plus values. Keys go through value as well,
                // so they need not be strings.
                be(m.size(), 4);
                for (const auto& p : m) { value(p.key); value(p.value); }
                break;
            }
        }
    }
};

// Starts from a fresh Pack, so the result holds exactly one value.
inline std::string pack(const MsgVal& v) {
    Pack p;
    p.value(v);
    return p.out;
}

// ------------------------------------------------------------ BinaryCIF documents

inline MsgVal column(std::string name, MsgVal data, MsgVal mask = Nil()) {
    // Without a mask the key is still written, with Nil as its value.
    return M({{"name", S(std::move(name))}, {"data", std::move(data)}, {"mask", std::move(mask)}});
}
inline MsgVal category(std::string name, std::int64_t rows, std::vector<MsgVal> columns) {
    // rows is stored as given and not compared with the columns, so a test can state a count that
    // disagrees with them.
    return M({{"name", S(std::move(name))}, {"columns", A(std::move(columns))}, {"rowCount", I(rows)}});
}
inline MsgVal document(std::vector<MsgVal> categories) {
    // Wraps the categories in a single data block; an empty list still gives a well-formed
    // document with no categories.
    return M({{"version", S("0.3.0")}, {"encoder", S("test")},
              {"dataBlocks", A({M({{"header", S("TEST")}, {"categories", A(std::move(categories))}})})}});
}

}  // namespace bcif_test
