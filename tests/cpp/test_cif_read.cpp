/*
 * Runs mmCIF text through two independent readers and checks their entities, messages and
 * differences. parse_mmcif_scan is the fast reader and ends in entities, an error or a decline;
 * parse_mmcif_dom_to_entities builds a document first and ends in entities or an error. read_mmcif
 * is the combined entry point, checked to give the document reader's entities where the fast one
 * declines. Most inputs are glued together from the shared string pieces below, so a change to one
 * piece reaches many tests. The last tests use mutated text, the shared structure set and small
 * fixtures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "adapters/cif/dom_build.hpp"
#include "adapters/cif/read.hpp"
#include "adapters/cif/scan.hpp"
#include "test_data.hpp"

using namespace tavik;
using adapters::cif::dom_build::parse_mmcif_dom_to_entities;
using adapters::cif::read::read_mmcif;
using adapters::cif::scan::parse_mmcif_scan;
using Entities = std::vector<MoleculeEntity>;

using tavik::test::gunzip;
using tavik::test::read_file;
using tavik::test::read_fixture;

namespace {

// Entity ids 1, 2 and 3 match the label_entity_id cells of kRows: chain A is the polymer, B the
// zinc, C the water. Only entity 1 has a polymer type.
const std::string kEntities =
    "loop_\n_entity.id\n_entity.type\n1 polymer\n2 non-polymer\n3 water\n#\n"
    "_entity_poly.entity_id 1\n_entity_poly.type 'polypeptide(L)'\n#\n";

// Sixteen columns, in the order of the cells in the row strings. Tests that erase a tag must also
// leave out the matching cell, or every later value shifts by one column.
const std::string kTags =
    "loop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
    "_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.label_entity_id\n"
    "_atom_site.label_seq_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.occupancy\n"
    "_atom_site.B_iso_or_equiv\n_atom_site.auth_seq_id\n_atom_site.pdbx_PDB_model_num\n";

// One glycine backbone, one zinc ion and one water oxygen, all in model 1, so a complete read
// gives three entities.
const std::string kRows =
    "ATOM 1 N N . GLY A 1 1 0.000 0.000 0.000 1.00 10.00 1 1\n"
    "ATOM 2 C CA . GLY A 1 1 1.458 0.000 0.000 1.00 10.00 1 1\n"
    "ATOM 3 C C . GLY A 1 1 2.009 1.420 0.000 1.00 10.00 1 1\n"
    "ATOM 4 O O . GLY A 1 1 1.251 2.390 0.000 1.00 10.00 1 1\n"
    "HETATM 5 Zn ZN . ZN B 2 . 5.0 5.0 5.0 1.00 20.00 101 1\n"
    "HETATM 6 O O . HOH C 3 . 8.0 8.0 8.0 1.00 30.00 201 1\n";

// Joins header, hints, atom loop and trailing text in file order. What goes into before is seen
// ahead of the atoms and what goes into after follows them, a difference that matters to the fast
// reader's hints.
std::string base_text(std::string before = kEntities, std::string rows = kRows, std::string after = "#\n") {
    return "data_t\n#\n" + before + kTags + rows + after;
}

// A residue the vocabulary does not know, with a full backbone.
const std::string kXyzRows =
    "ATOM 1 N N . XYZ A 1 1 0.000 0.000 0.000 1.00 10.00 1 1\n"
    "ATOM 2 C CA . XYZ A 1 1 1.458 0.000 0.000 1.00 10.00 1 1\n"
    "ATOM 3 C C . XYZ A 1 1 2.009 1.420 0.000 1.00 10.00 1 1\n"
    "ATOM 4 O O . XYZ A 1 1 1.251 2.390 0.000 1.00 10.00 1 1\n";

// On a decline or an error this records a failure and returns an empty list, so callers that index
// the result assert its size first.
Entities fast_ok(const std::string& text, Completion level = Completion::Raw) {
    auto out = parse_mmcif_scan(text, level);
    // error() is null for a declined input, hence declined() is asked before the message is
    // fetched.
    EXPECT_TRUE(out.entities()) << (out.declined() ? "declined" : out.error()->display());
    return out.entities() ? std::move(*out.entities()) : Entities{};
}

// The document reader's counterpart of fast_ok, with the same empty list on failure.
Entities dom_ok(const std::string& text, Completion level = Completion::Raw) {
    auto out = parse_mmcif_dom_to_entities(text, level);
    // The streamed part is evaluated only when the check fails, so error() is not called on a
    // result that holds entities.
    EXPECT_TRUE(out.has_value()) << out.error().display();
    return out ? std::move(*out) : Entities{};
}

std::vector<MoleculeType> types_of(const Entities& es) {
    std::vector<MoleculeType> t;
    for (const auto& e : es) t.push_back(e.molecule_type());
    return t;
}

}  // namespace

TEST(CifRead, HintedEntitiesFromBothReaders) {
    const std::string text = base_text();
    Entities fast = fast_ok(text);
    // The types also fix the order of the entities, which follows the order of the chains in the
    // rows.
    EXPECT_EQ(types_of(fast), (std::vector{MoleculeType::Protein, MoleculeType::Ion, MoleculeType::Water}));
    // Compares whole entities, not just their types, so any difference in the parsed content fails
    // here.
    EXPECT_EQ(fast, dom_ok(text));
}

TEST(CifRead, DeclinedInputGivesTheSameEntitiesThroughTheDocument) {
    const std::string clean = base_text();
    // A loop whose last row is cut short by the next loop_ is not followed by the fast reader.
    const std::string broken = base_text("loop_\n_x.a\n_x.b\n1 2 3\n" + kEntities);
    EXPECT_TRUE(parse_mmcif_scan(broken, Completion::Heavy).declined());
    // The expected entities come from the fast reader on the clean text, so the broken text must
    // lose nothing, whether it goes straight to the document reader or through read_mmcif, at
    // either completion level.
    for (Completion level : {Completion::Raw, Completion::Heavy}) {
        Entities expected = fast_ok(clean, level);
        EXPECT_EQ(dom_ok(broken, level), expected);
        auto chained = read_mmcif(broken, level);
        ASSERT_TRUE(chained.has_value());
        EXPECT_EQ(*chained, expected);
    }
}

TEST(CifRead, LowestModelWithUnnumberedRows) {
    // The last cell is the model number: 2, 1, ? and 3. The lowest is 1 although the first row
    // says 2, so the readers cannot settle on the first number they meet. Chains X and W drop out,
    // Y stays, and Z stays because a row without a number is read along with the lowest model.
    const std::string rows =
        "HETATM 1 Zn ZN . ZN X 2 . 1 1 1 1 0 1 2\n"
        "HETATM 2 Mg MG . MG Y 2 . 2 2 2 1 0 1 1\n"
        "HETATM 3 Na NA . NA Z 2 . 3 3 3 1 0 1 ?\n"
        "HETATM 4 Cl CL . CL W 2 . 4 4 4 1 0 1 3\n";
    auto chains = [](const Entities& es) {
        std::vector<std::string> c;
        for (const auto& e : es) c.push_back(e.chain_id());
        return c;
    };
    const std::string text = base_text(kEntities, rows);
    EXPECT_EQ(chains(fast_ok(text)), (std::vector<std::string>{"Y", "Z"}));
    EXPECT_EQ(chains(dom_ok(text)), (std::vector<std::string>{"Y", "Z"}));

    // No model cell parses: every row is read.
    const std::string none = base_text(kEntities,
                                       "HETATM 1 Zn ZN . ZN X 2 . 1 1 1 1 0 1 a\n"
                                       "HETATM 2 Mg MG . MG Y 2 . 2 2 2 1 0 1 ?\n");
    EXPECT_EQ(chains(fast_ok(none)), (std::vector<std::string>{"X", "Y"}));
    EXPECT_EQ(chains(dom_ok(none)), (std::vector<std::string>{"X", "Y"}));
}

// The atoms belong to a residue name the vocabulary does not know, so the molecule type depends on
// the entity hints alone: a polypeptide hint that takes effect gives Protein, otherwise the result
// is Ligand.
TEST(CifRead, HintPrecedence) {
    const std::string poly = "_entity_poly.entity_id 1\n_entity_poly.type 'polypeptide(L)'\n";
    // before and after stand on either side of the atom loop; fast and dom hold the type expected
    // from each reader, since the two do not treat every hint alike.
    struct Case {
        std::string name, before, after;
        MoleculeType fast, dom;
    };
    // The fast reader goes by order: an entity type given before its id, or hints after the atom
    // loop, have no effect there, while the document reader uses them. A polymer entry alone is
    // enough for both, but an entity record typed ? cancels it in the fast reader. In the last
    // case the loose type item replaces the "other" of entity 1, the latest loop row, for the fast
    // reader only. With duplicate ids the first record counts for both.
    const Case cases[] = {
        {"hinted polymer", "_entity.id 1\n_entity.type polymer\n" + poly, "", MoleculeType::Protein,
         MoleculeType::Protein},
        {"no hints", "", "", MoleculeType::Ligand, MoleculeType::Ligand},
        {"polymer entry without entity record", poly, "", MoleculeType::Protein, MoleculeType::Protein},
        {"entity type ?", "_entity.id 1\n_entity.type ?\n" + poly, "", MoleculeType::Ligand, MoleculeType::Protein},
        {"entity loop row typed ?", "loop_\n_entity.id\n_entity.type\n1 ?\n" + poly, "", MoleculeType::Ligand,
         MoleculeType::Protein},
        {"entity type item before its id", "_entity.type polymer\n_entity.id 1\n" + poly, "", MoleculeType::Ligand,
         MoleculeType::Protein},
        {"hints after the atom loop", "", "_entity.id 1\n_entity.type polymer\n" + poly, MoleculeType::Ligand,
         MoleculeType::Protein},
        {"first record wins", "loop_\n_entity.id\n_entity.type\n1 non-polymer\n1 polymer\n" + poly, "",
         MoleculeType::Ligand, MoleculeType::Ligand},
        {"hints inside a save frame", "save_frame\n_entity.id 1\n_entity.type polymer\n" + poly + "save_\n", "",
         MoleculeType::Ligand, MoleculeType::Ligand},
        {"polymer type item after a loop row",
         "loop_\n_entity_poly.entity_id\n_entity_poly.type\n2 polyribonucleotide\n1 other\n"
         "_entity_poly.type 'polypeptide(L)'\n",
         "", MoleculeType::Protein, MoleculeType::Ligand},
    };
    for (const auto& c : cases) {
        const std::string text = base_text(c.before, kXyzRows, "#\n" + c.after);
        Entities fast = fast_ok(text);
        Entities dom = dom_ok(text);
        // Both lists must hold exactly one entity before the first element is read; the helpers
        // return an empty list when a reader fails.
        ASSERT_EQ(fast.size(), 1u) << c.name;
        ASSERT_EQ(dom.size(), 1u) << c.name;
        EXPECT_EQ(fast[0].molecule_type(), c.fast) << c.name;
        EXPECT_EQ(dom[0].molecule_type(), c.dom) << c.name;
    }
}

TEST(CifRead, DocumentReaderErrors) {
    const std::string two_blocks =
        "mmCIF input has {} data blocks; the coordinate adapter consumes single-block files only. Use a "
        "chemical-component dictionary adapter for components.cif-style inputs.";
    auto blocks = [&](int n) {
        // Works on a copy, because replace changes the string in place and the template is needed
        // again for another count.
        std::string s = two_blocks;
        return s.replace(s.find("{}"), 2, std::to_string(n));
    };
    std::string tags_without_y = kTags;
    // 19 is the length of the tag with its line break, so the whole line goes and the remaining
    // columns close up. The same holds for the 25 below.
    tags_without_y.erase(tags_without_y.find("_atom_site.Cartn_y\n"), 19);
    std::string tags_without_atom_id = kTags;
    tags_without_atom_id.erase(tags_without_atom_id.find("_atom_site.label_atom_id\n"), 25);
    struct Case {
        std::string text, message;
    };
    // The offsets count from zero: 57 blanks put the open quote at byte 57, and "data_a" plus its
    // line break put the semicolon at byte 7. 1e39 is beyond the range of a float and becomes inf,
    // reported with the name of the second atom, since the first is valid. In the last case one
    // row has a null chain and the other is a cell short; both are dropped without an error of
    // their own, which leaves no atoms.
    const Case cases[] = {
        {std::string(57, ' ') + "'open", "CIF parse error: unterminated quoted string at byte offset 57"},
        {"data_a\n;never closed\n", "CIF parse error: unterminated semicolon text field at byte offset 7"},
        {base_text() + "data_b\n", blocks(2)},
        {base_text() + "data_b\ndata_c\n", blocks(3)},
        {"# only a comment\nloop_ _a.b 1\n", "No data blocks in CIF"},
        {"data_a\n_atom_site.label_atom_id CA\n", "No _atom_site loop in CIF"},
        {"data_a\n" + tags_without_atom_id + "ATOM 1 N . GLY A 1 1 0 0 0 1 0 1 1\n", "No _atom_site loop in CIF"},
        {"data_a\n" + tags_without_y + "ATOM 1 N N . GLY A 1 1 0 0 1 0 1 1\n",
         "_atom_site missing required column _atom_site.Cartn_y"},
        {base_text("", "ATOM 1 C CA . GLY A 1 1 nan 0 0 1 0 1 1\n"), "invalid coordinate: x = NaN (atom CA)"},
        {base_text("", "ATOM 1 C CA . GLY A 1 1 0 0 0 1 0 1 1\nATOM 2 C CB . GLY A 1 1 0 1e39 0 1 0 1 1\n"),
         "invalid coordinate: y = inf (atom CB)"},
        {base_text("", ""), "No atoms found in CIF"},
        {base_text("", "ATOM 1 C CA . GLY . 1 1 0 0 0 1 0 1 1\nATOM 1 C CA . GLY A 1 1 ? 0 0 1 0 1\n"),
         "No atoms found in CIF"},
    };
    for (const auto& c : cases) {
        auto r = parse_mmcif_dom_to_entities(c.text, Completion::Raw);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().kind, AdapterError::Kind::InvalidFormat);
        EXPECT_EQ(r.error().message, c.message);
        // display() puts the prefix for the error kind in front of the bare message.
        EXPECT_EQ(r.error().display(), "Invalid format: " + c.message);
    }
}

TEST(CifRead, DocumentReaderSeesCapitalTagsAndSkipsShortRows) {
    // kTags also contains the loop_ keyword, so this covers a capital LOOP_ as well as capital tag
    // names.
    std::string upper = kTags;
    // toupper is undefined for negative values other than EOF, which a plain char may hold, hence
    // the cast.
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    // The added water row has 12 cells for 16 columns. It must vanish without an error, leaving
    // the same entities as the plain text.
    const std::string text = "data_a\n" + kEntities + upper + kRows + "HETATM 7 O O . HOH C 3 . 9 9 9\n";
    Entities dom = dom_ok(text);
    EXPECT_EQ(dom, fast_ok(base_text()));
}

TEST(CifRead, FastReaderErrors) {
    const std::string two =
        "mmCIF input has 2 data blocks; the coordinate adapter consumes single-block files only. Use a "
        "chemical-component dictionary adapter for components.cif-style inputs.";
    std::string tags_no_model = kTags;
    // Without the model column there is no search for model numbers, so a row that is cut short is
    // reported by the atom loop itself, with another message than in the case that keeps the
    // column.
    tags_no_model.erase(tags_no_model.find("_atom_site.pdbx_PDB_model_num\n"), 30);
    struct Case {
        std::string text, message;
    };
    // Both multi-block inputs hold three data blocks, yet the message says 2: the fast reader
    // gives up at the second block, whereas the document reader counts them all.
    const Case cases[] = {
        {"data_a\ndata_b\n" + base_text(), two},
        {base_text() + "data_b\ndata_c\n", two},
        {base_text("", kRows + "ATOM 7 C CB . GLY A 1 1 0 0"), "Fast path: unable to scan _atom_site row for model number"},
        {"data_a\n" + tags_no_model + "ATOM 7 C CB . GLY A 1 1 0 0", "Unexpected end of CIF data in _atom_site loop"},
        {"data_a\n" + tags_no_model + "ATOM 7 C CB . GLY A 1 1 0 0 0 1 'open", "Fast path: unable to tokenize _atom_site value"},
        {"data_a\n" + tags_no_model + "ATOM 7 C CB . GLY A 1 1 0 0 0 1\n;open\n", "Fast path: unable to tokenize _atom_site value"},
        {base_text("", "ATOM 1 C CA . GLY A 1 1 nan 0 0 1 0 1 1\n"), "invalid coordinate: x = NaN (atom CA)"},
        {base_text("", ""), "No atoms found in CIF"},
    };
    for (const auto& c : cases) {
        auto r = parse_mmcif_scan(c.text, Completion::Raw);
        // error() is null both for entities and for a decline, so the message names which of the
        // two happened before the pointer is used.
        ASSERT_NE(r.error(), nullptr) << c.message << (r.declined() ? " (declined)" : " (entities)");
        EXPECT_EQ(r.error()->message, c.message);
    }
}

// A decline is neither entities nor an error: it leaves the input to the document reader. Inputs
// without a usable atom loop end here, as do unclosed quotes, loops without tags and incomplete
// hint rows ahead of the atoms.
TEST(CifRead, FastReaderDeclines) {
    std::string tags_no_z = kTags;
    // A missing coordinate column is declined here, while the document reader answers a missing
    // Cartn_y with an error.
    tags_no_z.erase(tags_no_z.find("_atom_site.Cartn_z\n"), 19);
    const std::string cases[] = {
        "data_a\n_atom_site.label_atom_id CA\n",
        "data_a\n" + tags_no_z + "ATOM 1 N N . GLY A 1 1 0 0 1 0 1 1\n",
        "data_a\n_x 'open\n" + kTags + kRows,
        "data_a\n;open\n" + kTags + kRows,
        "data_a\n_x",
        "data_a\nloop_",
        "data_a\nloop_ 1 2\n" + kTags + kRows,
        "data_a\nloop_\n_entity.id\n_entity.type\n1 polymer\n2\n" + kTags + kRows,
        "data_a\nloop_\n_entity_poly.entity_id\n_entity_poly.type\n1\n" + kTags + kRows,
        "",
        "data_a\n",
    };
    for (const auto& text : cases) EXPECT_TRUE(parse_mmcif_scan(text, Completion::Raw).declined()) << text;
}

TEST(CifRead, FastReaderLexicalTolerances) {
    const std::string reference_rows = "HETATM 1 Zn ZN . ZN B 2 . 5.0 5.0 5.0 1.00 20.00 101 1\n";
    const Entities reference = fast_ok(base_text(kEntities, reference_rows));
    // Guards the comparisons below: had the reference failed to parse, it would be empty and would
    // equal any other failed parse.
    ASSERT_EQ(reference.size(), 1u);
    // Every text describes the same zinc ion in chain B. In the text field case the chain id is
    // the content of the field: ";B" opens it after two blanks, and the semicolon at the start of
    // the next line closes it. In the frame case a second save_ closes nothing and must do no
    // harm.
    const std::string cases[] = {
        // no data header, and one in capitals
        kEntities + kTags + reference_rows,
        "DATA_X\n" + kEntities + kTags + reference_rows,
        // a comment glued to a value, form feeds between cells
        base_text(kEntities, "HETATM 1 Zn ZN . ZN B 2 . 5.0 5.0 5.0 1.00 20.00 101 1#note\n"),
        base_text(kEntities, "HETATM\f1\fZn ZN . ZN B 2 . 5.0 5.0 5.0 1.00 20.00 101 1\n"),
        // a text field opened after blanks, and data_ inside quoted tokens after the loop
        base_text(kEntities, "HETATM 1 Zn ZN . ZN\n  ;B\n; 2 . 5.0 5.0 5.0 1.00 20.00 101 1\n",
                  "_note\n;data_x\n;\n_other 'data_y'\n"),
        // a frame before the atom loop does not hide it
        base_text(kEntities + "save_a\n_x 1\nloop_\n_y.a\n1\nsave_\nsave_\n", reference_rows),
    };
    for (const auto& text : cases) EXPECT_EQ(fast_ok(text), reference) << text;
}

TEST(CifRead, ShortLastRowTakesTheFollowingTokens) {
    std::string tags_no_model = kTags;
    // Leaves 15 columns, while the row below supplies 13 cells.
    tags_no_model.erase(tags_no_model.find("_atom_site.pdbx_PDB_model_num\n"), 30);
    // The last row lacks its B-factor and author number; the tag and its value fill them.
    const std::string text = "data_a\n" + tags_no_model + "HETATM 1 Zn ZN . ZN B 2 . 5.0 5.0 5.0 0.5\n_x.y 7\n";
    Entities es = fast_ok(text);
    ASSERT_EQ(es.size(), 1u);
    // "_x.y" lands in the B-factor column; it is not a number and reads as zero. The 7 becomes the
    // author number.
    EXPECT_EQ(es[0].atoms().b_factors[0], 0.0f);
    // The occupancy is the row's own last cell, so the borrowed tokens have not shifted it. 0.5 is
    // exact in binary, which allows the plain comparison.
    EXPECT_EQ(es[0].atoms().occupancies[0], 0.5f);
    // The document reader drops the incomplete row.
    auto dom = parse_mmcif_dom_to_entities(text, Completion::Raw);
    ASSERT_FALSE(dom.has_value());
    EXPECT_EQ(dom.error().message, "No atoms found in CIF");
}

// A quoted "." or "?" (or one in a text field) is text to both readers; only
// a bare one is null.
TEST(CifRead, QuotedDotAndQuestionMarkAreTextInBothReaders) {
    const std::string tags =
        "loop_\n_atom_site.label_atom_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
        "_atom_site.label_seq_id\n_atom_site.pdbx_PDB_ins_code\n_atom_site.label_alt_id\n_atom_site.Cartn_x\n"
        "_atom_site.Cartn_y\n_atom_site.Cartn_z\n";
    // Writes the four backbone rows of one glycine. Each entry is split at its first blank into
    // atom name and coordinates, so "CA 1.458 0 0" gives CA and "1.458 0 0", and the other cells
    // go in between.
    auto gly = [](std::string seq, std::string ins) {
        std::string out;
        for (const char* a : {"N 0 0 0", "CA 1.458 0 0", "C 2.009 1.42 0", "O 1.251 2.39 0"}) {
            std::string_view v(a);
            const std::size_t sp = v.find(' ');
            out += std::string(v.substr(0, sp)) + " GLY A " + seq + " " + ins + " . " + std::string(v.substr(sp + 1)) + "\n";
        }
        return out;
    };
    // The quoted marks are tried as chain id, alternate location, insertion code, atom name and
    // residue name. The text field for residue 2 starts with a line break, because its semicolon
    // has to open a line.
    const std::string text = "data_q\n" + tags +
                             "ZN ZN '.' . . . 5 5 5\n"
                             "MG MG \"?\" . . '?' 6 6 6\n" +
                             gly("1", "'.'") + gly("2", "\n;?\n;") + gly("3", "?") +
                             "'.' '?' B . . . 9 9 9\n";
    Entities fast = fast_ok(text);
    EXPECT_EQ(fast, dom_ok(text));
    ASSERT_EQ(fast.size(), 4u);
    std::vector<std::string> chains;
    for (const auto& e : fast) chains.push_back(e.chain_id());
    // The quoted marks become real chain ids; a bare one would be null, and a row with a null
    // chain is dropped.
    EXPECT_EQ(chains, (std::vector<std::string>{".", "?", "A", "B"}));
    const auto& residues = *fast[2].residues();
    ASSERT_EQ(residues.size(), 3u);
    EXPECT_EQ(residues[0].ins_code, std::optional<std::uint8_t>('.'));
    EXPECT_EQ(residues[1].ins_code, std::optional<std::uint8_t>('?'));
    // Residue 3 has the bare ? and therefore no insertion code, unlike the quoted one of residue
    // 2.
    EXPECT_EQ(residues[2].ins_code, std::nullopt);
    ASSERT_NE(fast[3].as_small(), nullptr);
    EXPECT_EQ(fast[3].as_small()->residue_name, ResName::pad("?"));
    EXPECT_EQ(fast[3].atoms().names[0], AtomName::pad("."));
}

// The atom loop is found inside a save frame too; what stands inside a frame
// still gives no hints.
TEST(CifRead, AtomLoopInsideASaveFrameIsRead) {
    const std::string hints =
        "_entity.id 1\n_entity.type polymer\n_entity_poly.entity_id 1\n_entity_poly.type 'polypeptide(L)'\n";
    struct Case {
        std::string text;
        MoleculeType type;
    };
    // The residue name is unknown to the vocabulary, so the type shows whether the hints counted:
    // they do outside the frame and do not inside it. The last text opens two frames and closes
    // neither, and its atoms are still read.
    const Case cases[] = {
        {"data_a\n" + hints + "save_f\n" + kTags + kXyzRows + "save_\n", MoleculeType::Protein},
        {"data_a\nsave_f\n" + hints + kTags + kXyzRows + "save_\n", MoleculeType::Ligand},
        {"data_a\nsave_f\nsave_g\n" + kTags + kXyzRows, MoleculeType::Ligand},
    };
    for (const auto& c : cases) {
        Entities fast = fast_ok(c.text);
        ASSERT_EQ(fast.size(), 1u) << c.text;
        EXPECT_EQ(fast[0].molecule_type(), c.type) << c.text;
        auto chained = read_mmcif(c.text, Completion::Raw);
        ASSERT_TRUE(chained.has_value()) << c.text;
        EXPECT_EQ(*chained, fast);
    }
}

TEST(CifRead, BadInputGivesEntitiesOrAnError) {
    std::string deep_open = "data_x\n";
    // Opens 300000 frames without closing them, so handling that recursed once per frame would
    // have to go that deep.
    for (int i = 0; i < 300000; ++i) deep_open += "save_f\n";
    // Copied before the closing keywords are added, so deep_open stays unclosed.
    std::string deep_closed = deep_open;
    for (int i = 0; i < 300000; ++i) deep_closed += "save_\n";
    const std::string inputs[] = {
        "data_a\n'", "data_a\n\"abc", "data_a\n;", "data_a\nloop_\nloop_\nloop_\n", "loop_ loop_ _a",
        base_text() + "'", base_text("", kRows + ";\n"), "data_a\n" + kTags + "1 2 3\n",
        "data_a\n" + kTags + kRows + "1 2 3\n", deep_open + kTags + kRows, deep_closed + kTags + kRows,
        "data_a\nloop_\n" + std::string(100000, '_') + "\n", std::string(100000, '\''), std::string(100000, ';'),
        std::string(1, '\0') + "data_\0x" + kTags, "\f\f\f", "data_a\n_entity_poly.type x\n" + kTags + kRows,
    };
    // Either outcome is accepted here; what counts is that each call returns and that an error
    // carries a message.
    for (const auto& text : inputs) {
        auto r = read_mmcif(text, Completion::Heavy);
        if (!r) {
            EXPECT_FALSE(r.error().message.empty());
        }
    }
    auto closed = read_mmcif(deep_closed + kTags + kRows, Completion::Raw);
    ASSERT_TRUE(closed.has_value());
    // The glycine chain, the zinc and the water come through without any entity hints, behind
    // closed frames here and inside the open ones below.
    EXPECT_EQ(closed->size(), 3u);
    auto open = read_mmcif(deep_open + kTags + kRows, Completion::Raw);
    ASSERT_TRUE(open.has_value());
    EXPECT_EQ(open->size(), 3u);
}

TEST(CifRead, MutatedInputNeverBreaksTheReaders) {
    // The appended loop adds a quoted value, a double-quoted one and a text field, so edits can
    // also hit the delimiters of each.
    const std::string seed = base_text() + "loop_\n_x.a\n_x.b\n'q q' \"r\"\n;t\n;\n1\n";
    const std::string alphabet = "_;'\" \n\t#.?data_loop_save_1-e(";
    // Favours characters that mean something in the format, such as quotes, semicolons, line
    // breaks and the letters of the keywords.
    std::mt19937 rng(3);
    // The fixed seed gives the same sequence of mutations on every run, so a failure can be
    // repeated.
    for (int n = 0; n < 3000; ++n) {
        std::string t = seed;
        const int edits = 1 + int(rng() % 6);
        for (int k = 0; k < edits; ++k) {
            // The position may equal the length, which is valid for an insertion. The other two
            // edits check for it, since overwriting there would hit the terminator. An erase of up
            // to 8 characters stops at the end by itself.
            const std::size_t at = rng() % (t.size() + 1);
            switch (rng() % 3) {
                case 0: t.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                case 1: if (at < t.size()) t.erase(at, 1 + rng() % 8); break;
                default: if (at < t.size()) t[at] = alphabet[rng() % alphabet.size()]; break;
            }
        }
        auto r = read_mmcif(t, Completion::Heavy);
        if (!r) {
            EXPECT_FALSE(r.error().message.empty());
        }
    }
}

// Every mmCIF file of the shared structure set reads, and both readers agree.
TEST(CifRead, SharedStructuresReadAlikeInBothReaders) {
    TAVIK_SHARED_STRUCTURES_OR_SKIP(dir);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        std::string text;
        if (name.ends_with(".cif"))
            text = read_file(entry.path());
        else if (name.ends_with(".cif.gz"))
            text = gunzip(read_file(entry.path()));
        else
            continue;
        ++files;
        auto fast = parse_mmcif_scan(text, Completion::Raw);
        // A decline fails here as well as an error: the fast reader has to handle each of these
        // files by itself.
        ASSERT_NE(fast.entities(), nullptr) << name;
        EXPECT_FALSE(fast.entities()->empty()) << name;
        auto dom = parse_mmcif_dom_to_entities(text, Completion::Raw);
        ASSERT_TRUE(dom.has_value()) << name;
        EXPECT_EQ(*fast.entities(), *dom) << name;
        EXPECT_TRUE(read_mmcif(text, Completion::Heavy).has_value()) << name;
    }
    // An existing directory without any mmCIF file counts as a failure, so the loop cannot pass by
    // doing nothing.
    EXPECT_GT(files, 0u);
}

TEST(CifRead, SmallFixturesGiveTheirEntities) {
    struct Case {
        std::string file;
        std::vector<MoleculeType> types;
    };
    // The types are listed in entity order, and repeated types are separate entities: 1bna gives
    // two DNA and two water entities.
    const Case cases[] = {
        {"1ubq.cif", {MoleculeType::Protein, MoleculeType::Water}},
        {"1bna.cif", {MoleculeType::DNA, MoleculeType::DNA, MoleculeType::Water, MoleculeType::Water}},
        {"4i39.cif", {MoleculeType::Protein, MoleculeType::Ligand}},
    };
    for (const auto& c : cases) {
        const std::string text = read_fixture(c.file);
        Entities es = fast_ok(text);
        EXPECT_EQ(types_of(es), c.types) << c.file;
    }
    const std::string ubq = read_fixture("1ubq.cif");
    Entities es = fast_ok(ubq);
    EXPECT_EQ(es[0].residues()->size(), 76u);
    EXPECT_EQ(es[0].atoms().size(), 602u);
    // The second entity is the water, as the table above requires, and as_bulk() gives its count
    // of molecules.
    EXPECT_EQ(es[1].as_bulk()->molecule_count, 58u);
}
