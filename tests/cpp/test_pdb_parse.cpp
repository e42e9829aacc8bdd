/*
 * Checks how PDB text becomes atom rows and then entities, from single fields up to whole
 * documents. A helper assembles an 80-column atom line from default fields, so a test names just
 * the columns it varies. Single-line tests use read_atom_line and the number parsers; document
 * tests use parse_pdb_to_entities, which adds model selection and turns NaN coordinates into
 * errors. The last test draws random fields from a fixed seed and compares the line reader with
 * the general float parser bit for bit.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <limits>
#include <string>

#include "adapters/pdb/parse.hpp"

using namespace tavik;
using namespace std::literals;
namespace p = tavik::adapters::pdb::parse;

namespace {

// Each default has the exact width of its PDB field. An override must keep that width, because
// line() joins the pieces without padding: a two-byte residue name would move the chain and all
// later fields one column left. A narrower value is harmless only where nothing after it is read.
struct Cols {
    std::string_view name = " N  ", altloc = " ", res = "ALA", chain = "A", seq = "   1", ins = " ";
    std::string_view x = "  11.500", y = "   6.250", z = "  -6.500", occ = "  1.00", b = "  0.00";
    std::string_view element = " N", charge = "  ";
};

// The fixed pieces put the name in columns 13-16, the chain in 22, the residue number in 23-26,
// the coordinates in 31-54, occupancy in 55-60, B-factor in 61-66, element in 77-78 and charge in
// 79-80. The record name must be six bytes for this to hold.
std::string line(const Cols& c, std::string_view record = "ATOM  ") {
    std::string s(record);
    s += "    1 ";
    s += c.name;
    s += c.altloc;
    s += c.res;
    s += " ";
    s += c.chain;
    s += c.seq;
    s += c.ins;
    s += "   ";
    s += c.x;
    s += c.y;
    s += c.z;
    s += c.occ;
    s += c.b;
    s += "          ";
    s += c.element;
    s += c.charge;
    return s;
}

// EXPECT_TRUE does not stop the test, so after a failure the caller goes on with whatever the
// reader left in the row.
p::AtomRow read_ok(std::string_view l) {
    p::AtomRow row;
    auto r = p::read_atom_line(l, row);
    EXPECT_TRUE(r.has_value()) << l << " -> " << (r ? "" : r.error().display());
    return row;
}

std::string read_err(std::string_view l) {
    p::AtomRow row;
    auto r = p::read_atom_line(l, row);
    return r ? std::string("ok") : r.error().display();
}

std::size_t atom_count(const std::vector<MoleculeEntity>& es) {
    std::size_t n = 0;
    for (const auto& e : es) n += e.atoms().size();
    return n;
}

std::string doc_err(std::string_view text) {
    auto r = p::parse_pdb_to_entities(text, Completion::Raw);
    return r ? std::string("ok") : r.error().display();
}

}  // namespace

TEST(PdbReadLine, StandardAtomLine) {
    p::AtomRow row = read_ok(line({}));
    EXPECT_EQ(row.name, AtomName::pad("N"));
    EXPECT_EQ(row.res_name, ResName::pad("ALA"));
    EXPECT_EQ(row.chain_id, "A");
    EXPECT_EQ(row.seq, 1);
    EXPECT_EQ(row.x, 11.5f);
    EXPECT_EQ(row.y, 6.25f);
    EXPECT_EQ(row.z, -6.5f);
    EXPECT_EQ(row.occupancy, 1.0f);
    EXPECT_EQ(row.b_factor, 0.0f);
    EXPECT_EQ(row.element.code, Element::N);
    EXPECT_EQ(row.formal_charge, 0);
    EXPECT_FALSE(row.altloc || row.ins_code || row.auth_seq || row.entity_key || row.auth_asym_id || row.auth_comp ||
                 row.auth_atom);
    EXPECT_EQ(read_ok(line({}, "HETATM")).name, row.name);
}

TEST(PdbReadLine, CutAfterColumn54UsesDefaults) {
    // Keeps the 54 bytes that end with z, the shortest line the reader accepts. The C in the
    // element column is cut off, so the N expected below must come from the atom name.
    std::string l = line({.element = " C"}).substr(0, 54);
    p::AtomRow row = read_ok(l);
    EXPECT_EQ(row.occupancy, 1.0f);
    EXPECT_EQ(row.b_factor, 0.0f);
    EXPECT_EQ(row.element.code, Element::N);  // from the atom name
    EXPECT_EQ(row.z, -6.5f);
    // Length 63 keeps three of the six B-factor columns, so a field cut by the line end is parsed
    // from the bytes left, not replaced by its default.
    p::AtomRow mid = read_ok(line({.occ = "  0.50", .b = " 12.5"}).substr(0, 63));
    EXPECT_EQ(mid.occupancy, 0.5f);
    EXPECT_EQ(mid.b_factor, 12.0f);  // columns 61-63 only
}

TEST(PdbReadLine, ShortLinesFail) {
    EXPECT_EQ(read_err(line({}).substr(0, 53)),
              "Failed to parse PDB: ATOM/HETATM row too short (53 bytes); need >=54 for coordinates");
    EXPECT_EQ(read_err("ATOM"), "Failed to parse PDB: ATOM/HETATM row too short (4 bytes); need >=54 for coordinates");
}

TEST(PdbReadLine, NameResidueChainAltlocInsertion) {
    // For altloc and ins, -1 stands for an empty optional; other values are the byte itself, so a
    // tab counts as a value while a space means none.
    struct Case { Cols c; std::string_view name, res, chain; int altloc, ins; };
    // Names are trimmed and then padded on the right, so "  A" becomes "A  ". A chain byte outside
    // ASCII turns into a blank, but a tab is kept.
    const Case cases[] = {
        {{}, "N   ", "ALA", "A", -1, -1},
        {{.name = "HD21"}, "HD21", "ALA", "A", -1, -1},
        {{.name = "CA  ", .res = "  A"}, "CA  ", "A  ", "A", -1, -1},
        {{.name = "\tO\f ", .res = " \tU"}, "O   ", "U  ", "A", -1, -1},
        {{.name = "    ", .res = "   "}, "    ", "   ", "A", -1, -1},
        {{.name = "1HB ", .altloc = "A", .chain = " "}, "1HB ", "ALA", " ", 'A', -1},
        {{.altloc = "1", .chain = "\t", .ins = "B"}, "N   ", "ALA", "\t", '1', 'B'},
        {{.chain = "\xA9"}, "N   ", "ALA", " ", -1, -1},
        {{.chain = "\xFF", .ins = "\t"}, "N   ", "ALA", " ", -1, '\t'},
        {{.chain = "z"}, "N   ", "ALA", "z", -1, -1},
    };
    for (const auto& c : cases) {
        p::AtomRow row = read_ok(line(c.c));
        EXPECT_EQ(row.name.view(), c.name) << line(c.c);
        EXPECT_EQ(row.res_name.view(), c.res) << line(c.c);
        EXPECT_EQ(row.chain_id, c.chain) << line(c.c);
        EXPECT_EQ(row.altloc ? int(*row.altloc) : -1, c.altloc) << line(c.c);
        EXPECT_EQ(row.ins_code ? int(*row.ins_code) : -1, c.ins) << line(c.c);
    }
    // A two-byte character across columns 21-22 leaves a blank chain.
    std::string l = line({});
    l.replace(20, 2, "\xC3\xA9");
    EXPECT_EQ(read_ok(l).chain_id, " ");
}

TEST(PdbReadLine, ResidueNumbers) {
    struct Case { std::string_view seq; std::optional<std::int32_t> value; };
    // The numbers follow hybrid-36: decimals up to 9999, then upper-case base 36, then lower-case.
    // A000 is 10 * 46656 - 456560 = 10000, ZZZZ is 1679615 - 456560 = 1223055, and a000 continues
    // with 1223056. Mixed case, letters after a leading digit and a letter after a blank are
    // refused.
    const Case cases[] = {
        {"   1", 1}, {"  12", 12}, {"-999", -999}, {"9999", 9999}, {"+12 ", 12}, {"0000", 0},
        {"A000", 10000}, {"A001", 10001}, {"ZZZZ", 1223055}, {"a000", 1223056}, {"zzzz", 2436111},
        {"B9Z0", 11 * 46656 + 9 * 1296 + 35 * 36 - 456560}, {"a0b1", 1223056 + 11 * 36 + 1},
        {"1A00", std::nullopt}, {"Ab00", std::nullopt}, {"aB00", std::nullopt}, {"    ", std::nullopt},
        {" A00", std::nullopt}, {"12 3", std::nullopt}, {"--12", std::nullopt}, {"A-00", std::nullopt},
        {"   -", std::nullopt}, {"\xC3\xA9" "12", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p::parse_residue_number(c.seq), c.value) << c.seq;
        std::string l = line({.seq = c.seq});
        if (c.value) EXPECT_EQ(read_ok(l).seq, *c.value) << c.seq;
        else EXPECT_EQ(read_err(l), "Failed to parse PDB: ATOM/HETATM row missing residue sequence number") << c.seq;
    }
}

TEST(PdbReadLine, Coordinates) {
    // NaN is the fallback, so a rejected field differs from every real value. Exponents and the
    // words nan and inf are not accepted, and white space may surround a number but not split it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { std::string_view x; float value; };
    const Case cases[] = {
        {"  11.104", 11.104f}, {"-999.999", -999.999f}, {"    .5  ", 0.5f}, {"   5.   ", 5.0f},
        {"   +1.25", 1.25f}, {"   -.25 ", -0.25f}, {"12345678", 12345678.0f}, {"\t 1.5\t  ", 1.5f},
        {"   abc  ", nan}, {"  1e3   ", nan}, {"   nan  ", nan}, {"   inf  ", nan}, {"  1.2.3 ", nan},
        {"   1..2 ", nan}, {"    .   ", nan}, {"    -   ", nan}, {"        ", nan}, {"  1 2   ", nan},
        {"   1,5  ", nan}, {"  --1.0 ", nan},
    };
    for (const auto& c : cases) {
        float got = p::parse_f32_bytes(c.x, nan);
        if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(got)) << c.x;
        else EXPECT_EQ(got, c.value) << c.x;
        p::AtomRow row;
        // A bad coordinate does not fail the line reader. It leaves NaN in the row, which the
        // document parser later reports as an error.
        ASSERT_TRUE(p::read_atom_line(line({.x = c.x}), row));
        if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(row.x)) << c.x;
        else EXPECT_EQ(row.x, c.value) << c.x;
    }
    p::AtomRow zero = read_ok(line({.x = "  -0.000", .y = "   0.000", .z = "      -0"}));
    // -0.0f == 0.0f holds, so the sign bit is tested separately to show that the minus survives.
    EXPECT_TRUE(zero.x == 0.0f && std::signbit(zero.x));
    EXPECT_FALSE(std::signbit(zero.y));
    EXPECT_TRUE(std::signbit(zero.z));
}

TEST(PdbNumbers, F32Grammar) {
    // No valid input below equals the fallback 7, so a result of 7 means the text was rejected. A
    // sign or point without a digit is no number.
    EXPECT_EQ(p::parse_f32_bytes("", 7.0f), 7.0f);
    EXPECT_EQ(p::parse_f32_bytes("+", 7.0f), 7.0f);
    EXPECT_EQ(p::parse_f32_bytes(".", 7.0f), 7.0f);
    EXPECT_EQ(p::parse_f32_bytes("-.", 7.0f), 7.0f);
    EXPECT_EQ(p::parse_f32_bytes("1E5", 7.0f), 7.0f);
    EXPECT_EQ(p::parse_f32_bytes("0.0000001", 7.0f), 1e-7f);
    EXPECT_EQ(p::parse_f32_bytes("0.123456789", 7.0f), 0.123456789f);
    EXPECT_EQ(p::parse_f32_bytes("-1234.5678", 7.0f), -1234.5678f);
    EXPECT_TRUE(std::isfinite(p::parse_f32_bytes(std::string(400, '9'), 7.0f)));  // no overflow trap
    EXPECT_TRUE(std::isfinite(p::parse_f32_bytes("0." + std::string(400, '1'), 7.0f)));
}

TEST(PdbNumbers, I32Grammar) {
    struct Case { std::string_view in; std::optional<std::int32_t> out; };
    // The negative range reaches one further than the positive, so -2147483648 is read and
    // 2147483648 is not. Overflow gives an empty optional instead of wrapping or clamping.
    const Case cases[] = {
        {"2147483647", 2147483647}, {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"+5", 5}, {" \t7 \n", 7}, {"-0", 0}, {"--1", std::nullopt}, {"1 2", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt}, {"0x1", std::nullopt}, {"\xD9\xA3", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(p::parse_i32_bytes(c.in), c.out) << c.in;
}

TEST(PdbReadLine, ChargesAndElements) {
    struct Charge { std::string_view field; int value; };
    // A sign may stand before or after the digit. Without one, " 3" reads as 3 but "12" as 0;
    // unreadable text also gives 0 and does not fail the line.
    const Charge charges[] = {{"2-", -2}, {"1+", 1}, {"2+", 2}, {"-1", -1}, {"+2", 2}, {" 3", 3}, {"12", 0},
                              {" x", 0}, {"+ ", 0}, {"  ", 0}, {"1x", 0}, {"0-", 0}};
    for (const auto& c : charges) EXPECT_EQ(read_ok(line({.charge = c.field})).formal_charge, c.value) << c.field;
    EXPECT_EQ(p::parse_formal_charge("200"), 0);
    EXPECT_EQ(p::parse_formal_charge("-128"), -128);
    EXPECT_EQ(p::parse_formal_charge("9-"), -9);
    // With an empty charge the line has 78 bytes, so substr keeps all of it and the 2 lands in
    // column 79 with column 80 absent.
    EXPECT_EQ(read_ok(line({.charge = ""}).substr(0, 79) + "2").formal_charge, 2);

    struct El { std::string_view name, element; Element::Code code; };
    // A recognised symbol in the element column wins over the name: atom CA is calcium with CA
    // there and carbon when it is blank. XX falls back to the name, whereas X gives Unknown
    // although the name says O.
    const El elements[] = {
        {"FE1 ", "FE", Element::Fe}, {" CA ", "CA", Element::Ca}, {" CA ", "  ", Element::C},
        {" CA ", "XX", Element::C}, {"FE  ", "  ", Element::Unknown}, {" SE ", "SE", Element::Se},
        {" N1 ", "se", Element::Se}, {"1HB ", " H", Element::H}, {" OXT", " D", Element::O},
        {"\xFF" "C  ", "  ", Element::Unknown}, {" C  ", "\xC3\xA9", Element::C}, {" O  ", " X", Element::Unknown},
        {"HG  ", "HG", Element::Unknown},
    };
    for (const auto& e : elements)
        EXPECT_EQ(read_ok(line({.name = e.name, .element = e.element})).element.code, e.code) << e.name << "|" << e.element;
    // Missing element columns: the name decides.
    EXPECT_EQ(read_ok(line({.name = " O5'"}).substr(0, 66)).element.code, Element::O);
}

TEST(PdbReadDocument, ErrorTexts) {
    EXPECT_EQ(doc_err(""), "Failed to parse PDB: No atoms found in structure");
    EXPECT_EQ(doc_err("HEADER    x\nREMARK 1\nTER\n"), "Failed to parse PDB: No atoms found in structure");
    EXPECT_EQ(doc_err("REMARK  short line of fifty-three bytes padded out...\n" + line({}) + "\nATOM\n"),
              "Failed to parse PDB: ATOM/HETATM row too short (4 bytes); need >=54 for coordinates");
    EXPECT_EQ(doc_err(line({.name = " CA ", .x = "   abc  "})), "Failed to parse PDB: invalid coordinate: x = NaN (atom CA)");
    EXPECT_EQ(doc_err(line({.seq = "    "}) + "\n" + "ATOM\n"),
              "Failed to parse PDB: ATOM/HETATM row missing residue sequence number");
    // The first failing line decides.
    EXPECT_EQ(doc_err(line({.z = "        "}) + "\nATOM\n"), "Failed to parse PDB: invalid coordinate: z = NaN (atom N)");
    // A lone CR stays inside the line and counts in its length.
    EXPECT_EQ(doc_err("ATOM  \rX\r\n"), "Failed to parse PDB: ATOM/HETATM row too short (8 bytes); need >=54 for coordinates");
    // The sv suffix keeps the three NUL bytes, at which a plain literal would end, so the line has
    // 6 + 3 = 9 bytes.
    EXPECT_EQ(doc_err("ATOM  \0\0\0"sv), "Failed to parse PDB: ATOM/HETATM row too short (9 bytes); need >=54 for coordinates");
}

TEST(PdbReadDocument, ModelSelection) {
    auto count = [](const std::string& text) {
        auto r = p::parse_pdb_to_entities(text, Completion::Raw);
        EXPECT_TRUE(r.has_value()) << text;
        return r ? atom_count(*r) : 0;
    };
    const std::string a = line({.name = " N  "}) + "\n", b = line({.name = " CA "}) + "\n",
                      c = line({.name = " C  "}) + "\n";
    EXPECT_EQ(count("MODEL        1\n" + a + b + "ENDMDL\nMODEL        2\n" + a + b + c + "ENDMDL\n"), 2u);
    // Reading stops at model 1's ENDMDL: a broken line after it is not examined.
    EXPECT_EQ(count("MODEL        1\n" + a + "ENDMDL\nATOM\n"), 1u);
    EXPECT_EQ(doc_err("MODEL        2\n" + a + b + "ENDMDL\n"), "Failed to parse PDB: No atoms found in structure");
    // Other models' lines are not examined either.
    EXPECT_EQ(doc_err("MODEL        2\nATOM\nENDMDL\n"), "Failed to parse PDB: No atoms found in structure");
    // A MODEL line whose number is missing or unreadable counts as model 1, so its atoms are kept.
    EXPECT_EQ(count("MODEL\n" + a + "ENDMDL\n" + b), 1u);
    EXPECT_EQ(count("MODEL      \n" + a), 1u);
    EXPECT_EQ(count("MODEL     x1\n" + a), 1u);
    EXPECT_EQ(count("MODEL     +1 \n" + a), 1u);
    EXPECT_EQ(count("MODEL     \xFF\xFE\n" + a), 1u);
    EXPECT_EQ(doc_err("MODEL     +2\n" + a), "Failed to parse PDB: No atoms found in structure");
    EXPECT_EQ(count("MODEL        1x\n" + a), 1u);                // only columns 11-14 are read
    EXPECT_EQ(count("MODEL     \xE2\x80\x83 2\n" + a), 1u);        // Unicode white space only
    EXPECT_EQ(count("MODEL       \xE2\x80\x83\n" + a), 1u);        // cut inside a character
    // The three-byte space fills columns 11-13 and is trimmed, so the 2 in column 14 is read. Two
    // cases earlier an extra blank pushed the 2 to column 15, outside the field.
    EXPECT_EQ(doc_err("MODEL     \xE2\x80\x83" "2\n" + a), "Failed to parse PDB: No atoms found in structure");
    // Atoms before any MODEL line belong to model 1; atoms after another model's ENDMDL stay in it.
    EXPECT_EQ(count(a + "MODEL        2\n" + b + "ENDMDL\n" + c + "MODEL        1\n" + b + "END\n" + c), 2u);
    EXPECT_EQ(count(a + b + "END\n" + c), 2u);
    EXPECT_EQ(count(a + b + "END"), 2u);
    // ENDX is not END, so b still counts, while END followed by blanks and more text stops the
    // reading.
    EXPECT_EQ(count(a + "ENDX  \n" + b + "END   more\n" + c), 2u);
    EXPECT_EQ(count(a + "ENDMDL\n" + b), 1u);
}

TEST(PdbReadDocument, CrLfReadsLikeLf) {
    const std::string l1 = line({.name = " N  "}), l2 = line({.name = " CA "}), l3 = line({.name = " C  "});
    auto lf = p::parse_pdb_to_entities(l1 + "\n" + l2 + "\n" + l3 + "\n", Completion::Raw);
    auto crlf = p::parse_pdb_to_entities(l1 + "\r\n" + l2 + "\r\n" + l3, Completion::Raw);
    ASSERT_TRUE(lf && crlf);
    EXPECT_EQ(*lf, *crlf);
    EXPECT_EQ(atom_count(*lf), 3u);
}

TEST(PdbReadDocument, FieldsReachTheEntities) {
    // The two waters have different chain bytes, but the non-ASCII one reads as blank, so both
    // join one bulk entity. It comes after the two ions although its first row stands second.
    const std::string text =
        line({.name = "ZN  ", .res = " ZN", .chain = "B", .element = "ZN", .charge = "2+"}, "HETATM") + "\n" +
        line({.name = " O  ", .res = "HOH", .chain = " ", .seq = "A000", .element = " O"}, "HETATM") + "\n" +
        line({.name = "CA  ", .altloc = "A", .res = " CA", .chain = "C", .x = "   1.000", .occ = "  0.40", .element = "CA"},
             "HETATM") + "\n" +
        line({.name = "CA  ", .altloc = "B", .res = " CA", .chain = "C", .x = "   2.000", .occ = "  0.60", .element = "CA"},
             "HETATM") + "\n" +
        line({.name = " O  ", .res = "HOH", .chain = "\xE2", .seq = "9999", .b = " 12.25", .element = " O"}, "HETATM") + "\n";
    auto r = p::parse_pdb_to_entities(text, Completion::Heavy);
    ASSERT_TRUE(r) << r.error().display();
    ASSERT_EQ(r->size(), 3u);
    const auto& zn = *(*r)[0].as_small();
    EXPECT_EQ(zn.chain_id, "B");
    EXPECT_EQ(zn.molecule_type, MoleculeType::Ion);
    EXPECT_EQ(zn.atoms.elements[0].code, Element::Zn);
    EXPECT_EQ(zn.atoms.formal_charges[0], 2);
    const auto& ca = *(*r)[1].as_small();
    ASSERT_EQ(ca.atoms.size(), 1u);
    // Of the two alternate locations the one with occupancy 0.60 is kept, not the one with 0.40,
    // so x is 2.0.
    EXPECT_EQ(ca.atoms.positions[0].x, 2.0f);
    EXPECT_EQ(ca.atoms.elements[0].code, Element::Ca);
    const auto& water = *(*r)[2].as_bulk();
    EXPECT_EQ(water.chain_id, " ");
    EXPECT_EQ(water.molecule_count, 2u);
    ASSERT_EQ(water.atoms.size(), 2u);
    EXPECT_EQ(water.atoms.b_factors[0], 12.25f);  // residue 9999 sorts before A000
}

TEST(PdbReadLine, FixedColumnRealsReadAsTheGeneralParserReadsThem) {
    // Coordinate, occupancy and B-factor fields drawn near the archive's
    // format: whatever the fast paths accept must equal the general parse.
    const std::string alphabet = "  0123456789-+.x\t";
    std::mt19937 rng(7);
    // About a quarter of the fields start blank; the rest print a value between about -1003 and
    // 1003. Text that is too wide is cut on the right: -1003.009 has nine bytes and becomes
    // -1003.00 in eight columns.
    auto field = [&](std::size_t width, std::size_t decimals) {
        std::string f(width, ' ');
        if (rng() % 4 != 0) {
            char text[16];
            const double v = (double(rng() % 2000000) - 1000000.0) / 997.0;
            std::snprintf(text, sizeof text, "%*.*f", int(width), int(decimals), v);
            f = std::string(text).substr(0, width);
            if (f.size() < width) f.insert(0, width - f.size(), ' ');
        }
        // Overwriting up to two bytes yields inner blanks, doubled signs and letters beside valid
        // numbers, so rejected texts are compared too.
        for (int k = int(rng() % 3); k > 0; --k) f[rng() % width] = alphabet[rng() % alphabet.size()];
        return f;
    };
    // Comparing bits lets identical NaNs match and keeps 0.0 apart from -0.0; == would do the
    // opposite in both cases.
    auto same = [](float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); };
    const std::string head = "ATOM      1  CA  ALA A   1    ";
    for (int i = 0; i < 200000; ++i) {
        const std::string x = field(8, 3), y = field(8, 3), z = field(8, 3), occ = field(6, 2), b = field(6, 2);
        std::string line = head + x + y + z + occ + b + "           C";
        // The full line has 30 + 24 + 12 + 12 = 78 bytes, so the new length lies between 54 and
        // 78. Anything shorter would be refused and fail the assertion below.
        if (rng() % 8 == 0) line.resize(54 + rng() % (line.size() - 53));  // fields cut at the line end
        p::AtomRow row;
        ASSERT_TRUE(p::read_atom_line(line, row));
        const float nan = std::numeric_limits<float>::quiet_NaN();
        ASSERT_TRUE(same(row.x, p::parse_f32_bytes(x, nan))) << "[" << x << "]";
        ASSERT_TRUE(same(row.y, p::parse_f32_bytes(y, nan))) << "[" << y << "]";
        ASSERT_TRUE(same(row.z, p::parse_f32_bytes(z, nan))) << "[" << z << "]";
        // The guard is needed because substr throws when the start lies past the end, as for
        // column 61 in a 54-byte line.
        auto cut = [&line](std::size_t at, std::size_t width) {
            return at >= line.size() ? std::string() : line.substr(at, width);
        };
        // A field cut off entirely is parsed as empty text and gives the fallback, which must
        // equal the line reader's own default: 1 for occupancy, 0 for B-factor.
        ASSERT_TRUE(same(row.occupancy, p::parse_f32_bytes(cut(54, 6), 1.0f))) << "[" << cut(54, 6) << "]";
        ASSERT_TRUE(same(row.b_factor, p::parse_f32_bytes(cut(60, 6), 0.0f))) << "[" << cut(60, 6) << "]";
    }
}
