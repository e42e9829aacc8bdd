// Per-atom columns into a flat table: molecule types, entity grouping and
// the grouped row order.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adapters/atomworks/columns.hpp"
#include "adapters/atomworks/from_columns.hpp"

using namespace tavik;
namespace aw = tavik::adapters::atomworks;

namespace {

std::uint8_t byte(MoleculeType t) { return std::uint8_t(t); }

// Codes outside 3 to 9 fall back to Ligand. 259 is 256 + 3 and counts as 3 (DNA), -249 is -256 + 7
// and counts as 7 (RNA), and -1 has the low byte 255, which gives Ligand.
TEST(AtomWorksFromColumns, ChainTypeCodesCountTheLowByteOnly) {
    struct Case { std::int32_t code; MoleculeType type; };
    const Case cases[] = {{3, MoleculeType::DNA},     {4, MoleculeType::DNA},     {5, MoleculeType::Protein},
                          {6, MoleculeType::Protein}, {7, MoleculeType::RNA},     {8, MoleculeType::Ligand},
                          {9, MoleculeType::Water},   {0, MoleculeType::Ligand},  {259, MoleculeType::DNA},
                          {-249, MoleculeType::RNA},  {-1, MoleculeType::Ligand}, {10, MoleculeType::Ligand}};
    for (const Case& c : cases) EXPECT_EQ(aw::chain_type_code_to_molecule_type(c.code), c.type) << c.code;
    // The round trip compares codes, not types, because several types may share one code and then
    // come back as a single type.
    for (std::uint8_t m = 0; m < 9; ++m) {
        const MoleculeType back = aw::chain_type_code_to_molecule_type(aw::chain_type_code(m));
        EXPECT_EQ(aw::chain_type_code(byte(back)), aw::chain_type_code(m)) << int(m);
    }
}

// The sources are ranked: codes first, then type strings, then residue names. Here the codes win
// on all rows, so ALA with code 7 becomes RNA although its string says "ion".
TEST(AtomWorksFromColumns, ClassifyDecidesPerArgument) {
    const std::vector<std::string> res_names = {"ALA", " HOH ", " HOH ", "XYZ"};
    const std::vector<std::int32_t> codes = {7, 7, 9, 3};
    EXPECT_EQ(aw::classify_mol_types(4, codes, std::vector<std::string>{"ion", "ion", "ion", "ion"}, res_names),
              (std::vector<std::uint8_t>{byte(MoleculeType::RNA), byte(MoleculeType::RNA), byte(MoleculeType::Water),
                                         byte(MoleculeType::DNA)}));
    // Without codes the strings decide, and the names are not consulted for a known string: the
    // third row is " HOH " but stays Ion. The unknown "lipid" becomes Ligand.
    EXPECT_EQ(aw::classify_mol_types(4, std::nullopt, std::vector<std::string>{"DNA", "DNA", "Ion", "lipid"},
                                     res_names),
              (std::vector<std::uint8_t>{byte(MoleculeType::DNA), byte(MoleculeType::DNA), byte(MoleculeType::Ion),
                                         byte(MoleculeType::Ligand)}));
    const auto by_name = aw::classify_mol_types(4, std::nullopt, std::nullopt, res_names);
    EXPECT_EQ(by_name[0], byte(MoleculeType::Protein));
    EXPECT_EQ(by_name[1], byte(MoleculeType::Water));  // trimmed before the lookup
    EXPECT_EQ(by_name[2], by_name[1]);
    EXPECT_EQ(by_name[3], byte(MoleculeType::Ligand));
}

// Groups are numbered by first appearance, not by value: 40 is group 0, 7 is group 1 and -3 is
// group 2. grouped_order then lists source rows group by group, so rows 0, 1, 3 come before 2, 5
// and then 4.
TEST(AtomWorksFromColumns, GroupsFollowFirstAppearanceAndKeepOrderInside) {
    const std::vector<std::int32_t> ids = {40, 40, 7, 40, -3, 7};
    const aw::Groups g = aw::unique_in_order<std::int32_t>(ids.size(), [&](std::size_t i) { return ids[i]; });
    EXPECT_EQ(g.count, 3u);
    EXPECT_EQ(g.of_row, (std::vector<std::uint32_t>{0, 0, 1, 0, 2, 1}));
    EXPECT_EQ(aw::grouped_order(g), (std::vector<std::size_t>{0, 1, 3, 2, 5, 4}));

    // One chain id of two molecule types makes two entities; equal pairs one.
    const std::vector<std::string> chains = {"A", "A", "B", "A"};
    // Read with the chains above, the pairs are (A,0), (A,5), (B,0), (A,0); the last repeats the
    // first and returns to entity 0.
    const std::vector<std::uint8_t> types = {0, 5, 0, 0};
    const aw::Groups s = aw::synthesize_entity_ids(chains, types);
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(s.of_row, (std::vector<std::uint32_t>{0, 1, 2, 0}));

    EXPECT_TRUE(aw::grouped_order(aw::Groups{}).empty());
}

// Rows 0 and 2 share chain A and type 0, so the table takes source rows in the order 0, 2, 1.
// Every column has to be permuted the same way, otherwise an atom would get another atom's residue
// or position.
TEST(AtomWorksFromColumns, TableHoldsGroupedRowsWithDefaults) {
    const std::vector<Vec3> coords = {{1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    const std::vector<std::string> atom_names = {"CA", "O", "N"};
    const std::vector<std::string> elements = {"C", "O", ""};
    const std::vector<std::string> res_names = {"GLY", "HOH", "GLY"};
    std::vector<std::string> chain_ids = {"A", "W", "A"};
    const std::vector<std::int32_t> res_ids = {1, 5, 2};
    const std::vector<std::uint8_t> types = {0, 5, 0};
    const aw::Groups groups = aw::synthesize_entity_ids(chain_ids, types);
    const aw::ColumnRows columns{.coords = coords,
                                 .atom_names = atom_names,
                                 .elements = elements,
                                 .res_names = res_names,
                                 .chain_ids = chain_ids,
                                 .res_ids = res_ids,
                                 .occupancies = std::nullopt,
                                 .b_factors = std::nullopt,
                                 .observed = std::nullopt};
    // The types and groups passed here must be row for row with the columns, since all three are
    // indexed by source row before grouping.
    const adapters::AtomTable t = aw::table_from_columns(columns, types, groups);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(aw::columns::coords_flat(t, 0, 3), (std::vector<float>{1, 0, 0, 3, 0, 0, 2, 0, 0}));
    // The entity id is the group number, so both rows of chain A carry 0 and the water carries 1.
    EXPECT_EQ(t.entity_id, (std::vector<std::int32_t>{0, 0, 1}));
    EXPECT_EQ(aw::columns::res_ids(t, 0, 3), (std::vector<std::int32_t>{1, 2, 5}));
    EXPECT_EQ(aw::columns::elements(t, 0, 3), (std::vector<std::string>{"C", "N", "O"}));
    // Names are stored at fixed width, with a short atom name padded to four characters.
    EXPECT_EQ(t.atom_name[1].view(), "N   ");
    EXPECT_EQ(t.res_name[2].view(), "HOH");
    // A column passed as nullopt is filled with its default: occupancy 1, B-factor 0, observed 1.
    // The formal charge has no input among the columns given and is 0.
    EXPECT_EQ(t.occupancy, (std::vector<float>{1, 1, 1}));
    EXPECT_EQ(t.b_factor, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(t.observed, (std::vector<std::uint8_t>{1, 1, 1}));
    EXPECT_EQ(t.formal_charge, (std::vector<std::int8_t>{0, 0, 0}));
    EXPECT_EQ(t.chain_id[2], "W");
}

}  // namespace
