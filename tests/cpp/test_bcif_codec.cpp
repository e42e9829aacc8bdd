/*
 * Feeds hand-built MessagePack bytes and BinaryCIF columns to the decoder and checks values, read
 * positions and exact error texts. The first half works on a Reader: read_value builds a MsgVal
 * tree, skip_value only advances the position, and the header reads return a length or a short
 * string. The second half hands MsgVal columns to decode_column, which undoes the listed encodings
 * from last to first. Both halves draw on a DecodeBudget, held by the reader or passed in through
 * the column context. Error texts are compared whole, so rewording a message or reordering two
 * checks in the decoder shows up here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "adapters/bcif/codec.hpp"
#include "bcif_pack.hpp"

using namespace tavik::adapters::bcif::codec;
using namespace bcif_test;

namespace {

// Folds success and failure into one string, so a table of cases can expect "<ok>" beside real
// messages.
std::string read_error(std::string_view in) {
    Reader r(in);
    auto v = read_value(r);
    return v ? std::string("<ok>") : v.error().message;
}

std::string skip_error(std::string_view in) {
    Reader r(in);
    auto v = skip_value(r);
    return v ? std::string("<ok>") : v.error().message;
}

const std::string short_read = "failed to fill whole buffer";

}  // namespace

// ---------------------------------------------------------------- MessagePack

TEST(BcifMsgpack, ReadsScalarsAndContainers) {
    // Multi-byte numbers are big-endian: CD 01 00 is 256 and D1 FF FE is -2. The marker decides
    // signedness and float width, so CC FF stays the unsigned 255 while a bare FF is the signed
    // -1.
    struct Case { std::string in; MsgVal out; };
    const Case cases[] = {
        {bytes({0x93, 0x01, 0xFF, 0xC0}), A({U(1), I(-1), Nil()})},
        {bytes({0xCD, 0x01, 0x00}), U(256)},
        {bytes({0xD1, 0xFF, 0xFE}), I(-2)},
        {bytes({0xCA, 0x3F, 0x80, 0x00, 0x00}), MsgVal{1.0f}},
        {bytes({0xCB, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}), F(1.0)},
        {bytes({0xCC, 0xFF}), U(255)},
        {bytes({0xCE, 0xFF, 0xFF, 0xFF, 0xFF}), U(0xFFFFFFFFu)},
        {bytes({0xCF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), U(std::numeric_limits<std::uint64_t>::max())},
        {bytes({0xD0, 0x80}), I(-128)},
        {bytes({0xD2, 0x80, 0x00, 0x00, 0x00}), I(std::numeric_limits<std::int32_t>::min())},
        {bytes({0xD3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), I(-1)},
        {bytes({0xE0}), I(-32)},
        {bytes({0x7F}), U(127)},
        {bytes({0xC2}), MsgVal{false}},
        {bytes({0xC3}), MsgVal{true}},
        {bytes({0xA2, 0x68, 0x69}), S("hi")},
        {bytes({0xD9, 0x02, 0xC3, 0xA9}), S("\xC3\xA9")},
        {bytes({0xDA, 0x00, 0x01, 0x41}), S("A")},
        {bytes({0xC4, 0x02, 0x00, 0xFF}), Bs(bytes({0x00, 0xFF}))},
        {bytes({0xC5, 0x00, 0x00}), Bs("")},
        {bytes({0xDC, 0x00, 0x01, 0x90}), A({A({})})},
        {bytes({0xDE, 0x00, 0x01, 0xA1, 0x6B, 0xC0}), M({{"k", Nil()}})},
    };
    for (const auto& c : cases) {
        Reader r(c.in);
        auto v = read_value(r);
        ASSERT_TRUE(v) << v.error().message;
        EXPECT_EQ(*v, c.out);
        // The position must land exactly at the end; a reader that got the value right but the
        // length wrong would misread whatever follows in a container.
        EXPECT_EQ(r.pos, c.in.size());
    }
}

// The bytes spell a map with "a" as 1 and then "a" as 2. Both entries are kept, and get returns
// the 1. A missing key, or get on something that is not a map, gives a null pointer, so callers
// have to test the result.
TEST(BcifMsgpack, MapKeepsDuplicateKeysAndGetTakesTheFirst) {
    const std::string r_in = bytes({0x82, 0xA1, 0x61, 0x01, 0xA1, 0x61, 0x02});
    Reader r(r_in);
    auto v = read_value(r);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->as_map()->size(), 2u);
    ASSERT_NE(v->get("a"), nullptr);
    EXPECT_EQ(*v->get("a"), U(1));
    EXPECT_EQ(v->get("b"), nullptr);
    EXPECT_EQ(U(1).get("a"), nullptr);
    // A key of another kind is passed over, not compared as text.
    const std::string r2_in = bytes({0x82, 0x01, 0x05, 0xA1, 0x01, 0x06});
    // The map holds the integer key 1 with value 5, then the one-byte text key \x01 with value 6,
    // and the lookup by text must yield 6.
    Reader r2(r2_in);
    auto w = read_value(r2);
    ASSERT_TRUE(w);
    ASSERT_NE(w->get("\x01"), nullptr);
    EXPECT_EQ(*w->get("\x01"), U(6));
}

// The prefix of each message names the stage that failed: marker, fixed-width number, string
// payload or binary payload. UTF-8 errors give the index of the first bad byte and tell a sequence
// cut off by the end (E2 82) from one broken by a wrong byte (E2 41).
TEST(BcifMsgpack, ReadErrors) {
    struct Case { std::string in; std::string msg; };
    const Case cases[] = {
        {bytes({0xD4, 0x00, 0x00}), "Unsupported msgpack marker: FixExt1"},
        {bytes({0xD8}), "Unsupported msgpack marker: FixExt16"},
        {bytes({0xC1}), "Unsupported msgpack marker: Reserved"},
        {bytes({0xC7, 0x01, 0x00, 0x00}), "Unsupported msgpack marker: Ext8"},
        {bytes({0xC9}), "Unsupported msgpack marker: Ext32"},
        {bytes({0xDA, 0x00}), "msgpack read 2 bytes: " + short_read},
        {bytes({0xCF, 0x00}), "msgpack read 8 bytes: " + short_read},
        {bytes({0xA3, 0x61, 0x62}), "msgpack string read: " + short_read},
        {bytes({0xA1, 0xFF}), "msgpack string utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {bytes({0xA3, 0x61, 0xE2, 0x82}), "msgpack string utf8: incomplete utf-8 byte sequence from index 1"},
        {bytes({0xA3, 0x61, 0xE2, 0x41}), "msgpack string utf8: invalid utf-8 sequence of 1 bytes from index 1"},
        {bytes({0xC4, 0x05, 0x01}), "msgpack bin read: " + short_read},
        {"", "msgpack marker: " + short_read},
        {bytes({0x92, 0x01}), "msgpack marker: " + short_read},
        {bytes({0x81, 0x01}), "msgpack marker: " + short_read},
        // A forged count or length fails on the input it runs out of.
        {bytes({0xDD, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), "msgpack marker: " + short_read},
        {bytes({0xDB, 0xFF, 0xFF, 0xFF, 0xFF, 0x41}), "msgpack string read: " + short_read},
        {bytes({0xC6, 0xFF, 0xFF, 0xFF, 0xFF}), "msgpack bin read: " + short_read},
        // The first error of an element ends the container.
        {bytes({0x92, 0xC1, 0x01}), "Unsupported msgpack marker: Reserved"},
    };
    for (const auto& c : cases) EXPECT_EQ(read_error(c.in), c.msg);
}

// The header claims 4294967295 pairs, but only 95 one-byte values follow: 47 full pairs and a key
// without its value. Reserving room straight from the count would ask for billions of entries
// before the first was read. Reading and skipping both stop at the missing marker.
TEST(BcifMsgpack, ForgedMapCountReservesOnlyWhatTheInputHolds) {
    std::string in = bytes({0xDF, 0xFF, 0xFF, 0xFF, 0xFF});
    for (int i = 0; i < 95; ++i) in.push_back(char(0x01));
    EXPECT_EQ(read_error(in), "msgpack marker: " + short_read);
    EXPECT_EQ(skip_error(in), "msgpack marker: " + short_read);
}

TEST(BcifMsgpack, ReadNestingIsBoundedAndSkippingIsNot) {
    // Builds depth one-element arrays around a single nil, so the number of leading bytes is the
    // nesting level.
    auto nested = [](std::size_t depth) {
        std::string s(depth, char(0x91));
        s.push_back(char(0xC0));
        return s;
    };
    // The limit is inclusive: 128 levels pass and 129 fail.
    EXPECT_EQ(read_error(nested(128)), "<ok>");
    EXPECT_EQ(read_error(nested(129)), "msgpack nesting deeper than 128 levels");
    const std::string deep = nested(100000);
    EXPECT_EQ(read_error(deep), "msgpack nesting deeper than 128 levels");
    // Skipping builds no tree and has no depth limit; it must get through 100000 levels and stop
    // after the final nil, at byte 100001.
    Reader r(deep);
    ASSERT_TRUE(skip_value(r));
    EXPECT_EQ(r.pos, deep.size());
    // Maps count as levels too.
    std::string maps;
    // Each step is a one-pair map with a zero-length key whose value is the next map, giving 129
    // levels, one over the limit for reading.
    for (int i = 0; i < 129; ++i) maps += bytes({0x81, 0xA0});
    maps.push_back(char(0xC0));
    EXPECT_EQ(read_error(maps), "msgpack nesting deeper than 128 levels");
    EXPECT_EQ(skip_error(maps), "<ok>");
}

// A header read consumes only the header. DE 00 02 gives 2 and stops at byte 3 although no entries
// follow, so a returned length does not prove that the elements exist.
TEST(BcifMsgpack, HeaderReads) {
    {
        const std::string r_in = bytes({0xDE, 0x00, 0x02});
        Reader r(r_in);
        EXPECT_EQ(read_map_len(r).value(), 2u);
        EXPECT_EQ(r.pos, 3u);
    }
    {
        const std::string r_in = bytes({0xDF, 0x00, 0x01, 0x00, 0x00});
        Reader r(r_in);
        EXPECT_EQ(read_map_len(r).value(), 65536u);
    }
    {
        const std::string r_in = bytes({0x9F});
        Reader r(r_in);
        EXPECT_EQ(read_array_len(r).value(), 15u);
    }
    {
        // The largest count is returned as it stands; the bound has to come from whoever reads the
        // elements.
        const std::string r_in = bytes({0xDD, 0xFF, 0xFF, 0xFF, 0xFF});
        Reader r(r_in);
        EXPECT_EQ(read_array_len(r).value(), 0xFFFFFFFFu);
    }
    {
        // Marker, length byte and three characters make five bytes; the trailing 01 is left for
        // the next read.
        const std::string r_in = bytes({0xD9, 0x03, 0x61, 0x62, 0x63, 0x01});
        Reader r(r_in);
        EXPECT_EQ(read_str(r).value(), "abc");
        EXPECT_EQ(r.pos, 5u);
    }
    // The number picks the reader: 0 for map length, 1 for array length, 2 for string. A marker of
    // the wrong kind is reported by its name, including the small value packed into it.
    struct Case { int which; std::string in; std::string msg; };
    const Case cases[] = {
        {0, bytes({0x91}), "msgpack: expected map, found FixArray(1)"},
        {0, bytes({0xC0}), "msgpack: expected map, found Null"},
        {0, bytes({0xDE, 0x00}), "msgpack read 2 bytes: " + short_read},
        {1, bytes({0x80}), "msgpack: expected array, found FixMap(0)"},
        {1, bytes({0xFF}), "msgpack: expected array, found FixNeg(-1)"},
        {1, bytes({0xA0}), "msgpack: expected array, found FixStr(0)"},
        {2, bytes({0x05}), "msgpack: expected string, found FixPos(5)"},
        {2, bytes({0xC4, 0x00}), "msgpack: expected string, found Bin8"},
        {2, bytes({0xA1, 0xC3}), "msgpack string utf8: incomplete utf-8 byte sequence from index 0"},
        {2, "", "msgpack marker: " + short_read},
    };
    for (const auto& c : cases) {
        Reader r(c.in);
        // The readers return different result types, so each branch reduces its own to text before
        // the shared comparison.
        std::string got;
        if (c.which == 0) { auto v = read_map_len(r); got = v ? "<ok>" : v.error().message; }
        if (c.which == 1) { auto v = read_array_len(r); got = v ? "<ok>" : v.error().message; }
        if (c.which == 2) { auto v = read_str(r); got = v ? "<ok>" : v.error().message; }
        EXPECT_EQ(got, c.msg);
    }
}

// Markers that pack a value into their low bits show it in the name: 0x8F is a map of 15, 0xBF a
// string of 31 and 0xE0 the number -32. These names are part of the reader's error texts, so a
// change here alters those messages too.
TEST(BcifMsgpack, MarkerNames) {
    struct Case { int byte; std::string_view name; };
    const Case cases[] = {
        {0x05, "FixPos(5)"}, {0x00, "FixPos(0)"}, {0xFF, "FixNeg(-1)"}, {0xE0, "FixNeg(-32)"},
        {0x91, "FixArray(1)"}, {0x8F, "FixMap(15)"}, {0xBF, "FixStr(31)"}, {0xC0, "Null"},
        {0xC1, "Reserved"}, {0xC2, "False"}, {0xC3, "True"}, {0xC4, "Bin8"}, {0xC5, "Bin16"},
        {0xC6, "Bin32"}, {0xC7, "Ext8"}, {0xC8, "Ext16"}, {0xC9, "Ext32"}, {0xCA, "F32"}, {0xCB, "F64"},
        {0xCC, "U8"}, {0xCD, "U16"}, {0xCE, "U32"}, {0xCF, "U64"}, {0xD0, "I8"}, {0xD1, "I16"},
        {0xD2, "I32"}, {0xD3, "I64"}, {0xD4, "FixExt1"}, {0xD5, "FixExt2"}, {0xD6, "FixExt4"},
        {0xD7, "FixExt8"}, {0xD8, "FixExt16"}, {0xD9, "Str8"}, {0xDA, "Str16"}, {0xDB, "Str32"},
        {0xDC, "Array16"}, {0xDD, "Array32"}, {0xDE, "Map16"}, {0xDF, "Map32"},
    };
    for (const auto& c : cases) EXPECT_EQ(marker_name(classify_marker(std::uint8_t(c.byte))), c.name);
}

// Two kinds of short input are told apart: a length field that is itself cut off gives the read
// error, while a complete length that reaches beyond the input gives "skip past end". In the last
// case a nil serves as a map key, since skipping accepts a value of any supported kind there.
TEST(BcifMsgpack, SkipValue) {
    struct Case { std::string in; std::string msg; };
    const Case cases[] = {
        {bytes({0xDB, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03}), "msgpack skip past end of input"},
        {bytes({0x92, 0x01}), "msgpack marker: " + short_read},
        {bytes({0xD4, 0x00, 0x00}), "Unsupported msgpack marker: FixExt1"},
        {bytes({0xCB, 0x00}), "msgpack skip past end of input"},
        {bytes({0xDA, 0x00}), "msgpack read 2 bytes: " + short_read},
        {"", "msgpack marker: " + short_read},
        // Skipping checks nothing inside strings.
        {bytes({0xA1, 0xFF}), "<ok>"},
        {bytes({0x82, 0xA1, 0x61, 0x93, 0x01, 0x02, 0xC4, 0x01, 0x00, 0xC0, 0xCB, 0, 0, 0, 0, 0, 0, 0, 0}), "<ok>"},
    };
    for (const auto& c : cases) EXPECT_EQ(skip_error(c.in), c.msg);

    // The position after a skip is right after the value; a failed skip_bytes stays put.
    const std::string r_in = bytes({0x92, 0xA2, 0x61, 0x62, 0xCD, 0x01, 0x02, 0x07});
    // The array takes seven bytes: its marker, three for "ab" and three for the number 258. The
    // final 07 must stay unread.
    Reader r(r_in);
    ASSERT_TRUE(skip_value(r));
    EXPECT_EQ(r.pos, 7u);
    const std::string s_in = bytes({0x01, 0x02});
    Reader s(s_in);
    // Asks for three bytes where two are left; the position stays at 0 instead of moving to the
    // end.
    EXPECT_FALSE(skip_bytes(s, 3));
    EXPECT_EQ(s.pos, 0u);
}

// An array of two numbers is three nodes, and each costs at least one unit, so the two units left
// under the cap cannot hold it.
TEST(BcifMsgpack, TreeReadsDrawOnTheDocumentBudget) {
    const std::string r_in = bytes({0x92, 0x01, 0x02});
    Reader r(r_in);
    r.budget.used = DecodeBudget::document_cap - 2;
    auto v = read_value(r);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message, "document decodes to more than 134217728 values");
    EXPECT_EQ(v.error().kind, tavik::AdapterError::Kind::InvalidFormat);

    // Each kept node weighs its size in 8-byte values, so a tree of small
    // nodes cannot hold more memory than a decoded column of the same budget.
    const std::string one_in = bytes({0x01});
    Reader one(one_in);
    ASSERT_TRUE(read_value(one));
    // The charge is the node size rounded up to whole 8-byte units: a 20-byte node, for example,
    // would cost (20 + 7) / 8 = 3 units, or 24 bytes.
    EXPECT_EQ(one.budget.used * 8, (sizeof(MsgVal) + 7) / 8 * 8);
}

// ---------------------------------------------------------------- columns

namespace {

struct Decoded {
    DecodeBudget budget;
    std::expected<ColData, tavik::AdapterError> result;
};

// Every call starts with a fresh budget, so no case can use up the allowance of another. The name
// "col" turns up in the expected messages about the per-column cap.
std::expected<ColData, tavik::AdapterError> decode(const MsgVal& enc) {
    DecodeBudget b;
    return decode_column(enc, ColumnContext{"col", b});
}

std::string decode_error(const MsgVal& enc) {
    auto r = decode(enc);
    return r ? std::string("<ok>") : r.error().message;
}

// Uses EXPECT checks because gtest's ASSERT macros return without a value and only compile in void
// functions. On failure it hands back an empty vector, but the failed EXPECT is already recorded,
// so a case that expects an empty result cannot pass by accident.
ColData::Ints ints(const MsgVal& enc) {
    auto r = decode(enc);
    EXPECT_TRUE(r) << r.error().message;
    if (!r) return {};
    auto* p = std::get_if<ColData::Ints>(&r->v);
    EXPECT_NE(p, nullptr);
    return p ? *p : ColData::Ints{};
}

// Also pins the result kind: a column that decodes to integers fails here even if the numbers
// would match.
ColData::Floats floats(const MsgVal& enc) {
    auto r = decode(enc);
    EXPECT_TRUE(r) << r.error().message;
    if (!r) return {};
    auto* p = std::get_if<ColData::Floats>(&r->v);
    EXPECT_NE(p, nullptr);
    return p ? *p : ColData::Floats{};
}

// The byte step is appended at the end of the list because encodings are undone from the last to
// the first. The raw little-endian values therefore become 32-bit integers before the steps under
// test see them.
MsgVal ints_then(const std::vector<std::int32_t>& raw, std::vector<MsgVal> encs) {
    encs.push_back(byte_array(3));
    return encoded(le_vec(raw), std::move(encs));
}

}  // namespace

// The expected values show what each type number selects: 1 to 3 are signed integers of 1, 2 and 4
// bytes, 4 to 6 the unsigned ones, 32 a float and 33 a double. Integers of every width end up as
// 32-bit signed values.
TEST(BcifColumns, ByteArrayTypes) {
    EXPECT_EQ(ints(encoded(le<std::int8_t>({-1, 5}), {byte_array(1)})), (ColData::Ints{-1, 5}));
    EXPECT_EQ(ints(encoded(le<std::int16_t>({-300, 7}), {byte_array(2)})), (ColData::Ints{-300, 7}));
    EXPECT_EQ(ints(encoded(le<std::int32_t>({-70000, 9}), {byte_array(3)})), (ColData::Ints{-70000, 9}));
    EXPECT_EQ(ints(encoded(le<std::uint8_t>({255, 1}), {byte_array(4)})), (ColData::Ints{255, 1}));
    EXPECT_EQ(ints(encoded(le<std::uint16_t>({65535}), {byte_array(5)})), (ColData::Ints{65535}));
    EXPECT_EQ(ints(encoded({}, {byte_array(6)})), ColData::Ints{});
    // The largest unsigned 32-bit value has no room in a signed one and comes out as -1, with the
    // same bits.
    EXPECT_EQ(ints(encoded({0xFF, 0xFF, 0xFF, 0xFF}, {byte_array(6)})), (ColData::Ints{-1}));
    // The float is widened, not reparsed, so the expected value is double(0.1f) and not 0.1.
    EXPECT_EQ(floats(encoded(le<float>({0.1f, -2.5f}), {byte_array(32)})), (ColData::Floats{double(0.1f), -2.5}));
    EXPECT_EQ(floats(encoded(le<double>({0.1, 1e300}), {byte_array(33)})), (ColData::Floats{0.1, 1e300}));
    // Whole elements only; the type's low 8 bits choose.
    EXPECT_EQ(ints(encoded({1, 0, 0, 0, 2, 0, 0, 0, 9}, {byte_array(3)})), (ColData::Ints{1, 2}));
    // 257 is 256 + 1 and selects the signed byte; 263 further down is 256 + 7, and its message
    // reports the reduced 7.
    EXPECT_EQ(ints(encoded({0xFF}, {byte_array(257)})), (ColData::Ints{-1}));
    EXPECT_EQ(decode_error(encoded({1}, {byte_array(7)})), "Unknown ByteArray type: 7");
    EXPECT_EQ(decode_error(encoded({1}, {byte_array(263)})), "Unknown ByteArray type: 7");
    EXPECT_EQ(decode_error(encoded({1}, {M({{"kind", S("ByteArray")}})})), "ByteArray missing 'type'");
    EXPECT_EQ(decode_error(encoded({1}, {M({{"kind", S("ByteArray")}, {"type", S("3")}})})),
              "ByteArray missing 'type'");
    // Only the first "type" entry counts, even when it is of the wrong kind.
    EXPECT_EQ(decode_error(encoded({1}, {M({{"kind", S("ByteArray")}, {"type", F(1)}, {"type", I(1)}})})),
              "ByteArray missing 'type'");
}

TEST(BcifColumns, DeltaRunLengthFixedPointIntervalQuantization) {
    // Delta is a running sum that starts at the origin: 10 + 1 = 11, + 2 = 13, + 3 = 16.
    EXPECT_EQ(ints(ints_then({1, 2, 3}, {delta(10)})), (ColData::Ints{11, 13, 16}));
    // An origin given as text is not parsed but counts as 0, which leaves the plain running sum 1,
    // 3, 6.
    EXPECT_EQ(ints(ints_then({1, 2, 3}, {M({{"kind", S("Delta")}, {"origin", S("10")}})})), (ColData::Ints{1, 3, 6}));
    EXPECT_EQ(ints(ints_then({}, {delta(10)})), ColData::Ints{});
    // Sums wrap around in 32 bits; the origin keeps its low 32 bits.
    EXPECT_EQ(ints(ints_then({2147483647, 1}, {delta(0)})), (ColData::Ints{2147483647, -2147483647 - 1}));
    // The low 32 bits of this origin are 5, and 5 + 1 gives 6.
    EXPECT_EQ(ints(ints_then({1}, {delta(0x100000005LL)})), (ColData::Ints{6}));

    // The input is read as pairs of value and count: 7 three times, then 9 zero times, which adds
    // nothing.
    EXPECT_EQ(ints(ints_then({7, 3, 9, 0}, {run_length(3)})), (ColData::Ints{7, 7, 7}));
    // A negative srcSize, like a missing one below, switches off the comparison with the sum of
    // counts.
    EXPECT_EQ(ints(ints_then({7, 3, 9, 0}, {run_length(-5)})), (ColData::Ints{7, 7, 7}));
    EXPECT_EQ(ints(ints_then({4, 2}, {M({{"kind", S("RunLength")}})})), (ColData::Ints{4, 4}));

    const auto fp = floats(ints_then({123}, {fixed_point(100)}));
    ASSERT_EQ(fp.size(), 1u);
    // Decoding multiplies by the reciprocal of the factor. Dividing 123 by 100 can round
    // differently in the last bit, and this comparison is exact.
    EXPECT_EQ(fp[0], 123.0 * (1.0 / 100.0));
    // A zero factor is no error: its reciprocal is infinite, so 1 becomes infinity and 0 times
    // infinity becomes NaN.
    const auto fz = floats(ints_then({1, 0}, {fixed_point(0)}));
    ASSERT_EQ(fz.size(), 2u);
    EXPECT_TRUE(std::isinf(fz[0]));
    EXPECT_TRUE(std::isnan(fz[1]));

    // The step is (max - min) / (numSteps - 1) = 10 / 10 = 1, so index 3 maps to 3.0. Integer and
    // float parameters may be mixed.
    const auto iq = floats(ints_then({3}, {M({{"kind", S("IntervalQuantization")}, {"min", I(0)}, {"max", F(10)},
                                              {"numSteps", I(11)}})}));
    EXPECT_EQ(iq, (ColData::Floats{3.0}));
    const auto iq2 = floats(ints_then({1}, {M({{"kind", S("IntervalQuantization")}, {"min", MsgVal{0.5f}},
                                               {"max", U(3)}, {"numSteps", I(6)}})}));
    // The step is 2.5 / 5 = 0.5 and the result 1 * 0.5 + 0.5 = 1.0. The expected value uses fma,
    // which rounds once, instead of a separate multiply and add.
    EXPECT_EQ(iq2, (ColData::Floats{std::fma(1.0, (3.0 - 0.5) / 5.0, 0.5)}));
}

// A value equal to the limit of its width means "add the next one too". For signed bytes, 127 and
// 5 join to 132, and -128 and -2 to -130. The arguments of integer_packing are byte count, srcSize
// and the unsigned flag.
TEST(BcifColumns, IntegerPacking) {
    EXPECT_EQ(ints(ints_then({127, 5, -128, -2}, {integer_packing(1, 2, false)})), (ColData::Ints{132, -130}));
    EXPECT_EQ(ints(ints_then({127, 127}, {integer_packing(1, 1, false)})), (ColData::Ints{254}));
    // Unsigned bytes have the limit 255, so 255 + 255 + 3 gives 513.
    EXPECT_EQ(ints(ints_then({255, 255, 3}, {integer_packing(1, 1, true)})), (ColData::Ints{513}));
    // Output stops once srcSize values are made, whatever input is left; with 0, as below, nothing
    // is produced.
    EXPECT_EQ(ints(ints_then({1, 2, 3}, {integer_packing(1, 1, false)})), (ColData::Ints{1}));
    EXPECT_EQ(ints(ints_then({1, 2, 3}, {integer_packing(1, 0, false)})), ColData::Ints{});
    // srcSize is only an upper bound here: 9 are announced, but the input yields two, 32767 + 1
    // and -32768 - 32768 + 0.
    EXPECT_EQ(ints(ints_then({32767, 1, -32768, -32768, 0}, {integer_packing(2, 9, false)})),
              (ColData::Ints{32768, -65536}));
    EXPECT_EQ(ints(ints_then({65535, 2}, {integer_packing(2, 5, true)})), (ColData::Ints{65537}));
    // The input ends inside a run: the run so far is the last value.
    EXPECT_EQ(ints(ints_then({4, 127, 127}, {integer_packing(1, 10, false)})), (ColData::Ints{4, 254}));
    // Unsigned packing has no lower limit; a non-boolean flag means signed.
    EXPECT_EQ(ints(ints_then({-128, 1}, {integer_packing(1, 2, true)})), (ColData::Ints{-128, 1}));
    EXPECT_EQ(ints(ints_then({-128, 1}, {M({{"kind", S("IntegerPacking")}, {"byteCount", I(1)}, {"srcSize", I(2)},
                                            {"isUnsigned", I(1)}})})),
              (ColData::Ints{-127}));
    // byteCount 4: sums wrap around.
    EXPECT_EQ(ints(ints_then({2147483647, 2147483647, 3}, {integer_packing(4, 1, false)})), (ColData::Ints{-1 + 2}));
    EXPECT_EQ(decode_error(ints_then({1}, {integer_packing(3, 1, false)})), "IntegerPacking unsupported byteCount=3");
    EXPECT_EQ(decode_error(ints_then({1}, {M({{"kind", S("IntegerPacking")}, {"byteCount", I(-2)}, {"srcSize", I(1)}})})),
              "IntegerPacking unsupported byteCount=-2");
    // Missing fields are reported before the value of byteCount is judged: 3 is unsupported, yet
    // the absent srcSize comes first. The negative srcSize in the last check also goes ahead of
    // it.
    EXPECT_EQ(decode_error(ints_then({1}, {M({{"kind", S("IntegerPacking")}, {"byteCount", I(3)}})})),
              "IntegerPacking missing 'srcSize'");
    EXPECT_EQ(decode_error(ints_then({1}, {M({{"kind", S("IntegerPacking")}, {"srcSize", I(1)}})})),
              "IntegerPacking missing 'byteCount'");
    EXPECT_EQ(decode_error(ints_then({1}, {integer_packing(3, -1, false)})), "IntegerPacking srcSize is negative");
}

// Each step looks at its input kind before its parameters, so FixedPoint without a factor still
// complains about the bytes it was given. Among parameters the first missing one is named. For
// RunLength the bound on srcSize precedes the comparison with the counts: 2000000000 is reported
// as too large, not as differing from 2.
TEST(BcifColumns, StepErrorsInCheckOrder) {
    struct Case { MsgVal enc; std::string msg; };
    const Case cases[] = {
        {encoded({1}, {delta(0)}), "Delta expects int array"},
        {encoded({1}, {run_length(1)}), "RunLength expects int array"},
        {encoded({1}, {M({{"kind", S("FixedPoint")}})}), "FixedPoint expects int array"},
        {encoded({1}, {M({{"kind", S("IntegerPacking")}})}), "IntegerPacking expects int array"},
        {encoded({1}, {M({{"kind", S("IntervalQuantization")}})}), "IntervalQuantization expects int array"},
        {encoded({1}, {byte_array(1), byte_array(1)}), "ByteArray expects bytes input"},
        {encoded(le<double>({1}), {delta(0), byte_array(33)}), "Delta expects int array"},
        {ints_then({1}, {M({{"kind", S("FixedPoint")}})}), "FixedPoint missing 'factor'"},
        {ints_then({1}, {M({{"kind", S("FixedPoint")}, {"factor", S("10")}})}), "FixedPoint missing 'factor'"},
        {ints_then({1}, {M({{"kind", S("IntervalQuantization")}, {"max", I(1)}, {"numSteps", I(2)}})}),
         "IntervalQuantization missing 'min'"},
        {ints_then({1}, {M({{"kind", S("IntervalQuantization")}, {"min", I(1)}})}), "IntervalQuantization missing 'max'"},
        {ints_then({1}, {M({{"kind", S("IntervalQuantization")}, {"min", I(1)}, {"max", I(2)}, {"numSteps", F(2)}})}),
         "IntervalQuantization missing 'numSteps'"},
        {ints_then({1, 2, 3}, {run_length(-1)}), "RunLength array length must be even"},
        {ints_then({7, -1}, {run_length(-1)}), "RunLength: negative count"},
        {ints_then({7, 2, 8, 1}, {run_length(4)}), "RunLength srcSize 4 disagrees with sum-of-counts 3"},
        {ints_then({7, 2}, {run_length(2000000000)}), "RunLength srcSize 2000000000 exceeds bound"},
        {encoded({1}, {I(1)}), "Encoding missing 'kind'"},
        {encoded({1}, {M({})}), "Encoding missing 'kind'"},
        {encoded({1}, {M({{"type", I(1)}})}), "Encoding missing 'kind'"},
        {encoded({1}, {M({{"kind", I(1)}})}), "Encoding missing 'kind'"},
        {encoded({1}, {M({{"kind", S("bytearray")}, {"type", I(1)}})}), "Unknown encoding kind: bytearray"},
        {encoded({1}, {byte_array(1), M({{"kind", S("StringArray")}})}), "Unknown encoding kind: StringArray"},
        {M({{"encoding", A({})}}), "Column missing 'data' bytes"},
        {M({{"data", S("x")}, {"encoding", A({})}}), "Column missing 'data' bytes"},
        {U(3), "Column missing 'data' bytes"},
        {M({{"data", Bs("x")}}), "Column missing 'encoding' array"},
        {M({{"data", Bs("x")}, {"encoding", M({})}}), "Column missing 'encoding' array"},
        // Encodings are undone last first: the failing one nearest the end is reported.
        {encoded({1}, {M({{"kind", S("Nope")}}), delta(0)}), "Delta expects int array"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.enc), c.msg);
    // With an empty encoding list the raw bytes are the result.
    auto empty = decode(M({{"data", Bs("ab")}, {"encoding", A({})}}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, (ColData{ColData::Bytes{'a', 'b'}}));
}

TEST(BcifColumns, RunLengthBoundsFailFast) {
    // Its own bound first, then the per-column cap; neither reserves anything.
    EXPECT_EQ(decode_error(ints_then({7, 500000000, 8, 500000001}, {run_length(-1)})),
              "RunLength output exceeds 1000000000 entries");
    EXPECT_EQ(decode_error(ints_then({7, 500000000, 8, 500000000}, {run_length(-1)})),
              "column 'col' decodes to more than 67108864 values");
    EXPECT_EQ(decode_error(ints_then({7, 500000000, 8, 500000000}, {run_length(1000000000)})),
              "column 'col' decodes to more than 67108864 values");
    // 67108865 is the smallest count that breaks the column cap.
    EXPECT_EQ(decode_error(ints_then({7, 67108865}, {run_length(-1)})),
              "column 'col' decodes to more than 67108864 values");
}

// One budget serves several columns and adds up what they decode to: three integers cost three
// units.
TEST(BcifColumns, DocumentBudget) {
    DecodeBudget b;
    auto first = decode_column(int_col({1, 2, 3}), ColumnContext{"a", b});
    ASSERT_TRUE(first);
    EXPECT_EQ(b.used, 3u);
    b.used = DecodeBudget::document_cap - 2;
    auto r = decode_column(int_col({1, 2, 3}), ColumnContext{"a", b});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "document decodes to more than 134217728 values");
    // Set by hand again, so this step does not depend on what the failed decode left behind. Three
    // units remain for three values, and landing exactly on the cap is allowed.
    b.used = DecodeBudget::document_cap - 3;
    EXPECT_TRUE(decode_column(int_col({1, 2, 3}), ColumnContext{"a", b}));
    EXPECT_EQ(b.used, DecodeBudget::document_cap);
}

namespace {

// The two encoding lists act on different bytes: offset_enc is undone on the offsets stored in
// this map, data_enc on the column's own data, which gives the row indices. Offsets are byte
// positions into the text, and each neighbouring pair bounds one table entry.
MsgVal string_array(std::string text, const std::vector<std::int32_t>& offsets, std::vector<MsgVal> offset_enc,
                    std::vector<MsgVal> data_enc) {
    return M({{"kind", S("StringArray")}, {"dataEncoding", A(std::move(data_enc))}, {"stringData", S(std::move(text))},
              {"offsetEncoding", A(std::move(offset_enc))}, {"offsets", B(le_vec(offsets))}});
}

}  // namespace

TEST(BcifColumns, StringArray) {
    // Offsets 0, 1, 3 cut "ABC" into "A" and "BC", and the indices 1, 0, 1 pick from these two, so
    // row 0 reads "BC".
    auto r = decode(encoded(le_vec<std::int32_t>({1, 0, 1}), {string_array("ABC", {0, 1, 3}, {byte_array(3)}, {byte_array(3)})}));
    ASSERT_TRUE(r) << r.error().message;
    const auto* col = std::get_if<StringColumn>(&r->v);
    ASSERT_NE(col, nullptr);
    ASSERT_EQ(col->table_size(), 2u);
    EXPECT_EQ(col->entry(0), "A");
    EXPECT_EQ(col->entry(1), "BC");
    EXPECT_EQ(col->indices, (ColData::Ints{1, 0, 1}));
    EXPECT_EQ(col->row(0), "BC");

    // Encodings after StringArray are undone before dataEncoding.
    auto rl = decode(encoded(le_vec<std::int32_t>({0, 2, 1, 1}),
                             {string_array("AB", {0, 1, 2}, {byte_array(3)}, {run_length(3)}), byte_array(3)}));
    ASSERT_TRUE(rl) << rl.error().message;
    EXPECT_EQ(std::get<StringColumn>(rl->v).indices, (ColData::Ints{0, 0, 1}));

    // Fewer than two offsets: an empty table; indices outside it read as empty text.
    auto none = decode(encoded(le_vec<std::int32_t>({0, -1}), {string_array("X", {5}, {byte_array(3)}, {byte_array(3)})}));
    ASSERT_TRUE(none);
    EXPECT_EQ(std::get<StringColumn>(none->v).table_size(), 0u);
    EXPECT_EQ(std::get<StringColumn>(none->v).row(1), "");

    const std::string e_acute = "\xC3\xA9";
    struct Case { MsgVal enc; std::string msg; };
    // Many cases have no rows at all, so the table is checked even if nothing refers to it. Each
    // entry must be valid UTF-8 on its own: offsets 0, 1 split the two-byte character, and even
    // the empty entry 1, 1 fails for starting inside it. The reported index counts from the start
    // of the entry, not of the text. Bad offsets are reported before a missing dataEncoding.
    const Case cases[] = {
        {encoded({}, {string_array("ABC", {0, 4}, {byte_array(3)}, {byte_array(3)})}), "StringArray offset out of bounds"},
        {encoded({}, {string_array("ABC", {2, 1}, {byte_array(3)}, {byte_array(3)})}), "StringArray offset out of bounds"},
        {encoded({}, {string_array("ABC", {-1, 1}, {byte_array(3)}, {byte_array(3)})}), "StringArray offset out of bounds"},
        {encoded({}, {string_array(e_acute + "a", {0, 1}, {byte_array(3)}, {byte_array(3)})}),
         "msgpack string utf8: incomplete utf-8 byte sequence from index 0"},
        {encoded({}, {string_array(e_acute + "a", {1, 3}, {byte_array(3)}, {byte_array(3)})}),
         "msgpack string utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {encoded({}, {string_array("a" + e_acute, {0, 2}, {byte_array(3)}, {byte_array(3)})}),
         "msgpack string utf8: incomplete utf-8 byte sequence from index 1"},
        {encoded({}, {string_array(e_acute, {1, 1}, {byte_array(3)}, {byte_array(3)})}),
         "msgpack string utf8: invalid utf-8 sequence of 1 bytes from index 0"},
        {encoded({}, {M({{"kind", S("StringArray")}, {"stringData", Bs("A")}})}), "StringArray missing 'stringData'"},
        {encoded({}, {M({{"kind", S("StringArray")}, {"stringData", S("A")}, {"offsets", S("x")}})}),
         "StringArray missing 'offsets'"},
        {encoded({}, {M({{"kind", S("StringArray")}, {"stringData", S("A")}, {"offsets", Bs("")}})}),
         "StringArray missing 'offsetEncoding'"},
        {encoded({}, {M({{"kind", S("StringArray")}, {"stringData", S("AB")}, {"offsets", B(le_vec<std::int32_t>({0, 3}))},
                         {"offsetEncoding", A({byte_array(3)})}})}),
         "StringArray offset out of bounds"},
        {encoded({}, {M({{"kind", S("StringArray")}, {"stringData", S("AB")}, {"offsets", B(le_vec<std::int32_t>({0, 2}))},
                         {"offsetEncoding", A({byte_array(3)})}})}),
         "StringArray missing 'dataEncoding'"},
        {encoded({}, {string_array("AB", {0, 2}, {byte_array(33)}, {byte_array(3)})}),
         "StringArray offsets must decode to int array"},
        {encoded({}, {string_array("AB", {0, 2}, {}, {byte_array(3)})}), "StringArray offsets must decode to int array"},
        {encoded({}, {string_array("AB", {0, 2}, {byte_array(3)}, {byte_array(33)})}),
         "StringArray indices must decode to int array"},
        {encoded({}, {string_array("AB", {0, 2}, {delta(0)}, {byte_array(3)})}), "Delta expects int array"},
        // Offsets expanded beyond the per-column cap.
        {encoded({}, {string_array("AB", {0, 100000000}, {run_length(-1), byte_array(3)}, {byte_array(3)})}),
         "column 'col' decodes to more than 67108864 values"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.enc), c.msg);
}

TEST(BcifColumns, StringTableEntriesDrawOnTheBudget) {
    DecodeBudget b;
    auto r = decode_column(string_col({"A", "B", "A"}), ColumnContext{"s", b});
    ASSERT_TRUE(r);
    // Two distinct strings in the table and three row indices; the repeated "A" adds an index but
    // no second entry.
    EXPECT_EQ(b.used, 2u + 3u);
}
