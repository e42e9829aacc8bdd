/*
 * Exercises the checks that run before PDB text is read or written. For reading, a header or file
 * name that marks a split bundle is refused, with the entry id in the message when one can be
 * found. For writing, validate_writable reports a single broken limit, so several cases break two
 * at once to fix which comes first. read_pdb and write_pdb are then shown to apply these checks
 * and otherwise to return what the plain parser and writer return.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "adapters/pdb/document.hpp"
#include "adapters/pdb/parse.hpp"
#include "adapters/pdb/refuse.hpp"
#include "pdb_entities.hpp"

using namespace pdb_test;
using namespace std::literals;
namespace r = tavik::adapters::pdb::refuse;

namespace {

const std::string kWithId =
    "Failed to parse PDB: BeEM split PDB bundle detected; the tavik PDB adapter does not support split bundles. "
    "Use the mmCIF adapter (download https://files.rcsb.org/download/1ABC.cif.gz) instead.";
const std::string kWithoutId =
    "Failed to parse PDB: BeEM split PDB bundle detected; the tavik PDB adapter does not support split bundles. "
    "Use the mmCIF adapter (download https://www.rcsb.org/structure) instead.";

// Padding to 62 bytes puts the id in columns 63-66, where the bundle check reads it.
std::string header(std::string_view words, std::string_view id) {
    std::string line = "HEADER    ";
    line += words;
    line.resize(62, ' ');
    line += id;
    return line;
}

std::string bundle_error(std::string_view text, std::optional<std::string_view> path = std::nullopt) {
    auto res = r::check_beem_bundle(text, path);
    return res ? std::string("ok") : res.error().display();
}

std::string wrapped(std::string_view reason) {
    return "Failed to parse PDB: Structure does not fit in legacy PDB format (" + std::string(reason) +
           "); use the mmCIF writer (`Assembly.to_mmcif` in Python, `assembly_to_mmcif` in C++) for assemblies "
           "of this size.";
}

std::string verdict(const std::vector<Handle>& es) {
    auto res = r::validate_writable(es);
    return res ? std::string("ok") : res.error().display();
}

// All n atoms belong to one ligand, so the atom cap can be reached without touching a residue cap.
SmallMoleculeEntity big_ligand(std::size_t n) {
    return ligand("LIG", std::vector<Atom>(n, atom("C", Element::C)));
}

}  // namespace

TEST(PdbBundle, HeaderContentTest) {
    EXPECT_EQ(bundle_error(header("PDB BUNDLE", "1ABC") + "\nATOM\n"), kWithId);
    EXPECT_EQ(r::check_beem_bundle(header("PDB BUNDLE", "1ABC")).error().kind, tavik::AdapterError::Kind::PdbParse);
    EXPECT_EQ(bundle_error(header("PDB BUNDLE", "1ABC") + "\r\n"), kWithId);
    EXPECT_EQ(bundle_error(header("PDB BUNDLE", "1ABC") + "   trailing"), kWithId);
    EXPECT_NE(bundle_error(header("PDB BUNDLE", " AB ")).find("download/AB.cif.gz"), std::string::npos);
    EXPECT_EQ(bundle_error(header("pdb bundle", "1ABC")), "ok");
    // Byte 40 lies after the bundle words but before the id, so the refusal stands and the message
    // falls back to the general link. A blank id, or one that ends before column 66, has the same
    // result.
    EXPECT_EQ(bundle_error(header("PDB BUNDLE", "1ABC").substr(0, 40)), kWithoutId);
    EXPECT_EQ(bundle_error(header("PDB BUNDLE", "    ")), kWithoutId);
    EXPECT_EQ(bundle_error(header("PDB BUNDLE", "1AB")), kWithoutId);  // 65 bytes
    EXPECT_EQ(bundle_error("HEADER PDB BUNDLE"), kWithoutId);
    EXPECT_EQ(bundle_error("REMARK PDB BUNDLE\nheader PDB BUNDLE\n"), "ok");
    EXPECT_EQ(bundle_error(""), "ok");
    // Column 63 is the tail of a two-byte character: no id.
    std::string cut = "HEADER    PDB BUNDLE";
    // One byte less than usual, so the two-byte character fills columns 62 and 63 and the id field
    // would begin in its middle.
    cut.resize(61, ' ');
    cut += "\xC3\xA9" "ABC";
    EXPECT_EQ(bundle_error(cut), kWithoutId);
}

TEST(PdbBundle, OnlyTheFirstFiftyLines) {
    std::string text;
    for (int i = 0; i < 49; ++i) text += "REMARK\n";
    EXPECT_EQ(bundle_error(text + header("PDB BUNDLE", "1ABC") + "\n"), kWithId);
    EXPECT_EQ(bundle_error(text + "REMARK\n" + header("PDB BUNDLE", "1ABC") + "\n"), "ok");
}

TEST(PdbBundle, NameTest) {
    auto id_error = [](std::string_view id) {
        return "Failed to parse PDB: BeEM split PDB bundle detected; the tavik PDB adapter does not support split "
               "bundles. Use the mmCIF adapter (download https://files.rcsb.org/download/" +
               std::string(id) + ".cif.gz) instead.";
    };
    // The empty text has no header, so the refusal must come from the name. The directory is
    // dropped and the id keeps its letter case.
    EXPECT_EQ(bundle_error("", "/data/1abc-pdb-bundle1.pdb"), id_error("1abc"));
    EXPECT_EQ(bundle_error("", "1ABC-PDB-BUNDLE12.PDB"), id_error("1ABC"));
    // The last bundle marker splits the name, so an earlier one stays part of the id.
    EXPECT_EQ(bundle_error("", "x-pdb-bundle9-pdb-bundle1.pdb"), id_error("x-pdb-bundle9"));
    EXPECT_EQ(bundle_error("", "dir/1abc-pdb-bundle1.pdb/"), id_error("1abc"));
    for (std::string_view p : {"1abc-pdb-bundle.pdb", "-pdb-bundle1.pdb", "1abc-pdb-bundle1.ent", "1abc-pdb-bundle1x.pdb",
                               "1abc-pdb-bundle1.pdb/..", "", "/", "1abc-pdb-bundle1.pdb\xFF"})
        EXPECT_EQ(bundle_error("", p), "ok") << p;
    // A name that falls through still runs the content test.
    EXPECT_EQ(bundle_error(header("PDB BUNDLE", "1ABC"), "1abc-pdb-bundle.pdb"), kWithId);
}

TEST(PdbDocument, EntriesRefuseBeforeTheyReadOrWrite) {
    namespace pdb = tavik::adapters::pdb;
    using tavik::Completion;
    // A readable atom line, so without the bundle check these reads would succeed and the refusal
    // tests would fail.
    const std::string water_line = "HETATM    1  O   HOH A   1       1.000   2.000   3.000  1.00  0.00           O\n";
    auto bundle = pdb::read_pdb(header("PDB BUNDLE", "1ABC") + "\n" + water_line, Completion::Raw);
    ASSERT_FALSE(bundle.has_value());
    EXPECT_EQ(bundle.error().display(), kWithId);
    auto named = pdb::read_pdb(water_line, Completion::Raw, "/data/1abc-pdb-bundle1.pdb");
    ASSERT_FALSE(named.has_value());
    EXPECT_NE(named.error().display().find("download/1abc.cif.gz"), std::string::npos);
    auto read = pdb::read_pdb(water_line, Completion::Raw);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, *pdb::parse::parse_pdb_to_entities(water_line, Completion::Raw));
    EXPECT_EQ(pdb::read_pdb("", Completion::Raw).error().display(), "Failed to parse PDB: No atoms found in structure");

    const auto too_many = handles(big_ligand(100000));
    auto refused = pdb::write_pdb(too_many);
    ASSERT_FALSE(refused.has_value());
    // The message must equal the validator's own, which shows that write_pdb passes the refusal on
    // unchanged.
    EXPECT_EQ(refused.error().display(), verdict(too_many));
    const auto fits = handles(water(2));
    auto written = pdb::write_pdb(fits);
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, pdb::write::write_pdb_document(fits));
}

TEST(PdbWritable, TheFourLegacyLimits) {
    EXPECT_EQ(verdict({}), "ok");
    EXPECT_EQ(verdict(handles(big_ligand(99999))), "ok");
    // Atoms add up over entities: 99998 from the ligand and one from each of the two waters.
    EXPECT_EQ(verdict(handles(big_ligand(99998), water(2))),
              wrapped("100000 atoms exceed the legacy cap of 99999"));
    EXPECT_EQ(verdict(handles(big_ligand(20000))), "ok");

    std::vector<Handle> polymers;
    // These polymers share an empty chain id and have no residues, so the cap counts entities, not
    // distinct ids. The NAEntity added below counts toward the same cap.
    for (int i = 0; i < 62; ++i) polymers.push_back(handles(protein("", {}))[0]);
    EXPECT_EQ(verdict(polymers), "ok");
    polymers.push_back(handles(NAEntity{})[0]);
    EXPECT_EQ(verdict(polymers), wrapped("63 polymer chains exceed the legacy cap of 62"));

    EXPECT_EQ(verdict(handles(ligand("LIG", {}, "AB"))),
              wrapped("chain id \"AB\" is multi-character and cannot fit the single-column legacy PDB chain field"));
    // One character but two bytes: the limit is measured in bytes.
    EXPECT_EQ(verdict(handles(water(1, "\xC3\xA9"))),
              wrapped("chain id \"\xC3\xA9\" is multi-character and cannot fit the single-column legacy PDB chain field"));
    EXPECT_EQ(verdict(handles(water(1, "A\"\\\x01"))),
              wrapped("chain id \"A\\\"\\\\\\u{1}\" is multi-character and cannot fit the single-column legacy PDB "
                      "chain field"));
    EXPECT_EQ(verdict(handles(water(1, "A"), water(1, ""))), "ok");

    EXPECT_EQ(verdict(handles(water(10000))),
              wrapped("entity has 10000 residues exceeding the legacy per-chain cap of 9999"));
    // The residues all carry number 1, so the cap counts residues and does not look at their
    // numbers.
    std::vector<ResidueSpec> many(10000, ResidueSpec{"GLY", 1, {}});
    EXPECT_EQ(verdict(handles(protein("A", many))),
              wrapped("entity has 10000 residues exceeding the legacy per-chain cap of 9999"));
    many.pop_back();
    EXPECT_EQ(verdict(handles(protein("A", many))), "ok");

    // The earlier check wins.
    EXPECT_EQ(verdict(handles(big_ligand(100000), ligand("LIG", {}, "AB"))),
              wrapped("100000 atoms exceed the legacy cap of 99999"));
    EXPECT_EQ(verdict(handles(ligand("LIG", {}, "AB"), water(10000))),
              wrapped("chain id \"AB\" is multi-character and cannot fit the single-column legacy PDB chain field"));
}

TEST(PdbWritable, ValuesMustFitTheirColumns) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case { float x, y, z, occ, b; std::string_view reason; };
    // Fit is judged on the rounded text, eight bytes for coordinates and six for occupancy and
    // B-factor. -999.999 takes exactly eight, but -999.9996 rounds to -1000.000, which takes nine.
    // NaN and infinity are refused although their text is short enough, and of two bad fields the
    // earlier is named.
    const Case cases[] = {
        {9999.999f, -999.999f, 0, 999.99f, -99.99f, ""},
        {-0.0f, -0.0004f, 0, -0.004f, 0, ""},
        {10000.0f, 0, 0, 1, 0, "x value 10000.000 does not fit its legacy PDB column"},
        {-999.9996f, 0, 0, 1, 0, "x value -1000.000 does not fit its legacy PDB column"},
        {0, nan, inf, 1, 0, "y value NaN does not fit its legacy PDB column"},
        {0, 0, -inf, 1, 0, "z value -inf does not fit its legacy PDB column"},
        {0, 0, 0, inf, 0, "occupancy value inf does not fit its legacy PDB column"},
        {0, 0, 0, 1000.0f, 0, "occupancy value 1000.00 does not fit its legacy PDB column"},
        {0, 0, 0, 1, -99.995f, "B-factor value -100.00 does not fit its legacy PDB column"},
        {0, 0, 0, 1, 12345.0f, "B-factor value 12345.00 does not fit its legacy PDB column"},
    };
    for (const auto& c : cases) {
        auto es = handles(protein("A", {{"GLY", 1, {atom("N", Element::N), atom("CA", Element::C, c.x, c.y, c.z, c.occ, c.b)}}}));
        EXPECT_EQ(verdict(es), c.reason.empty() ? std::string("ok") : wrapped(c.reason)) << c.reason;
    }
    // Atoms the writer leaves out (outside every residue range) are not looked at.
    ProteinEntity p = protein("A", {{"GLY", 1, {atom("N", Element::N)}}});
    // The atom list grows but no residue range does, so the NaN belongs to no residue.
    p.atoms.push_back(atom("X", Element::C, nan));
    EXPECT_EQ(verdict(handles(std::move(p))), "ok");
    // Entity order, then atom order, then field order.
    auto es = handles(water(1), ligand("LIG", {atom("C1", Element::C, 0, 0, 0, 1, 1e6f), atom("C2", Element::C, 1e6f)}),
                      ligand("LIG", {atom("C1", Element::C, nan)}));
    // The B-factor of C1 is reported ahead of the x of C2, so one atom passes through all its
    // fields before the next is looked at.
    EXPECT_EQ(verdict(es), wrapped("B-factor value 1000000.00 does not fit its legacy PDB column"));
}

TEST(PdbWritable, PolymerResidueNumbers) {
    // Four columns hold -999 to 9999. The residues have no atoms, yet their numbers are still
    // checked.
    for (std::int32_t seq : {-999, 9999}) EXPECT_EQ(verdict(handles(protein("A", {{"GLY", seq, {}}}))), "ok");
    EXPECT_EQ(verdict(handles(protein("A", {{"GLY", 1, {}}, {"GLY", 12345, {}}}))),
              wrapped("residue number value 12345 does not fit its legacy PDB column"));
    EXPECT_EQ(verdict(handles(protein("A", {{"GLY", -1000, {}}}))),
              wrapped("residue number value -1000 does not fit its legacy PDB column"));
    // Values are checked before residue numbers.
    EXPECT_EQ(verdict(handles(protein("A", {{"GLY", 12345, {}}}), water(1), ligand("L", {atom("C", Element::C, 1e5f)}))),
              wrapped("x value 100000.000 does not fit its legacy PDB column"));
}

TEST(PdbWritable, LineBreaksInNames) {
    // A line break in an atom, residue or chain name would split the fixed-column record in two.
    // The message shows the break escaped, and a tab is allowed.
    EXPECT_EQ(verdict(handles(protein("A", {{"GLY", 1, {atom("C\nA", Element::C)}}}))),
              wrapped("\"C\\nA\" contains a line break"));
    EXPECT_EQ(verdict(handles(ligand("A\rB", {atom("C", Element::C)}))), wrapped("\"A\\rB\" contains a line break"));
    EXPECT_EQ(verdict(handles(protein("A", {{"G\nY", 1, {}}}))), wrapped("\"G\\nY\" contains a line break"));
    EXPECT_EQ(verdict(handles(water(1, "\n"))), wrapped("\"\\n\" contains a line break"));
    EXPECT_EQ(verdict(handles(water(1, "\t"), ligand("A\tB", {atom("C\tA", Element::C)}))), "ok");
    // Residue numbers come first.
    EXPECT_EQ(verdict(handles(water(1, "\n"), protein("A", {{"GLY", 10000, {}}}))),
              wrapped("residue number value 10000 does not fit its legacy PDB column"));
}

TEST(PdbWritable, SerialAndNonPolymerResidueCaps) {
    // A polymer uses one serial number more than it has atoms, so 99998 atoms pass and 99999 need
    // 100000 numbers. The atom cap alone would allow both.
    EXPECT_EQ(verdict(handles(protein("A", {{"GLY", 1, std::vector<Atom>(99998, atom("C", Element::C))}}))), "ok");
    EXPECT_EQ(verdict(handles(protein("A", {{"GLY", 1, std::vector<Atom>(99999, atom("C", Element::C))}}))),
              wrapped("100000 serial numbers exceed the legacy cap of 99999"));

    std::vector<Handle> ligands;
    // Each ligand is one residue, so these use up all 9999 numbers and the water added next is the
    // 10000th. This cap spans all non-polymer entities together.
    for (int i = 0; i < 9999; ++i) ligands.push_back(handles(big_ligand(1))[0]);
    EXPECT_EQ(verdict(ligands), "ok");
    ligands.push_back(handles(water(1))[0]);
    EXPECT_EQ(verdict(ligands), wrapped("10000 non-polymer residues exceed the legacy cap of 9999"));
    EXPECT_EQ(verdict(handles(water(5000), water(4999))), "ok");
    // The numbers of a polymer in the blank column are stepped over, so they take room.
    EXPECT_EQ(verdict(handles(protein("", {{"GLY", 0, {}}, {"GLY", 7, {}}}), water(5000), water(4998))), "ok");
    // In the case above, residue 0 lies outside 1 to 9999 and takes no room, so 7 alone lowers the
    // cap to 9998 and 5000 + 4998 just fits. Here 7 and 9 lower it to 9997.
    EXPECT_EQ(verdict(handles(protein("", {{"GLY", 7, {}}, {"GLY", 9, {}}}), water(5000), water(4998))),
              wrapped("9998 non-polymer residues exceed the legacy cap of 9997"));
    // A polymer in column A leaves the numbers of the blank column free, so all 9999 fit.
    EXPECT_EQ(verdict(handles(protein("A", {{"GLY", 7, {}}, {"GLY", 9, {}}}), water(5000), water(4999))), "ok");
    // Each water entity also breaks no cap of its own with 5000 residues, so the shared cap
    // refuses, and it reports the full total.
    EXPECT_EQ(verdict(handles(water(5000), water(5000), big_ligand(1))),
              wrapped("10001 non-polymer residues exceed the legacy cap of 9999"));
}
