#include <gtest/gtest.h>

#include <string>

#include "element.hpp"
#include "util/unicode.hpp"
#include "util/unicode_tables.hpp"

using namespace tavik;

namespace {
std::string upper(char32_t cp) {
    std::string s;
    unicode::append_upper(s, cp);
    return s;
}
}  // namespace

TEST(Unicode, TablesArePinned) { EXPECT_STREQ(unicode::tables::kUnicodeVersion, "15.0.0"); }

TEST(Unicode, WhiteSpace) {
    for (char32_t cp : {0x09u, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x200Au, 0x2028u, 0x2029u, 0x202Fu,
                        0x205Fu, 0x3000u})
        EXPECT_TRUE(unicode::is_white_space(cp)) << std::hex << unsigned(cp);
    for (char32_t cp : {0x00u, 0x08u, 0x0Eu, 0x1Cu, 0x1Fu, 0x21u, 0x200Bu, 0x180Eu, 0xFEFFu, 0x10FFFFu})
        EXPECT_FALSE(unicode::is_white_space(cp)) << std::hex << unsigned(cp);
}

TEST(Unicode, Alphabetic) {
    // Letters of any script, letter numbers and some combining marks count.
    for (char32_t cp : std::initializer_list<char32_t>{'A', 'z', 0xAAu, 0xDFu, 0x17Fu, 0x345u, 0x3A9u, 0x5D0u, 0x2160u, 0x4E00u,
                        0x9FFFu, 0x20000u, 0x1F130u})
        EXPECT_TRUE(unicode::is_alphabetic(cp)) << std::hex << unsigned(cp);
    for (char32_t cp : std::initializer_list<char32_t>{'0', '\'', '_', 0xD7u, 0x2032u, 0x300u, 0x10FFFFu})
        EXPECT_FALSE(unicode::is_alphabetic(cp)) << std::hex << unsigned(cp);
}

TEST(Unicode, FullUpperCase) {
    struct Case { char32_t in; std::string out; };
    const Case cases[] = {
        {'a', "A"}, {'Z', "Z"}, {'1', "1"},
        {0xDF, "SS"},                     // sharp s
        {0x131, "I"}, {0x17F, "S"},       // dotless i, long s: the only lone ASCII results
        {0xFB00, "FF"}, {0xFB03, "FFI"}, {0xFB06, "ST"},
        {0x149, "\xCA\xBCN"},             // apostrophe n
        {0x1E96, "H\xCC\xB1"},            // h with line below
        {0x390, "\xCE\x99\xCC\x88\xCC\x81"},
        {0xE9, "\xC3\x89"},               // é -> É
        {0x101, "\xC4\x80"},              // alternating Latin Extended-A
        {0x100, "\xC4\x80"},
        {0x1C6, "\xC7\x84"},              // dž -> DŽ
        {0x3C2, "\xCE\xA3"},              // final sigma
        {0x10428, "\xF0\x90\x90\x80"},    // Deseret
        {0x212A, "\xE2\x84\xAA"},         // Kelvin sign stays
        {0x130, "\xC4\xB0"},              // its special entry only lowers
    };
    for (const auto& c : cases) EXPECT_EQ(upper(c.in), c.out) << std::hex << unsigned(c.in);
}

TEST(Unicode, TrimWhiteSpace) {
    EXPECT_EQ(unicode::trim_white_space("\xC2\xA0\xE3\x80\x80 Se\t\xE2\x80\xA8"), "Se");
    EXPECT_EQ(unicode::trim_white_space("\xE2\x80\x8BSe"), "\xE2\x80\x8BSe");  // zero-width space stays
    EXPECT_EQ(unicode::trim_white_space("\xC2\xA0\xC2\xA0"), "");
    EXPECT_EQ(unicode::trim_utf8_or("\xFF", "???"), "???");
}

TEST(Unicode, ElementSymbols) {
    struct Case { std::string_view in; Element::Code out; };
    const Case cases[] = {
        {" \xC5\xBF" "e ", Element::Se},        // long s upper-cases to S
        {"\xC5\xBF", Element::S},
        {"\xC3\x9F", Element::Unknown},         // sharp s gives "SS"
        {"\xC4\xB1", Element::I},               // dotless i is iodine
        {"\xC4\xB1\xC5\xBF", Element::Unknown}, // "IS"
        {"\xC2\xA0" "fe\xC2\xA0", Element::Fe},
        {"\xE3\x80\x80" "Cl\xE3\x80\x80", Element::Cl},
        {"\xE2\x80\x83" "k", Element::K},
        {"\xEF\xAC\x80", Element::Unknown},     // ligature ff
        {"\xE2\x84\xAA", Element::Unknown},     // Kelvin sign is not K
        {"\xC3\xA9", Element::Unknown},
        {"\xE2\x80\x8B" "C", Element::Unknown}, // zero-width space is not white space
        {"C\xFF", Element::Unknown},            // invalid UTF-8
        {"\xC2\xA0\xC2\xA0", Element::Unknown},
        {"\xC5\xBF\xC5\xBF\xC5\xBF", Element::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(Element::from_symbol(c.in).code, c.out) << c.in;
}

TEST(Unicode, ElementFromAtomName) {
    struct Case { std::string_view in; Element::Code out; };
    const Case cases[] = {
        {"\xC2\xA0" "1HB", Element::H},
        {"\xE2\x80\xB2" "C5", Element::C},       // prime is skipped
        {"\xCE\xB1" "C", Element::Unknown},      // alpha is a letter, not one of CHNOPS
        {"\xC5\xBF" "G", Element::Unknown},      // long s: no ASCII fold here
        {"\xE3\x80\x80" "n1", Element::N},
        {"12\xE2\x80\x83", Element::Unknown},
        {"O\xFF", Element::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(Element::from_atom_name(c.in).code, c.out) << c.in;
}
