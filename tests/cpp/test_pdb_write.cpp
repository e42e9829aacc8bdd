/*
 * Checks the text that the PDB writer produces, from single numbers up to whole documents. The
 * number formatter is compared with std::to_chars first, then serves as the yardstick for the
 * fixed-width field formatter, and both support a reference line that is compared with the
 * writer's own line buffer. The later tests pin exact columns, serials and residue numbers of
 * small documents built from entities. Random inputs come from generators with fixed seeds, so a
 * failing case comes back on the next run.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>

#include "adapters/pdb/write.hpp"
#include "pdb_entities.hpp"
#include "util/fixed.hpp"

using namespace pdb_test;
namespace w = tavik::adapters::pdb::write;

namespace {

// Only N gets coordinates. The other atoms keep the helper's defaults, which the document tests
// expect to see as 0.000 coordinates, occupancy 1.00 and B factor 0.00.
std::vector<Atom> ala_atoms() {
    return {atom("N", Element::N, 11.5f, 6.25f, -6.5f), atom("CA", Element::C), atom("C", Element::C),
            atom("O", Element::O), atom("CB", Element::C)};
}
std::vector<Atom> gly_atoms() {
    return {atom("N", Element::N), atom("CA", Element::C), atom("C", Element::C), atom("O", Element::O)};
}

// Formats one atom with serial 1 and returns the line with its newline. The atom goes through a
// one-row AtomColumns because write_atom_line takes a column reference, not an Atom.
std::string one_line(const Atom& a, std::int32_t seq = 1, std::string_view res = "ALA", char chain = 'A',
                     std::string_view record = "ATOM  ") {
    AtomColumns c;
    c.push_back(a);
    std::string out;
    w::write_atom_line(record, 1, c.atom_ref(0), seq, chain, ResName::pad(res), out);
    return out;
}

}  // namespace

// An exact tie goes to the even digit: 0.125 gives 0.12 but 0.375 gives 0.38. A negative value
// that rounds to zero keeps its minus sign, so -0.0001 at three decimals is -0.000.
TEST(PdbFixed, ExactValueRoundedTiesToEvenSignKept) {
    struct Case { float v; int decimals; std::string_view out; };
    const Case cases[] = {
        {0.0625f, 3, "0.062"}, {0.125f, 2, "0.12"}, {0.375f, 2, "0.38"}, {2.5f, 0, "2"},
        {1.2345f, 3, "1.235"},  // 1.2345f is 1.23450005..., above the tie
        {1.2345f, 2, "1.23"}, {-0.0f, 3, "-0.000"}, {-0.0001f, 3, "-0.000"}, {0.0f, 2, "0.00"},
        {-6.5f, 3, "-6.500"}, {1e10f, 3, "10000000000.000"},
    };
    for (const auto& c : cases) EXPECT_EQ(tavik::format_fixed(c.v, c.decimals), c.out) << c.v;
}

TEST(PdbFixed, AgreesWithTheStandardFixedFormatter) {
    // Every 4099th bit pattern (all signs and exponents) against std::to_chars.
    std::string mine;
    // The longest text here is a sign, 39 integer digits, a point and 9 decimals, 50 characters in
    // all, so to_chars cannot run out of room.
    char buf[128];
    // The counter is 64 bits wide because a 32-bit one would satisfy the loop condition for all
    // its values and wrap round without ending.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 4099) {
        float v = std::bit_cast<float>(std::uint32_t(bits));
        if (!std::isfinite(v)) continue;
        // Two and three are the decimals of the PDB columns. The third count follows the low bits
        // of the pattern and runs from 2 to 9.
        for (int d : {2, 3, (int(bits) & 7) + 2}) {
            mine.clear();
            tavik::append_fixed(mine, v, d);
            auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
            ASSERT_EQ(mine, std::string_view(buf, r.ptr)) << bits << " " << d;
        }
    }
}

namespace {
// What fixed_into_field and fixed_fits must give for one field size:
// append_fixed's text right-aligned, or no fit.
template <int D, std::size_t W>
void expect_field_agrees(float v) {
    std::string text;
    char field[W];
    // The field has exactly W bytes and no terminator, so it may be read only as a view of length
    // W, and only when the call reports a fit.
    const bool fit = tavik::fixed_into_field<D, W>(field, v);
    // The compile-time and run-time predicates must give the same answer as the formatting call,
    // since a caller may ask for the fit without formatting anything.
    ASSERT_EQ((tavik::fixed_fits<D, W>(v)), fit);
    ASSERT_EQ(tavik::fixed_fits(v, D, W), fit);
    // Infinities and NaN count as no fit whatever the width, and are settled here because
    // append_fixed is compared for finite values only.
    if (!std::isfinite(v)) {
        ASSERT_FALSE(fit) << v;
        return;
    }
    tavik::append_fixed(text, v, D);
    // The fit depends on the rounded text, not on the size of the value: 9999.9999 at three
    // decimals becomes 10000.000, nine characters, and so misses an 8-byte field.
    ASSERT_EQ(fit, text.size() <= W) << std::bit_cast<std::uint32_t>(v) << " " << D << " " << W;
    if (fit) {
        ASSERT_EQ(std::string_view(field, W), std::string(W - text.size(), ' ') + text) << text;
    }
}

// The writer's two fields and others at the edges of the formatter's range.
void expect_fields_agree(float v) {
    // Coordinates use 3 decimals in 8 bytes, occupancy and B factor 2 in 6. The one-byte field
    // holds a single digit, so even -0.0 fails there because its text is "-0".
    expect_field_agrees<3, 8>(v);
    expect_field_agrees<2, 6>(v);
    expect_field_agrees<0, 1>(v);
    expect_field_agrees<0, 15>(v);
    expect_field_agrees<1, 3>(v);
    expect_field_agrees<9, 15>(v);
    expect_field_agrees<4, 10>(v);
}
}  // namespace

TEST(PdbFixed, FieldFormatterAgreesWithAppendFixed) {
    // Bit patterns across all signs and exponents.
    for (std::uint64_t bits = 0; bits <= 0xFFFFFFFFull; bits += 7919)
        expect_fields_agree(std::bit_cast<float>(std::uint32_t(bits)));
    // Dyadic values, many of them exact ties at 2 and 3 decimals, and the
    // neighbours of every width limit.
    std::uint64_t state = 0x9E3779B97F4A7C15ull;
    // A linear congruential step on 64-bit state. Returning the top 31 bits avoids the low bits,
    // whose periods are short.
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return std::uint32_t(state >> 33);
    };
    // The cast to int32_t comes before the subtraction, which keeps it signed; numerators run from
    // -20000000 to 19999999. Dividing by a power of two up to 8192 adds no rounding, so 1/16 stays
    // exactly 0.0625, a tie at three decimals.
    for (int i = 0; i < 200000; ++i)
        expect_fields_agree(float(std::int32_t(next() % 40000000) - 20000000) / float(1u << (next() % 14)));
    // Near these values rounding can add a digit. At two decimals 999.995 lies at the step from
    // 999.99, six characters, to 1000.00, seven.
    for (float limit : {9999.9995f, -999.9995f, 999.995f, -99.995f, 0.0005f, -0.0005f, 0.005f, 99999.5f, 9.5f,
                        -0.5f, 999999.95f, 1e15f, 1e6f}) {
        float v = limit;
        // Steps 64 floats down from the limit, so the 128 checks that follow cover 64 values below
        // it, the limit itself and 63 above.
        for (int k = 0; k < 64; ++k) v = std::nextafter(v, -1e30f);
        for (int k = 0; k < 128; ++k, v = std::nextafter(v, 1e30f)) expect_fields_agree(v);
    }
}

TEST(PdbWrite, LineBufferAgreesWithFieldByField) {
    // The record as the columns are defined, built from the general formatter.
    auto reference = [](std::string_view record, std::uint64_t serial, const Atom& a, std::int32_t seq, char chain,
                        std::string_view res) {
        // Pads but does not cut, so a value wider than its column lengthens the reference line
        // just as the writer must lengthen its own.
        auto right = [](std::string s, std::size_t w) { return std::string(s.size() < w ? w - s.size() : 0, ' ') + s; };
        std::string name;
        // The name field comes from the writer's own function, so this test checks only its
        // placement. NameFieldRule checks its content.
        w::append_name_field(name, a.name, a.element);
        std::string sym(a.element.symbol());
        for (char& c : sym) c = char(std::toupper(static_cast<unsigned char>(c)));
        // With no overlong value the parts add up to 78 characters and a newline. The single blank
        // after the name is the alternate location column, and the four after the residue number
        // start with the insertion code.
        return std::string(record) + right(std::to_string(serial), 5) + " " + name + " " + std::string(res) + " " +
               chain + right(std::to_string(seq), 4) + "    " + right(tavik::format_fixed(a.position.x, 3), 8) +
               right(tavik::format_fixed(a.position.y, 3), 8) + right(tavik::format_fixed(a.position.z, 3), 8) +
               right(tavik::format_fixed(a.occupancy, 2), 6) + right(tavik::format_fixed(a.b_factor, 2), 6) +
               std::string(10, ' ') + right(sym, 2) + "\n";
    };
    std::uint64_t state = 12345;
    auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return std::uint32_t(state >> 33);
    };
    auto value = [&](float span) {
        // Mostly in range, sometimes past a column's width.
        const float scale = next() % 16 == 0 ? 100.0f : 1.0f;
        return (float(next()) / float(1u << 31) - 1.0f) * span * scale;
    };
    // Names and elements are drawn independently, so one- and two-letter symbols meet blank,
    // full-width, already aligned and tab-led names.
    const char* names[] = {"N", "CA", "FE", "HG21", "O5'", "", " C  ", "\tX"};
    const Element::Code elements[] = {Element::N, Element::C, Element::Fe, Element::H, Element::O, Element::Unknown};
    for (int i = 0; i < 20000; ++i) {
        Atom a = atom(names[next() % 8], elements[next() % 6], value(1000.0f), value(1000.0f), value(1000.0f),
                      value(10.0f), value(100.0f));
        // One serial in eight has six digits, 100000 to 100004, and overflows its five columns.
        const std::uint64_t serial = next() % 8 == 0 ? 100000 + next() % 5 : next() % 100000;
        // Runs from -11000 to 10999, so both -1000 and 10000, the first numbers too wide for four
        // columns, lie inside the range.
        const std::int32_t seq = std::int32_t(next() % 22000) - 11000;
        const std::string_view record = next() % 2 ? "ATOM  " : "HETATM";
        AtomColumns c;
        c.push_back(a);
        std::string out;
        w::write_atom_line(record, serial, c.atom_ref(0), seq, 'B', ResName::pad("GLU"), out);
        ASSERT_EQ(out, reference(record, serial, a, seq, 'B', "GLU")) << i;
    }
}

TEST(PdbWrite, EmptyListIsOnlyEnd) { EXPECT_EQ(w::write_pdb_document({}), "END\n"); }

TEST(PdbWrite, ProteinLigandDocument) {
    auto es = handles(protein("A", {{"ALA", 1, ala_atoms()}, {"GLY", 2, gly_atoms()}}),
                      ligand("HEM", {atom("FE", Element::Fe, 1, 2, 3, 1.0f, 20.5f)}));
    const std::string doc = w::write_pdb_document(es);
    auto lines = lines_of(doc);
    // Nine polymer atoms, one TER, one ligand atom and END. TER uses up serial 10, so the HEM iron
    // gets 11.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0], "ATOM      1  N   ALA A   1      11.500   6.250  -6.500  1.00  0.00           N");
    EXPECT_EQ(lines[1], "ATOM      2  CA  ALA A   1       0.000   0.000   0.000  1.00  0.00           C");
    EXPECT_EQ(lines[8], "ATOM      9  O   GLY A   2       0.000   0.000   0.000  1.00  0.00           O");
    EXPECT_EQ(lines[9], "TER      10      GLY A   2");
    // The ligand has a blank chain column and its own residue number 1. FE starts in the first
    // name column because its element symbol has two letters.
    EXPECT_EQ(lines[10], "HETATM   11 FE   HEM     1       1.000   2.000   3.000  1.00 20.50          FE");
    EXPECT_EQ(lines[11], "END");
    for (int i = 0; i < 9; ++i) EXPECT_EQ(lines[i].substr(6, 5), std::string(4 - (i + 1 >= 10), ' ') + std::to_string(i + 1));
}

TEST(PdbWrite, NonPolymerResiduesCountAcrossTheDocument) {
    auto es = handles(protein("A", {{"GLY", 7, gly_atoms()}}),
                      ligand("NAG", {atom("C1", Element::C), atom("O1", Element::O)}, "B"),
                      ligand("CA", {atom("CA", Element::Ca)}, "C"), water(3, "A"));
    const std::string doc = w::write_pdb_document(es);
    auto lines = lines_of(doc);
    ASSERT_EQ(lines.size(), 4u + 1 + 2 + 1 + 3 + 1);
    std::vector<std::string_view> seqs, chains;
    for (std::size_t i = 5; i < 11; ++i) {
        EXPECT_EQ(lines[i].substr(0, 6), "HETATM");
        seqs.push_back(lines[i].substr(22, 4));
        chains.push_back(lines[i].substr(21, 1));
    }
    EXPECT_EQ(seqs, (std::vector<std::string_view>{"   1", "   1", "   2", "   3", "   4", "   5"}));
    for (auto c : chains) EXPECT_EQ(c, " ");
    EXPECT_EQ(lines[7], "HETATM    8 CA   CA      2       0.000   0.000   0.000  1.00  0.00          CA");
}

TEST(PdbWrite, NonPolymerResiduesStepOverBlankChainPolymerNumbers) {
    // A ligand numbered like a residue of a polymer in the blank column would
    // join that residue on reading; a polymer in another column is no obstacle.
    auto es = handles(ligand("HEM", {atom("FE", Element::Fe)}, "A"),
                      protein("", {{"GLY", 1, gly_atoms()}, {"GLY", 2, gly_atoms()}, {"GLY", 4, gly_atoms()}}),
                      protein("\xC3\xA9", {{"GLY", 5, gly_atoms()}}), protein("B", {{"GLY", 6, gly_atoms()}}),
                      water(3));
    const std::string doc = w::write_pdb_document(es);
    auto lines = lines_of(doc);
    std::vector<std::string_view> het;
    for (auto l : lines)
        if (l.substr(0, 6) == "HETATM") het.push_back(l.substr(22, 4));
    // Numbers 1, 2 and 4 belong to the blank chain, and 5 to the chain whose non-ASCII id is
    // written as blank too. The ligand gets 3 although it precedes those polymers, so the taken
    // numbers must be gathered before the first line is written.
    EXPECT_EQ(het, (std::vector<std::string_view>{"   3", "   6", "   7", "   8"}));
}

TEST(PdbWrite, WaterAloneIsNumberedFromOne) {
    const std::string doc = w::write_pdb_document(handles(water(3)));
    auto lines = lines_of(doc);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "HETATM    1  O   HOH     1       0.000   0.000   0.000  1.00  0.00           O");
    EXPECT_EQ(lines[2].substr(22, 4), "   3");
}

// The trimmed name starts in the second column for a one-letter symbol, and in the first when the
// symbol has two letters or the name has four bytes. Unknown counts as the one-letter X. Width is
// counted in bytes, and text that is not valid UTF-8 turns into X in the first column.
TEST(PdbWrite, NameFieldRule) {
    struct Case { std::string_view name; Element::Code el; std::string_view field; };
    const Case cases[] = {
        {"CA", Element::C, " CA "}, {"CA", Element::Ca, "CA  "}, {"HD21", Element::H, "HD21"},
        {"OXT", Element::O, " OXT"}, {"FE", Element::Unknown, " FE "}, {"", Element::C, "    "},
        {" N  ", Element::N, " N  "}, {"\tO\n", Element::O, " O  "}, {"SE", Element::Se, "SE  "},
        {"\xC3\xA9", Element::C, " \xC3\xA9 "}, {"\xFF", Element::C, "X   "}, {"\xC3", Element::C, "X   "},
    };
    for (const auto& c : cases) {
        std::string out;
        w::append_name_field(out, AtomName::pad(c.name), Element(c.el));
        EXPECT_EQ(out, c.field) << c.name;
    }
}

TEST(PdbWrite, ElementColumnsAndUnknownElement) {
    // From offset 66 there are ten blanks, the right-aligned symbol in two columns and the
    // newline.
    EXPECT_EQ(one_line(atom("NA", Element::Na)).substr(66), "          NA\n");
    EXPECT_EQ(one_line(atom("CL1", Element::Cl)).substr(66), "          CL\n");
    EXPECT_EQ(one_line(atom("SE", Element::Se)).substr(66), "          SE\n");
    EXPECT_EQ(one_line(atom("K", Element::K)).substr(66), "           K\n");
    EXPECT_EQ(one_line(atom("XX", Element::Unknown)).substr(66), "           X\n");
}

TEST(PdbWrite, NumberColumns) {
    struct Case { float x; float occ; float b; std::string_view cols31to66; };
    const Case cases[] = {
        {0.0625f, 0.125f, 0.375f, "   0.062   0.000   0.000  0.12  0.38"},
        {1.2345f, 1.0f, 99.995f, "   1.235   0.000   0.000  1.00100.00"},  // 99.995f lies above the tie
        {-0.0f, -0.0f, -0.004f, "  -0.000   0.000   0.000 -0.00 -0.00"},
        {-999.999f, 1.0f, 0.0f, "-999.999   0.000   0.000  1.00  0.00"},
        {-0.0001f, 1.0f, 0.0f, "  -0.000   0.000   0.000  1.00  0.00"},
    };
    // Offset 30 with length 36 covers three 8-column coordinates and two 6-column numbers. A B
    // factor of 100.00 fills its field, so no blank separates it from the occupancy.
    for (const auto& c : cases) EXPECT_EQ(one_line(atom("C", Element::C, c.x, 0, 0, c.occ, c.b)).substr(30, 36), c.cols31to66) << c.x;
}

TEST(PdbWrite, WideValuesShiftTheLine) {
    // The formatter keeps minimum widths; validate_writable refuses such documents.
    std::string base = one_line(atom("C", Element::C), 1);
    std::string wide = one_line(atom("C", Element::C), 12345);
    EXPECT_EQ(wide.size(), base.size() + 1);
    // The fifth digit takes the place of the insertion code column, and everything after it moves
    // one to the right.
    EXPECT_EQ(wide.substr(22, 5), "12345");
}

TEST(PdbWrite, ResidueNameBytesAndUnk) {
    EXPECT_EQ(one_line(atom("C", Element::C), 1, "\xFF\xFE\xFD").substr(17, 3), "UNK");
    EXPECT_EQ(one_line(atom("C", Element::C), 1, "A").substr(17, 3), "A  ");
    // The literal is split because a hex escape takes in all hex digits that follow, so A would
    // otherwise become part of it.
    EXPECT_EQ(one_line(atom("C", Element::C), 1, "\xC3\xA9" "A").substr(17, 3), "\xC3\xA9" "A");
}

TEST(PdbWrite, EmptyChainIdGivesBlankColumn) {
    const std::string doc = w::write_pdb_document(handles(protein("", {{"GLY", 2, gly_atoms()}})));
    auto lines = lines_of(doc);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].substr(21, 1), " ");
    EXPECT_EQ(lines[4], "TER       5      GLY     2");
}

TEST(PdbWrite, OnlyResidueRangesAreWrittenAndEmptyPolymerHasNoTer) {
    ProteinEntity p = protein("B", {{"GLY", 1, gly_atoms()}});
    // The glycine's range ends before this atom, so ZN belongs to no residue and must not appear
    // in the document.
    p.atoms.push_back(atom("ZN", Element::Zn));  // a dropped residue's atom
    ProteinEntity empty = protein("C", {});
    empty.atoms.push_back(atom("N", Element::N));
    NAEntity na;
    na.chain_id = "D";
    const std::string doc = w::write_pdb_document(handles(std::move(p), std::move(empty), std::move(na)));
    auto lines = lines_of(doc);
    // Four glycine atoms, TER and END. The protein with an atom but no residue and the empty
    // nucleic acid add neither a line nor a serial.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "TER       5      GLY B   1");
    EXPECT_EQ(lines[5], "END");
}

TEST(PdbWrite, NucleicAcidRecordsAreAtom) {
    NAEntity na;
    na.chain_id = "X";
    na.atoms.push_back(atom("P", Element::P));
    na.atoms.push_back(atom("O5'", Element::O));
    // The range {0, 2} covers both atoms. The number -3 is right-aligned in four columns, and the
    // two-letter name DA is padded on its right.
    na.residues.push_back(Residue{ResName::pad("DA"), -3, {}, {}, {}, {0, 2}, {}});
    const std::string doc = w::write_pdb_document(handles(std::move(na)));
    auto lines = lines_of(doc);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "ATOM      2  O5' DA  X  -3       0.000   0.000   0.000  1.00  0.00           O");
    EXPECT_EQ(lines[2], "TER       3      DA  X  -3");
}
