// The fast mmCIF reader's model choice and error order over the atom rows:
// the smallest model number wins wherever it stands, rows of other models
// are never pushed (so their bad coordinates are no error), and a row the
// model scan cannot read is reported before any row error. Each case is
// checked against the document reader where that one reads the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapters/cif/dom_build.hpp"
#include "adapters/cif/scan.hpp"
#include "ops/wire/serialize.hpp"

using namespace tavik;
using adapters::cif::dom_build::parse_mmcif_dom_to_entities;
using adapters::cif::scan::parse_mmcif_scan;

namespace {

const std::string kHead =
    "data_m\nloop_\n_atom_site.group_PDB\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
    "_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.label_seq_id\n_atom_site.Cartn_x\n"
    "_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.pdbx_PDB_model_num\n";

// One glycine of chain `chain` shifted by `dx`, all rows in model `model`.
std::string gly(const std::string& chain, const std::string& model, float dx, const std::string& x_of_ca = "") {
    const std::string ca = x_of_ca.empty() ? std::to_string(1.458f + dx) : x_of_ca;
    return "ATOM N N GLY " + chain + " 1 " + std::to_string(dx) + " 0 0 " + model + "\n" +  //
           "ATOM C CA GLY " + chain + " 1 " + ca + " 0 0 " + model + "\n" +                  //
           "ATOM C C GLY " + chain + " 1 " + std::to_string(2.009f + dx) + " 1.42 0 " + model + "\n" +
           "ATOM O O GLY " + chain + " 1 " + std::to_string(1.251f + dx) + " 2.39 0 " + model + "\n";
}

std::vector<std::uint8_t> snapshot(std::vector<MoleculeEntity> entities) {
    return ops::wire::serialize::serialize_entities(entities);
}

}  // namespace

TEST(CifModels, SmallestModelWinsWhereverItStands) {
    const std::string cases[] = {
        gly("A", "2", 0) + gly("B", "1", 10),                                  // descending
        gly("A", "3", 0) + gly("B", "1", 10) + gly("C", "2", 20) + gly("D", "1", 30),  // interleaved
        gly("A", ".", 0) + gly("B", "5", 10) + gly("C", "4", 20) + gly("D", "?", 30),  // unnumbered rows stay
        gly("A", "9", 0) + gly("B", "8", 10) + gly("C", "7", 20) + gly("D", "6", 30) + gly("E", "5", 40),
    };
    for (const std::string& rows : cases) {
        const std::string text = kHead + rows;
        auto fast = parse_mmcif_scan(text, Completion::Raw);
        ASSERT_NE(fast.entities(), nullptr) << rows;
        auto dom = parse_mmcif_dom_to_entities(text, Completion::Raw);
        ASSERT_TRUE(dom) << rows;
        EXPECT_EQ(snapshot(std::move(*fast.entities())), snapshot(std::move(*dom))) << rows;
    }
}

TEST(CifModels, RowsOfOtherModelsAreNeverChecked) {
    // A bad coordinate in model 2 is no error while model 1 is read, before or after it.
    for (const std::string& rows : {gly("A", "2", 0, "inf") + gly("B", "1", 10), gly("B", "1", 10) + gly("A", "2", 0, "inf")}) {
        auto fast = parse_mmcif_scan(kHead + rows, Completion::Raw);
        ASSERT_NE(fast.entities(), nullptr) << rows;
        ASSERT_EQ(fast.entities()->size(), 1u);
        EXPECT_EQ(fast.entities()->front().chain_id(), "B");
    }
    // In the model that is read, it is.
    auto fast = parse_mmcif_scan(kHead + gly("A", "1", 0, "inf") + gly("B", "2", 10), Completion::Raw);
    ASSERT_NE(fast.error(), nullptr);
    EXPECT_EQ(fast.error()->message, "invalid coordinate: x = inf (atom CA)");
}

TEST(CifModels, UnreadableRowIsReportedBeforeARowError) {
    const std::string scan_error = "Fast path: unable to scan _atom_site row for model number";
    const std::string cases[] = {
        gly("A", "1", 0, "inf") + "ATOM C CB GLY A 1 0 0",                      // cut by the end
        gly("A", "1", 0, "inf") + "ATOM C CB GLY A 1 0 0\n_next.tag 1\n",       // cut by a tag
        gly("A", "1", 0, "inf") + gly("B", "1", 10) + "ATOM C CB 'open A 1 0 0 0 1\n",  // unterminated
        gly("A", "2", 0) + gly("B", "1", 10, "inf") + "ATOM C CB GLY A 1 0 0",   // after the model changed
    };
    for (const std::string& rows : cases) {
        auto fast = parse_mmcif_scan(kHead + rows, Completion::Raw);
        ASSERT_NE(fast.error(), nullptr) << rows;
        EXPECT_EQ(fast.error()->message, scan_error) << rows;
    }
}

TEST(CifModels, FirstRowErrorOfTheReadModelIsTheOneReported) {
    const std::string rows = gly("A", "3", 0, "inf") + gly("B", "2", 10, "-inf") + gly("C", "2", 20, "nan") +
                             gly("D", "3", 30);
    auto fast = parse_mmcif_scan(kHead + rows, Completion::Raw);
    ASSERT_NE(fast.error(), nullptr);
    EXPECT_EQ(fast.error()->message, "invalid coordinate: x = -inf (atom CA)");
}
