/*
 * Checks the lookups that turn short text codes into elements, residues and molecule types, and
 * the text storage behind variant tags. Most tests hold a table of inputs with the wanted result
 * and run it in one loop, printing the input on failure so that the failing row can be found.
 * Symbols, atom names and residue codes follow different rules for the same letters, so "CA" is
 * calcium as a symbol but carbon as an atom name. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "chemistry/amino_acids.hpp"
#include "chemistry/nucleotides.hpp"
#include "chemistry/variant.hpp"
#include "element.hpp"
#include "entity/molecule/classify.hpp"

using namespace tavik;
using namespace tavik::chemistry;
using tavik::entity::molecule::classify_residue;
using tavik::entity::molecule::small_molecule_display_name;

// The whole text has to be a symbol once outer blanks are gone and case is ignored. "Fe2"
// therefore fails instead of matching on its first two letters, and "D" is not taken as hydrogen.
TEST(Element, FromSymbolTable) {
    struct Case { std::string_view in; Element::Code out; };
    const Case cases[] = {
        {"se", Element::Se}, {" Se ", Element::Se}, {"SE", Element::Se}, {" fe\t", Element::Fe},
        {"Fe2", Element::Unknown}, {"D", Element::Unknown}, {"X", Element::Unknown}, {"", Element::Unknown},
        {"CA", Element::Ca}, {"c", Element::C}, {"k", Element::K}, {"ZZ", Element::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(Element::from_symbol(c.in).code, c.out) << c.in;
}

// Leading digits and quotes are skipped and the first letter then decides, so "1HB" gives H and
// "'C5" gives C. Two-letter elements are not looked for: "SE" gives sulfur, while "FE" and "MG"
// give Unknown because F and M are not accepted first letters.
TEST(Element, FromAtomNameTable) {
    struct Case { std::string_view in; Element::Code out; };
    const Case cases[] = {
        {"CA", Element::C}, {"SE", Element::S}, {"1HB", Element::H}, {"FE", Element::Unknown},
        {"O5'", Element::O}, {"", Element::Unknown}, {"123", Element::Unknown}, {"'C5", Element::C},
        {"MG", Element::Unknown}, {" n ", Element::N},
    };
    for (const auto& c : cases) EXPECT_EQ(Element::from_atom_name(c.in).code, c.out) << c.in;
}

TEST(Element, SymbolColumnGuessesFromTheNameOnlyWhenItNamesNoElement) {
    struct Case { std::string_view symbol, name; Element::Code out; };
    // A symbol with a code wins over the name. A real element without a code, such as "HG", gives
    // Unknown, because its name "HG" would otherwise be read as hydrogen. A lone "X" also stops
    // there. Blank, ".", "?", "D", "Fe2" or invalid UTF-8 names no element, so the atom name
    // decides, and that can still end in Unknown, as "ZN1" does.
    const Case cases[] = {
        {"SE", "SE", Element::Se}, {" fe ", "C1", Element::Fe},  {"HG", "HG", Element::Unknown},
        {"ho", "HO", Element::Unknown}, {"Cd", "CD", Element::Unknown}, {"CS", "CS", Element::Unknown},
        {"PT", "PT", Element::Unknown}, {"Pb", "PB", Element::Unknown}, {"SI", "SI", Element::Unknown},
        {"SR", "SR", Element::Unknown}, {"OS", "OS", Element::Unknown}, {"B", "B1", Element::Unknown},
        {"Og", "O", Element::Unknown},  {"X", "HG", Element::Unknown},   {" x ", "C", Element::Unknown},
        {"", "CA", Element::C},         {"  ", "CA", Element::C},        {".", "N", Element::N},
        {"?", "O1", Element::O},        {"XX", "N1", Element::N},        {"D", "OXT", Element::O},
        {"X1", "CB", Element::C},       {"Q", "ZN1", Element::Unknown},  {"Fe2", "C", Element::C},
        {"\xFF", "C", Element::C},      {"\xC5\xBF", "N", Element::S},    {"H\xC3\xB8", "N", Element::N},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Element::from_symbol_or_name(c.symbol, c.name).code, c.out) << c.symbol << "|" << c.name;
}

TEST(Element, SymbolsFollowTheCodeTable) {
    EXPECT_EQ(Element(Element::H).symbol(), "H");
    EXPECT_EQ(Element(Element::Cl).symbol(), "Cl");
    EXPECT_EQ(Element(Element::Unknown).symbol(), "X");
    // A byte beyond the code table maps to Unknown, so a raw number can't become an invalid code.
    EXPECT_EQ(Element::from_u8(200).code, Element::Unknown);
}

// Lower case and padding by blanks or a NUL are accepted. "DA", "RAD" and plain codes share one
// Nucleotide value, so the sugar is not kept. "MSE" has no AminoAcid value even though
// classify_residue counts it as protein.
TEST(Vocabulary, AminoAcidAndNucleotideCodes) {
    EXPECT_EQ(AminoAcid::from_code("ala")->code, AminoAcid::ALA);
    EXPECT_EQ(AminoAcid::from_code("VAL")->code, AminoAcid::VAL);
    EXPECT_FALSE(AminoAcid::from_code("MSE"));
    EXPECT_EQ(Nucleotide::from_code("DA ")->code, Nucleotide::A);
    EXPECT_EQ(Nucleotide::from_code(std::string_view("da\0", 3))->code, Nucleotide::A);
    EXPECT_FALSE(Nucleotide::from_code("D  "));
    EXPECT_EQ(Nucleotide::from_code("RAD")->code, Nucleotide::A);
    EXPECT_FALSE(Nucleotide::from_code("DI "));
    EXPECT_EQ(Nucleotide::from_code("U  ")->code, Nucleotide::U);
}

TEST(Vocabulary, ClassifyResidueRules) {
    struct Case { std::string_view code; MoleculeType t; };
    // Matching is exact in case, so "hoh" and "ala" end up as ligands, the fallback for unmatched
    // codes. Near neighbours differ: "TIP3" is water but "TIP6" is not, and "THY" is DNA while a
    // bare "T" is a ligand.
    const Case cases[] = {
        {"ALA", MoleculeType::Protein}, {"MSE", MoleculeType::Protein}, {"HOH", MoleculeType::Water},
        {"TIP", MoleculeType::Water}, {"TIP3", MoleculeType::Water}, {"TIP6", MoleculeType::Ligand},
        {"DI", MoleculeType::DNA}, {"THY", MoleculeType::DNA}, {"I", MoleculeType::RNA},
        {"C", MoleculeType::RNA}, {"T", MoleculeType::Ligand}, {"K", MoleculeType::Ion},
        {"ZN", MoleculeType::Ion}, {"CHL", MoleculeType::Cofactor}, {"HEM", MoleculeType::Cofactor},
        {"ACE", MoleculeType::Solvent}, {"GOL", MoleculeType::Solvent}, {"POPC", MoleculeType::Lipid},
        {"CHOL", MoleculeType::Lipid}, {"UNK", MoleculeType::Ligand}, {"", MoleculeType::Ligand},
        {"hoh", MoleculeType::Ligand}, {"ala", MoleculeType::Ligand},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_residue(c.code), c.t) << c.code;
}

// The alias from "NDP" to "NAD" is applied to a cofactor. The other codes here, the empty one
// included, come back unchanged.
TEST(Vocabulary, DisplayNames) {
    EXPECT_EQ(small_molecule_display_name(MoleculeType::Cofactor, "NDP"), "NAD");
    EXPECT_EQ(small_molecule_display_name(MoleculeType::Ligand, "HEM"), "HEM");
    EXPECT_EQ(small_molecule_display_name(MoleculeType::Cofactor, "FAD"), "FAD");
    EXPECT_EQ(small_molecule_display_name(MoleculeType::Cofactor, ""), "");
}

TEST(Vocabulary, TagTextKeepsItsBytesThroughCopiesAndMoves) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL, which a plain C string would end at. With 70005 bytes
    // the text is also longer than a 16-bit length can hold, so storage in memory must not share
    // the limit of 65535 bytes that the wire has.
    const std::string bytes = "a\0b\xC3\xA9"s + std::string(70000, 'x');
    std::vector<VariantTag> tags{OtherVariant{bytes}, Protonation{CustomProtonation{"HIP"}}, OtherVariant{""}};
    const std::vector<VariantTag> copy = tags;
    EXPECT_EQ(copy, tags);
    EXPECT_EQ(std::get<OtherVariant>(copy[0]).text.view(), bytes);
    EXPECT_EQ(std::get<OtherVariant>(copy[2]).text.view(), "");
    tags.insert(tags.begin(), 100, NTerminus{});  // moves the texts into new storage
    EXPECT_EQ(std::vector<VariantTag>(tags.begin() + 100, tags.end()), copy);

    TagText t("abc");
    TagText moved = std::move(t);
    EXPECT_EQ(moved.view(), "abc");
    EXPECT_EQ(t.view(), "");  // NOLINT(bugprone-use-after-move): a moved-from text is empty
    const TagText& same = moved;
    // Copying a text onto itself must keep it. An assignment that released its old storage before
    // reading the source would lose the bytes here.
    moved = same;
    EXPECT_EQ(moved.view(), "abc");
    moved = TagText("");
    EXPECT_EQ(moved, TagText());
}
