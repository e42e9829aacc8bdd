/*
 * Pins down how CIF text becomes tokens, how tokens become blocks, loops and save frames, and how
 * cell text becomes numbers. The tokenizer cases pull tokens one at a time through lex_all and
 * compare owned copies of them, while the document cases parse a whole text and then query the
 * resulting tree. Malformed structure, such as a tag without a value, is expected to parse with
 * the stray part dropped; an unterminated quote or text field is expected to fail the whole parse.
 * The number cases call the parse functions directly, with no document around them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "adapters/cif/atom_site.hpp"
#include "adapters/cif/parse.hpp"

using namespace tavik::adapters::cif;
using parse::CifParseError;
using parse::Parser;
using parse::Token;
using K = Token::Kind;
using VK = dom::Value::Kind;

namespace {

// An owned copy of a token, so expected lists can be written as literals and compared whole.
struct Tok {
    K kind;
    std::string text;
    // Table rows leave this out unless they expect a null marker. It is compared for every token,
    // so headers, tags and loop keywords must report Text as well.
    VK vk = VK::Text;
    friend bool operator==(const Tok&, const Tok&) = default;
};

// Kinds print as their enum numbers, and the brackets keep an empty token such as [] visible in a
// failure message.
std::string show(const std::vector<Tok>& ts) {
    std::string s;
    for (const auto& t : ts) s += std::to_string(int(t.kind)) + ":" + std::to_string(int(t.vk)) + ":[" + t.text + "] ";
    return s;
}

// Pulls tokens until the parser returns an empty optional, which marks the end of the input. A
// lexing error is a different result: it fails the expectation and ends the loop with the tokens
// read so far.
std::vector<Tok> lex_all(std::string_view text) {
    Parser p(text);
    std::vector<Tok> out;
    for (;;) {
        auto t = p.next();
        EXPECT_TRUE(t.has_value()) << text;
        // The order matters: after an error there is no inner optional to look at, so `!t` must be
        // tested first.
        if (!t || !*t) return out;
        out.push_back({(*t)->kind, std::string((*t)->text), (*t)->value_kind});
    }
}

}  // namespace

// The table fixes the rules that depend on neighbouring bytes. A quote closes only before a blank,
// a comment or the end, so 'a'b' yields a'b. A # ends a bare word and starts a comment, so C#1
// yields C. A semicolon opens a text field at the start of a line, even after leading blanks, but
// not after another token: "x ;y" is two plain values. Quoting a dot or question mark makes it
// text rather than a null.
TEST(CifTokenizer, LexicalCases) {
    struct Case {
        std::string_view in;
        std::vector<Tok> out;
    };
    const Case cases[] = {
        {"", {}},
        {"  \t\r\n\f # only a comment\n", {}},
        {"data_x", {{K::DataBlock, "x"}}},
        {"DATA_Up", {{K::DataBlock, "Up"}}},
        {"data_", {{K::DataBlock, ""}}},
        {"loop_ LOOP_ loop_x", {{K::Loop, "loop_"}, {K::Loop, "LOOP_"}, {K::Value, "loop_x"}}},
        {"save_ save_fr SAVE_", {{K::SaveEnd, "save_"}, {K::Save, "fr"}, {K::SaveEnd, "SAVE_"}}},
        {"global_ stop_", {{K::Value, "global_"}, {K::Value, "stop_"}}},
        {"_a.b _", {{K::Tag, "_a.b"}, {K::Tag, "_"}}},
        {". ? '.' \"?\"", {{K::Value, ".", VK::Inapplicable}, {K::Value, "?", VK::Unknown}, {K::Value, "."}, {K::Value, "?"}}},
        {"'it''s' x", {{K::Value, "it''s"}, {K::Value, "x"}}},
        {"'a'b' c", {{K::Value, "a'b"}, {K::Value, "c"}}},
        {"\"say \"hi\"\"", {{K::Value, "say \"hi\""}}},
        {"'x'#c\ny", {{K::Value, "x"}, {K::Value, "y"}}},
        {"'' \"\"", {{K::Value, ""}, {K::Value, ""}}},
        {"O5' C#1 2\n1.5#note\nx", {{K::Value, "O5'"}, {K::Value, "C"}, {K::Value, "1.5"}, {K::Value, "x"}}},
        {"a\fb\f\fc", {{K::Value, "a"}, {K::Value, "b"}, {K::Value, "c"}}},
        {";text\nmore\n;", {{K::Value, "text\nmore"}}},
        {";\n;", {{K::Value, ""}}},
        {";a\r\n;", {{K::Value, "a\r"}}},
        {"x ;y", {{K::Value, "x"}, {K::Value, ";y"}}},
        {"x\n  ;field\n;z", {{K::Value, "x"}, {K::Value, "field"}, {K::Value, "z"}}},
        {"# c\n;f\n;", {{K::Value, "f"}}},
        {";a\n; b", {{K::Value, "a"}, {K::Value, "b"}}},
        {"\xff\xfe data_\xc3\xa9", {{K::Value, "\xff\xfe"}, {K::DataBlock, "\xc3\xa9"}}},
    };
    // The second lex_all call runs only on a mismatch, since the streamed message is evaluated on
    // failure alone.
    for (const auto& c : cases) EXPECT_EQ(lex_all(c.in), c.out) << "input: " << c.in << " got " << show(lex_all(c.in));
}

TEST(CifTokenizer, UnterminatedTokensReportTheirOpeningOffset) {
    struct Case {
        // Owned, not a view: the first input is joined at run time, and a view of that temporary
        // would dangle.
        std::string in;
        CifParseError err;
        std::string text;
    };
    // Offsets count bytes from the start of the text to the opening delimiter, not to where the
    // input ran out. In the fourth case "data_a" and its newline take 7 bytes, so the semicolon
    // stands at 7.
    const Case cases[] = {
        {std::string(120, ' ') + "'abc", {CifParseError::Kind::QuotedString, 120},
         "unterminated quoted string at byte offset 120"},
        {"x '", {CifParseError::Kind::QuotedString, 2}, "unterminated quoted string at byte offset 2"},
        {"\"a\"b", {CifParseError::Kind::QuotedString, 0}, "unterminated quoted string at byte offset 0"},
        {"data_a\n;open\nno close", {CifParseError::Kind::TextField, 7},
         "unterminated semicolon text field at byte offset 7"},
        {";", {CifParseError::Kind::TextField, 0}, "unterminated semicolon text field at byte offset 0"},
    };
    for (const auto& c : cases) {
        auto doc = parse::parse(c.in);
        ASSERT_FALSE(doc.has_value()) << c.in;
        EXPECT_EQ(doc.error(), c.err) << c.in;
        EXPECT_EQ(doc.error().display(), c.text);
    }
}

TEST(CifDocument, BlocksItemsAndLoops) {
    auto doc = parse::parse(
        "_ignored 1 loop_ _x 1\n"
        "data_one\n_a.b 1 _c.d _e.f 'v' _g.h\n"
        "loop_ 1 2\n"
        "loop_ _t.a _t.b _t.c 1 2 3 4 5 6 7\n"
        "loop_ _u.a _u.b loop_ _w.a\n"
        "data_\n_k v\n");
    ASSERT_TRUE(doc.has_value());
    ASSERT_EQ(doc->blocks.size(), 2u);
    const dom::Block& b = doc->blocks[0];
    EXPECT_EQ(b.name, "one");
    ASSERT_EQ(b.items.size(), 2u);
    EXPECT_EQ(b.items[0].first, "_a.b");
    EXPECT_EQ(b.items[1].first, "_e.f");
    EXPECT_EQ(b.items[1].second, dom::Value::make_text("v"));
    ASSERT_EQ(b.loops.size(), 4u);
    // A loop without tags keeps its values but counts no rows, so the row count must not divide by
    // the number of tags.
    EXPECT_TRUE(b.loops[0].tags.empty());
    EXPECT_EQ(b.loops[0].values.size(), 2u);
    EXPECT_EQ(b.loops[0].row_count(), 0u);
    // Seven values over three tags make two full rows; the seventh value belongs to none.
    EXPECT_EQ(b.loops[1].row_count(), 2u);
    EXPECT_EQ(b.loops[2].tags.size(), 2u);
    EXPECT_TRUE(b.loops[2].values.empty());
    EXPECT_EQ(b.loops[3].tags.size(), 1u);
    EXPECT_EQ(doc->blocks[1].name, "");
    ASSERT_NE(doc->blocks[1].get("_K"), nullptr);

    // Cells come back in the order requested, not the file's order, and tags match without regard
    // to case. Row 1 2 3 therefore reads as 3, 1.
    auto cols = b.columns({"_t.c", "_T.A"});
    ASSERT_TRUE(cols.has_value());
    auto it = cols->rows();
    auto r0 = it.next();
    ASSERT_TRUE(r0.has_value());
    EXPECT_EQ((*r0)[0]->text, "3");
    EXPECT_EQ((*r0)[1]->text, "1");
    auto r1 = it.next();
    ASSERT_TRUE(r1.has_value());
    EXPECT_EQ((*r1)[0]->text, "6");
    EXPECT_FALSE(it.next().has_value());
}

TEST(CifDocument, NoHeaderGivesNoBlocks) {
    auto doc = parse::parse("_a 1\nloop_ _b 1 2\n# nothing\n");
    ASSERT_TRUE(doc.has_value());
    EXPECT_TRUE(doc->blocks.empty());
}

// A tag directly after a tag discards the earlier one instead of taking it as a value, so _y still
// gets its 2. The end of the text discards _z the same way.
TEST(CifDocument, TagWithoutValueKeepsNoItem) {
    auto doc = parse::parse("data_a _x _y 2 _z");
    ASSERT_TRUE(doc.has_value());
    const auto& b = doc->blocks.at(0);
    EXPECT_EQ(b.get("_x"), nullptr);
    EXPECT_EQ(b.get("_z"), nullptr);
    ASSERT_NE(b.get("_y"), nullptr);
    EXPECT_EQ(b.get("_y")->as_i32(), 2);
}

// Null markers give no number, and an integer read refuses "1.0" rather than rounding it.
TEST(CifDocument, ValueNumbersReadTextOnly) {
    using dom::Value;
    EXPECT_EQ(Value::make_text("1.5(3)").as_f64(), 1.5);
    EXPECT_EQ(Value::make_text("-2e3").as_f64(), -2000.0);
    EXPECT_EQ(Value::make_text("12").as_i32(), 12);
    EXPECT_EQ(Value::make_text("1.0").as_i32(), std::nullopt);
    EXPECT_EQ(Value::make_text("abc").as_f64(), std::nullopt);
    for (const Value& v : {Value::inapplicable(), Value::unknown()}) {
        EXPECT_EQ(v.as_f64(), std::nullopt);
        EXPECT_EQ(v.as_i32(), std::nullopt);
    }
}

// The second _entity.id ends the loop and becomes an item, so the lookup finds 1 and never the
// looped 9. Items inside a save frame are reachable only through that frame.
TEST(CifDocument, GetFoldsCaseAndSearchesItemsOnly) {
    auto doc = parse::parse("data_a loop_ _entity.id 9 _entity.id 1 save_f _entity.type water save_");
    ASSERT_TRUE(doc.has_value());
    const auto& b = doc->blocks.at(0);
    ASSERT_NE(b.get("_ENTITY.ID"), nullptr);
    EXPECT_EQ(b.get("_ENTITY.ID")->text, "1");
    EXPECT_EQ(b.get("_entity.type"), nullptr);
    ASSERT_EQ(b.frames.size(), 1u);
    EXPECT_EQ(b.frames[0].name, "f");
    ASSERT_NE(b.frames[0].get("_entity.type"), nullptr);
}

// The first requested tag alone picks the loop. Asking for _e.id first settles on the first loop,
// which lacks _e.type, and the later loop holding both is not tried; the reversed order finds it.
// An empty request gives no columns.
TEST(CifDocument, ColumnsTakeOnlyTheFirstLoopWithTheFirstTag) {
    auto doc = parse::parse("data_a loop_ _e.id _e.x 1 2 loop_ _e.id _e.type 1 polymer");
    ASSERT_TRUE(doc.has_value());
    const auto& b = doc->blocks.at(0);
    EXPECT_FALSE(b.columns({"_e.id", "_e.type"}).has_value());
    EXPECT_TRUE(b.columns({"_e.type", "_e.id"}).has_value());
    EXPECT_FALSE(b.columns(std::initializer_list<std::string_view>{}).has_value());
}

// Each bare save_ closes the innermost open frame: the first ends f2, the second f1, so _after
// lands in the block itself. Items after the third are dropped until the next data header.
TEST(CifDocument, SaveFramesNestAndEnd) {
    auto doc = parse::parse(
        "data_a _top 1 save_f1 _in 1 save_f2 _deep 2 save_ save_ _after 3 save_ _lost 4 data_b _k 5");
    ASSERT_TRUE(doc.has_value());
    ASSERT_EQ(doc->blocks.size(), 2u);
    const auto& a = doc->blocks[0];
    ASSERT_NE(a.get("_after"), nullptr);
    EXPECT_EQ(a.get("_lost"), nullptr);  // a bare save_ at block level ends the block
    ASSERT_EQ(a.frames.size(), 1u);
    ASSERT_EQ(a.frames[0].frames.size(), 1u);
    EXPECT_EQ(a.frames[0].frames[0].name, "f2");
    ASSERT_NE(a.frames[0].frames[0].get("_deep"), nullptr);
    EXPECT_NE(doc->blocks[1].get("_k"), nullptr);
}

TEST(CifDocument, DataHeaderClosesOpenFrames) {
    auto doc = parse::parse("data_a save_f _x 1 data_b _y 2");
    ASSERT_TRUE(doc.has_value());
    ASSERT_EQ(doc->blocks.size(), 2u);
    ASSERT_EQ(doc->blocks[0].frames.size(), 1u);
    EXPECT_NE(doc->blocks[0].frames[0].get("_x"), nullptr);
}

// Parsing and destruction must not use call stack in proportion to nesting, or 300000 levels could
// overflow it. The inner scope destroys the deep tree before the second parse begins.
TEST(CifDocument, DeeplyNestedFramesParseAndTearDown) {
    std::string text = "data_deep\n";
    for (int i = 0; i < 300000; ++i) text += "save_f ";
    text += "_x 1\n";
    {
        auto doc = parse::parse(text);
        ASSERT_TRUE(doc.has_value());
        const dom::Block* b = &doc->blocks.at(0);
        std::size_t depth = 0;
        while (!b->frames.empty()) b = &b->frames[0], ++depth;
        EXPECT_EQ(depth, 300000u);
        EXPECT_NE(b->get("_x"), nullptr);
    }
    // Exactly as many closers as openers: one more would end the block and lose _y.
    for (int i = 0; i < 300000; ++i) text += "save_ ";
    auto closed = parse::parse(text + "_y 2");
    ASSERT_TRUE(closed.has_value());
    EXPECT_NE(closed->blocks.at(0).get("_y"), nullptr);
}

TEST(CifNumbers, FloatSyntax) {
    struct Case {
        std::string_view in;
        std::optional<double> out;
    };
    // A bracketed uncertainty is ignored even when unclosed, but needs digits before it.
    // Out-of-range exponents are no failure: 1e400 becomes infinity and 1e-400 zero, while a zero
    // mantissa stays zero under a huge exponent.
    const Case cases[] = {
        {"5", 5.0}, {"5.", 5.0}, {".5", 0.5}, {"5.25", 5.25}, {"-1.5", -1.5}, {"+2", 2.0},
        {"1.5(2)", 1.5}, {"1e3", 1000.0}, {"1E-2", 0.01}, {"2.5e+1", 25.0}, {"-0", -0.0},
        {"(6)", std::nullopt}, {"", std::nullopt}, {".", std::nullopt}, {"?", std::nullopt},
        {"abc", std::nullopt}, {"+-1", std::nullopt}, {"--1", std::nullopt}, {" 1.0", std::nullopt},
        {"1.0 ", std::nullopt}, {"1..0", std::nullopt}, {"1e", std::nullopt}, {"1e+", std::nullopt},
        {"0x10", std::nullopt}, {"1,5", std::nullopt}, {"+", std::nullopt}, {"e5", std::nullopt},
        {"1.5(2", 1.5}, {"infin", std::nullopt},
        {"1e400", INFINITY}, {"-1e400", -INFINITY}, {"1e-400", 0.0}, {"0.0000e99999999999999", 0.0},
        {"inf", INFINITY}, {"-Infinity", -INFINITY}, {"+INF", INFINITY},
    };
    for (const auto& c : cases) {
        auto v = parse_cif_float(c.in);
        ASSERT_EQ(v.has_value(), c.out.has_value()) << c.in;
        if (v) {
            EXPECT_EQ(*v, *c.out) << c.in;
            // Equality cannot tell -0.0 from 0.0, so the sign is checked separately.
            EXPECT_EQ(std::signbit(*v), std::signbit(*c.out)) << c.in;
        }
    }
    // These stay out of the table because NaN compares unequal to itself.
    EXPECT_TRUE(std::isnan(*parse_cif_float("NaN")));
    EXPECT_TRUE(std::isnan(*parse_cif_float("-nan")));
    EXPECT_TRUE(std::isnan(*parse_cif_float("nan(1)")));
}

TEST(CifNumbers, IntegerSyntax) {
    struct Case {
        std::string_view in;
        std::optional<std::int32_t> out;
    };
    // Both 32-bit limits are accepted and one step beyond either is refused, not clamped or
    // wrapped. The minimum is written as a subtraction because 2147483648 does not fit a 32-bit
    // int literal.
    const Case cases[] = {
        {"1", 1}, {"-2", -2}, {"+1", 1}, {"007", 7}, {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"2147483648", std::nullopt}, {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt}, {"1+", std::nullopt}, {"+", std::nullopt},
        {"-", std::nullopt}, {"1.0", std::nullopt}, {" 1", std::nullopt}, {"", std::nullopt},
        {".", std::nullopt}, {"?", std::nullopt}, {"+-1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_cif_int(c.in), c.out) << c.in;
}
