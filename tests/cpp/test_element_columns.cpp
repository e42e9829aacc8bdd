// The symbol column and the atom-name fallback, one table over every file
// reader: PDB columns 77-78, the type_symbol of both mmCIF readers and of
// BinaryCIF.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "adapters/bcif/decode.hpp"
#include "adapters/cif/dom_build.hpp"
#include "adapters/cif/scan.hpp"
#include "adapters/pdb/parse.hpp"
#include "bcif_pack.hpp"

using namespace tavik;
using namespace bcif_test;

namespace {

struct Case {
    std::string symbol;  // empty: a blank column, a null mmCIF cell, an empty BinaryCIF text
    std::string name;
    Element::Code element;
};

const Case kCases[] = {
    {"HG", "HG", Element::Unknown}, {"CD", "CD", Element::Unknown}, {"X", "HG", Element::Unknown},
    {"SE", "SE", Element::Se},      {"", "CA", Element::C},         {"XX", "N1", Element::N},
    {"Hg", "HG", Element::Unknown}, {"os", "OS", Element::Unknown}, {"D", "OXT", Element::O},
    {"X1", "CB", Element::C},
};

// The element of the one atom that `entities` holds.
std::optional<int> only_element(const std::vector<MoleculeEntity>& entities) {
    if (entities.size() != 1 || entities[0].atoms().size() != 1) return std::nullopt;
    return int(entities[0].atoms().elements[0].code);
}

std::string pdb_line(const Case& c) {
    std::string name = c.name.size() < 4 ? " " + c.name : c.name;
    name.resize(4, ' ');
    std::string symbol = c.symbol.size() < 2 ? std::string(2 - c.symbol.size(), ' ') + c.symbol : c.symbol;
    return "HETATM    1 " + name + " LIG A   1       1.000   2.000   3.000  1.00  0.00          " + symbol + "\n";
}

std::string mmcif_text(const Case& c) {
    const std::string symbol = c.symbol.empty() ? "?" : "'" + c.symbol + "'";
    return "data_t\nloop_\n_atom_site.group_PDB\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
           "_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
           "_atom_site.Cartn_z\nHETATM " + symbol + " " + c.name + " LIG A 1 2 3\n";
}

std::string bcif_bytes(const Case& c) {
    return pack(document({category(
        "_atom_site", 1,
        {column("Cartn_x", float_col({1})), column("Cartn_y", float_col({2})), column("Cartn_z", float_col({3})),
         column("type_symbol", string_col({c.symbol})), column("label_atom_id", string_col({c.name})),
         column("label_comp_id", string_col({"LIG"})), column("label_asym_id", string_col({"A"}))})}));
}

}  // namespace

TEST(ElementColumns, EveryReaderGuessesFromTheNameOnlyWhenTheColumnNamesNoElement) {
    for (const Case& c : kCases) {
        SCOPED_TRACE("symbol '" + c.symbol + "', name " + c.name);
        auto pdb = adapters::pdb::parse::parse_pdb_to_entities(pdb_line(c), Completion::Raw);
        ASSERT_TRUE(pdb.has_value());
        EXPECT_EQ(only_element(*pdb), int(c.element)) << "PDB";

        auto fast = adapters::cif::scan::parse_mmcif_scan(mmcif_text(c), Completion::Raw);
        ASSERT_NE(fast.entities(), nullptr);
        EXPECT_EQ(only_element(*fast.entities()), int(c.element)) << "fast mmCIF reader";

        auto document = adapters::cif::dom_build::parse_mmcif_dom_to_entities(mmcif_text(c), Completion::Raw);
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(only_element(*document), int(c.element)) << "mmCIF document reader";

        auto bcif = adapters::bcif::decode::decode_to_entities(bcif_bytes(c), Completion::Raw);
        ASSERT_TRUE(bcif.has_value());
        EXPECT_EQ(only_element(*bcif), int(c.element)) << "BinaryCIF";
    }
}
