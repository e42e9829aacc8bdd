/*
 * Pins the exact text the mmCIF writer produces: header, row layout, chain labels, number formats
 * and quoting, along with its refusal of non-finite coordinates. Small builders make entities from
 * a few atoms, written serialises them, and rows_of cuts off the fixed header so that tests
 * compare single rows. The quoting tests call cif_quote directly and, through value_texts, run its
 * output through the real parser to show that the value comes back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "adapters/cif/parse.hpp"
#include "adapters/cif/write.hpp"
#include "util/log.hpp"

using namespace tavik;
using namespace tavik::adapters::cif;
using write::assembly_to_mmcif;
using write::cif_quote;

namespace {

// The column order here fixes the meaning of each field in the expected rows. Its length is also
// the offset at which rows_of starts, so a change in the writer's header must be made here too.
const std::string kHeader =
    "data_tavik\n#\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n"
    "_atom_site.label_atom_id\n_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
    "_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.occupancy\n"
    "_atom_site.B_iso_or_equiv\n_atom_site.pdbx_formal_charge\n_atom_site.pdbx_PDB_ins_code\n"
    "_atom_site.auth_seq_id\n_atom_site.auth_asym_id\n_atom_site.pdbx_PDB_model_num\n";

Atom atom(std::string_view name, Element e, Vec3 p, float occ = 1.0f, float b = 0.0f, std::int8_t charge = 0) {
    Atom a;
    a.position = p;
    a.occupancy = occ;
    a.b_factor = b;
    a.element = e;
    a.name = AtomName::pad(name);
    a.formal_charge = charge;
    return a;
}

Residue residue(std::string_view name, std::int32_t seq, std::uint32_t start, std::uint32_t end) {
    Residue r;
    r.name = ResName::pad(name);
    r.label_seq = seq;
    // The range is half-open: {0, 2} covers atoms 0 and 1, and equal ends cover none.
    r.atom_range = {start, end};
    return r;
}

MoleculeEntity protein(std::string chain, std::vector<Atom> atoms, std::vector<Residue> residues) {
    ProteinEntity p;
    p.atoms = AtomColumns::from_atoms(std::move(atoms));
    p.residues = std::move(residues);
    p.chain_id = std::move(chain);
    return MoleculeEntity(std::move(p));
}

MoleculeEntity ligand(std::string chain, std::string_view code, std::vector<Atom> atoms) {
    SmallMoleculeEntity s;
    s.atoms = AtomColumns::from_atoms(std::move(atoms));
    s.chain_id = std::move(chain);
    s.residue_name = ResName::pad(code);
    return MoleculeEntity(std::move(s));
}

std::string written(std::vector<MoleculeEntity> es) {
    auto text = assembly_to_mmcif(Assembly(std::move(es)));
    EXPECT_TRUE(text.has_value()) << text.error().display();
    // After a failed write the empty text is shorter than the header, so rows_of returns no rows
    // and the caller's size check fails.
    return text.value_or("");
}

// Expects each line to end in a line feed. The closing "#" counts as a row, so two atoms give
// three rows.
std::vector<std::string> rows_of(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t pos = kHeader.size();
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        rows.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return rows;
}

// Tokens that are not text values become "<not text>", so a quoted "?" that was read back as a
// null would show up in the comparison. Parsing stops at the first error, leaving "<error>" as the
// last item.
std::vector<std::string> value_texts(std::string_view text) {
    parse::Parser p(text);
    std::vector<std::string> out;
    for (;;) {
        auto t = p.next();
        // The outer result tells of a parse error, while an empty inner one marks the end of the
        // input.
        if (!t) {
            out.push_back("<error>");
            return out;
        }
        if (!*t) return out;
        out.push_back((*t)->kind == parse::Token::Kind::Value && (*t)->value_kind == dom::Value::Kind::Text
                          ? std::string((*t)->text)
                          : "<not text>");
    }
}

}  // namespace

TEST(CifWrite, EmptyAssemblyWritesHeaderOnly) {
    EXPECT_EQ(assembly_to_mmcif(Assembly{}), kHeader + "#\n");
}

TEST(CifWrite, RowTemplateAndNumbers) {
    std::vector<MoleculeEntity> es;
    // The values probe rounding: -0.0001 keeps its sign and is written as -0.000. The float
    // nearest -1.0005 is about -1.00049996, so three decimals give -1.000. A charge of 0 is
    // written as "?", while -1 is written out.
    es.push_back(protein("A", {atom("N", Element::N, {1.0f, -0.0001f, 2.5f}, 1.0f, 15.5f, -1),
                               atom("CA", Element::C, {-1.0005f, 0.0f, 1e6f})},
                         {residue("ALA", 12, 0, 2)}));
    // Author and label numbers differ on purpose, so the row shows 12 in label_seq_id and 10 in
    // auth_seq_id and a swap would be noticed.
    es[0].residues()->at(0).ins_code = 'A';
    es[0].residues()->at(0).auth_seq = 10;
    auto rows = rows_of(written(std::move(es)));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "ATOM 1 N N . ALA A 12 1.000 -0.000 2.500 1.00 15.50 -1 A 10 A 1");
    EXPECT_EQ(rows[1], "ATOM 2 C CA . ALA A 12 -1.000 0.000 1000000.000 1.00 0.00 ? A 10 A 1");
    EXPECT_EQ(rows[2], "#");
}

TEST(CifWrite, LabelsAvoidChainIdsInUse) {
    // Polymers keep their chain id, while ligands take the next label that no entity uses as its
    // id. A and C are taken, so the first ligand gets B and the second gets D, not its own C.
    std::vector<MoleculeEntity> es;
    es.push_back(protein("A", {atom("CA", Element::C, {})}, {residue("GLY", 1, 0, 1)}));
    es.push_back(ligand("A", "HEM", {atom("FE", Element::Fe, {})}));
    es.push_back(ligand("C", "ZN", {atom("ZN", Element::Zn, {})}));
    auto rows = rows_of(written(std::move(es)));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1], "HETATM 2 Fe FE . HEM B . 0.000 0.000 0.000 1.00 0.00 ? . 1 B 1");
    EXPECT_EQ(rows[2], "HETATM 3 Zn ZN . ZN D . 0.000 0.000 0.000 1.00 0.00 ? . 1 D 1");
}

TEST(CifWrite, EmptyPolymerChainIdTakesAFreshLabelAndWaterNumbering) {
    std::vector<MoleculeEntity> es;
    es.push_back(protein("", {atom("CA", Element::C, {})}, {residue("GLY", -3, 0, 1)}));
    BulkEntity w;
    w.atoms = AtomColumns::from_atoms({atom("O", Element::O, {}), atom("O", Element::O, {}), atom("O", Element::O, {})});
    w.residue_name = ResName::pad("HOH");
    // Three atoms in three molecules make one oxygen each, so auth_seq_id counts the molecules: 1
    // for the first oxygen and 3 for the third, under one shared chain label.
    w.molecule_count = 3;
    es.push_back(MoleculeEntity(std::move(w)));
    auto rows = rows_of(written(std::move(es)));
    ASSERT_EQ(rows.size(), 5u);
    // Readers drop a row without label_asym_id; the author column keeps the empty id.
    EXPECT_EQ(rows[0], "ATOM 1 C CA . GLY A -3 0.000 0.000 0.000 1.00 0.00 ? . -3 '' 1");
    EXPECT_EQ(rows[1], "HETATM 2 O O . HOH B . 0.000 0.000 0.000 1.00 0.00 ? . 1 B 1");
    EXPECT_EQ(rows[3], "HETATM 4 O O . HOH B . 0.000 0.000 0.000 1.00 0.00 ? . 3 B 1");
}

TEST(CifWrite, AtomsOutsideResiduesAndEmptyRangesWriteNothing) {
    std::vector<MoleculeEntity> es;
    // Atom 1 lies between the ranges and GLY has the empty range {1, 1}, so neither gives a row.
    // The serial number counts written atoms, which makes CA number 2 although its index is 2 from
    // zero.
    es.push_back(protein("B", {atom("N", Element::N, {}), atom("X1", Element::C, {}), atom("CA", Element::C, {})},
                         {residue("ALA", 1, 0, 1), residue("GLY", 2, 1, 1), residue("SER", 3, 2, 3)}));
    es.push_back(ligand("", "EMP", {}));  // takes label A even without atoms
    es.push_back(ligand("", "NA", {atom("NA", Element::Na, {})}));
    auto rows = rows_of(written(std::move(es)));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].substr(0, 20), "ATOM 1 N N . ALA B 1");
    EXPECT_EQ(rows[1].substr(0, 21), "ATOM 2 C CA . SER B 3");
    EXPECT_EQ(rows[2], "HETATM 3 Na NA . NA C . 0.000 0.000 0.000 1.00 0.00 ? . 1 C 1");
}

TEST(CifWrite, NonFiniteOccupancyAndBFactorAreUnknown) {
    std::vector<MoleculeEntity> es;
    // Occupancy and B-factor have an unknown form in the text, so bad values become "?" without
    // stopping the write. The third "?" in the row is the zero charge.
    es.push_back(ligand("L", "UNL", {atom("C1", Element::C, {1, 2, 3}, NAN, -INFINITY)}));
    auto rows = rows_of(written(std::move(es)));
    EXPECT_EQ(rows.at(0), "HETATM 1 C C1 . UNL A . 1.000 2.000 3.000 ? ? ? . 1 A 1");
}

// A reader would drop the atom, so the writer refuses: the first non-finite
// coordinate among the atoms it writes, in writing order.
TEST(CifWrite, NonFiniteCoordinateRefusesTheWrite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto with_ids = [](std::vector<MoleculeEntity> es) {
        // Ids start at 10 so that the entity number in a message cannot be mistaken for a position
        // in the list.
        for (std::size_t i = 0; i < es.size(); ++i)
            std::visit([i](auto& e) { e.id = EntityId(10 + i); }, es[i].payload);
        return Assembly(std::move(es));
    };
    // Only the atom at index 2 varies, so the test can place a bad value inside or outside a
    // residue's range.
    auto backbone = [](Vec3 third) {
        return std::vector<Atom>{atom("N", Element::N, {}), atom("CA", Element::C, {}), atom("C", Element::C, third)};
    };
    struct Case {
        std::string name;
        std::vector<MoleculeEntity> entities;
        std::string message;
    };
    std::vector<Case> cases;
    {
        std::vector<MoleculeEntity> es;
        // Both y and z are bad; the message must name y, and it counts atoms from zero within the
        // entity.
        es.push_back(protein("A", backbone({0, inf, nan}), {residue("GLY", 1, 0, 3)}));
        cases.push_back({"y before z", std::move(es), "cannot write mmCIF: y value inf of atom 2 in entity 10 is not finite"});
    }
    {
        std::vector<MoleculeEntity> es;
        es.push_back(protein("A", backbone({0, 0, 0}), {residue("GLY", 1, 0, 3)}));
        // The sign bit of a NaN must not show in the message, since otherwise the text could
        // differ between platforms.
        es.push_back(ligand("B", "UNL", {atom("C1", Element::C, {}), atom("C2", Element::C, {std::copysign(nan, -1.0f), 0, 0})}));
        cases.push_back({"negative NaN", std::move(es), "cannot write mmCIF: x value NaN of atom 1 in entity 11 is not finite"});
    }
    {
        // The atom no residue covers is not written; the next entity's is.
        std::vector<MoleculeEntity> es;
        // The range ends before index 2, so the infinite x there is not written and must not cause
        // the refusal.
        es.push_back(protein("A", backbone({inf, 0, 0}), {residue("GLY", 1, 0, 2)}));
        BulkEntity w;
        w.atoms = AtomColumns::from_atoms({atom("O", Element::O, {}), atom("O", Element::O, {0, 0, -inf})});
        w.residue_name = ResName::pad("HOH");
        es.push_back(MoleculeEntity(std::move(w)));
        cases.push_back({"uncovered atom", std::move(es), "cannot write mmCIF: z value -inf of atom 1 in entity 11 is not finite"});
    }
    for (auto& c : cases) {
        auto text = assembly_to_mmcif(with_ids(std::move(c.entities)));
        ASSERT_FALSE(text.has_value()) << c.name;
        EXPECT_EQ(text.error().display(), c.message) << c.name;
    }
}

TEST(CifWrite, NamesAreQuotedWhereNeeded) {
    std::vector<MoleculeEntity> es;
    // O5' can go bare because a quote inside a word opens nothing. A leading underscore would read
    // as a tag and a lone "?" as a null, so those two need quotes.
    es.push_back(protein("A", {atom("O5'", Element::O, {}), atom("_X", Element::C, {}), atom("?", Element::C, {})},
                         {residue("A B", 1, 0, 3)}));
    // A blank insertion code has to be quoted, or the columns after it would shift by one.
    es[0].residues()->at(0).ins_code = ' ';
    auto rows = rows_of(written(std::move(es)));
    EXPECT_EQ(rows.at(0), "ATOM 1 O O5' . 'A B' A 1 0.000 0.000 0.000 1.00 0.00 ? ' ' 1 A 1");
    EXPECT_EQ(rows.at(1).substr(0, 16), "ATOM 2 C '_X' . ");
    EXPECT_EQ(rows.at(2).substr(0, 15), "ATOM 3 C '?' . ");
}

TEST(CifQuote, Table) {
    struct Case {
        std::string_view in, out;
    };
    // A quote closes a CIF string only before white space, so "it's ok" fits in single quotes
    // while "it' s" needs double ones. A value that rules out both goes into a text field between
    // semicolon lines. Reserved words are matched without regard to case, but "loopy" is not one
    // of them.
    const Case cases[] = {
        {"", "''"}, {"CA", "CA"}, {"O5'", "O5'"}, {"a'b", "a'b"}, {".", "'.'"}, {"?", "'?'"},
        {"..", ".."}, {"A B", "'A B'"}, {"_x", "'_x'"}, {"'x", "''x'"}, {"\"x", "'\"x'"},
        {"$x", "'$x'"}, {"[x", "'[x'"}, {"]x", "']x'"}, {";x", "';x'"}, {"C#1", "'C#1'"}, {"#", "'#'"},
        {"data_x", "'data_x'"}, {"DATA_", "'DATA_'"}, {"Loop_", "'Loop_'"}, {"save_", "'save_'"},
        {"global_", "'global_'"}, {"STOP_", "'STOP_'"}, {"loopy", "loopy"},
        {"it's ok", "'it's ok'"}, {"it' s", "\"it' s\""}, {"a' b", "\"a' b\""}, {"a'#", "\"a'#\""},
        {"a' b\" c", "\n;a' b\" c\n;"}, {"x\ny", "\n;x\ny\n;"}, {"x\n;y", "\n;x\n ;y\n;"},
        {"a\xc2\xa0" "b", "'a\xc2\xa0" "b'"}, {"x\ty", "'x\ty'"},
        // Only printable ASCII goes bare: other CIF readers refuse the rest.
        {"\xc3\xa9", "'\xc3\xa9'"}, {"\xef\xbb\xbf" "CA", "'\xef\xbb\xbf" "CA'"}, {"A\x01" "B", "'A\x01" "B'"},
        {std::string_view("N\0", 2), std::string_view("'N\0'", 4)}, {"A\x7f", "'A\x7f'"}, {"\xff", "'\xff'"},
        {"\xc3\xa9' x", "\"\xc3\xa9' x\""}, {"\x01' \"\x01\" ", "\n;\x01' \"\x01\" \n;"}, {"~!", "~!"},
    };
    for (const auto& c : cases) EXPECT_EQ(cif_quote(c.in), c.out) << c.in;
}

TEST(CifQuote, LineFeedBeforeSemicolonIsPatchedWithARecord) {
    std::vector<log::Record> records;
    auto prev = log::set_capture([&](const log::Record& r) { records.push_back(r); });
    // A semicolon at the start of a line would end the text field, so a blank is put before it.
    // That changes the value, hence the debug record.
    EXPECT_EQ(cif_quote("a\n;b"), "\n;a\n ;b\n;");
    log::set_capture(prev);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, log::Level::Debug);
    EXPECT_EQ(records[0].target, "tavik::adapters::cif::write");
}

// Whatever the value, its quoted form between two bare values reads back as
// exactly three values with the middle one unchanged.
TEST(CifQuote, EveryQuotedValueReadsBack) {
    std::string alphabet = "ab_'\"#; \t\n\r\f.?$[]dD\x01\x7f\xc3\xa9\xff";
    // Added separately because a literal passed as a C string would end at the NUL.
    alphabet.push_back('\0');
    std::mt19937 rng(7);
    for (int n = 0; n < 20000; ++n) {
        std::string v;
        // Lengths run from 0 to 8, so the empty value is tested as well.
        const std::size_t len = rng() % 9;
        for (std::size_t i = 0; i < len; ++i) v.push_back(alphabet[rng() % alphabet.size()]);
        // These values are altered by the added blank and cannot come back unchanged.
        if (v.find("\n;") != std::string::npos) continue;
        std::string quoted = cif_quote(v);
        // The neighbours show that a quoted form neither runs on into the next value nor splits
        // into two.
        auto vals = value_texts("x " + quoted + " y");
        ASSERT_EQ(vals, (std::vector<std::string>{"x", v, "y"})) << "value [" << v << "] written [" << quoted << "]";
    }
    // The random alphabet lacks letters these words need, so the loop above cannot produce them.
    for (std::string v : {"data_", "save_a", "loop_", "global_", "stop_"})
        EXPECT_EQ(value_texts("x " + cif_quote(v) + " y"), (std::vector<std::string>{"x", v, "y"}));
}

TEST(CifWrite, ChainLabelsCountInBijectiveBase26) {
    // There are 26 one-letter and 676 two-letter labels, 702 together, so index 701 is the last
    // two-letter label and index 702 the first with three. There is no zero digit, which is why AA
    // follows Z directly.
    write::ChainLabeller l({});
    std::vector<std::string> got;
    for (int i = 0; i < 703; ++i) got.push_back(l.synth_label());
    EXPECT_EQ(got[0], "A");
    EXPECT_EQ(got[25], "Z");
    EXPECT_EQ(got[26], "AA");
    EXPECT_EQ(got[27], "AB");
    EXPECT_EQ(got[701], "ZZ");
    EXPECT_EQ(got[702], "AAA");
}
