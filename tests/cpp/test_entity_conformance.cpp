// Atom columns, names, small-molecule construction and entity labels at
// their edges: empty stores, ranges at the ends, unreadable residue names.
#include <gtest/gtest.h>

#include "entity/molecule/atom.hpp"
#include "entity/molecule/entity.hpp"
#include "util/fault.hpp"
#include "polymer_builders.hpp"

using namespace tavik;
using namespace tavik::entity::molecule;
using namespace polymer_test;

namespace {

std::vector<std::string> names(const AtomColumns& c) { return names_of(c, 0, std::uint32_t(c.size())); }

bool columns_agree(const AtomColumns& c) {
    const std::size_t n = c.positions.size();
    return c.occupancies.size() == n && c.b_factors.size() == n && c.elements.size() == n && c.names.size() == n &&
           c.formal_charges.size() == n && c.observed.size() == n;
}

}  // namespace

TEST(AtomNames, PadName) {
    EXPECT_EQ(pad_name("CA").view(), "CA  ");
    EXPECT_EQ(pad_name("").view(), "    ");
    EXPECT_EQ(pad_name("ABCDEF").view(), "ABCD");
}

TEST(AtomColumnsEdges, EmptyConversions) {
    EXPECT_TRUE(AtomColumns{}.to_atoms().empty());
    const AtomColumns c = AtomColumns::from_atoms({});
    EXPECT_TRUE(c.empty());
    EXPECT_TRUE(columns_agree(c));
}

TEST(AtomColumnsEdges, SpliceInsertsDeletesAndReplaces) {
    const std::vector<Atom> base = {atom("A", {0, 0, 0}), atom("B", {1, 0, 0}), atom("C", {2, 0, 0})};
    Atom placed = atom("X", {9, 9, 9});
    placed.observed = false;
    placed.formal_charge = -1;

    AtomColumns c = AtomColumns::from_atoms(base);
    c.splice(1, 1, std::vector<Atom>{placed});
    EXPECT_EQ(names(c), (std::vector<std::string>{"A   ", "X   ", "B   ", "C   "}));
    EXPECT_FALSE(c.observed[1]);
    EXPECT_EQ(c.formal_charges[1], -1);
    EXPECT_TRUE(columns_agree(c));

    c = AtomColumns::from_atoms(base);
    c.splice(0, 2, {});
    EXPECT_EQ(names(c), (std::vector<std::string>{"C   "}));
    EXPECT_TRUE(columns_agree(c));

    c = AtomColumns::from_atoms(base);
    c.splice(3, 3, std::vector<Atom>{placed, placed});
    EXPECT_EQ(c.size(), 5u);
    EXPECT_EQ(c.to_atoms().back(), placed);

    c = AtomColumns::from_atoms(base);
    EXPECT_THROW(c.splice(2, 4, {}), InternalFault);
    EXPECT_THROW(c.splice(2, 1, {}), InternalFault);
    EXPECT_EQ(c, AtomColumns::from_atoms(base));
    EXPECT_THROW(c.atom_ref(3), InternalFault);
}

TEST(SmallMolecule, DisplayNameBondsAndStoredName) {
    const SmallMoleculeEntity one =
        SmallMoleculeEntity::make(3, MoleculeType::Ligand, {atom("C1", {0, 0, 0})}, ResName::pad("LIG"), "B");
    EXPECT_TRUE(one.bonds.empty());
    EXPECT_EQ(MoleculeEntity(one).label(), "Ligand (LIG)");

    const ResName bad = ResName::raw("\xff\xfe ");
    const SmallMoleculeEntity unreadable = SmallMoleculeEntity::make(
        4, MoleculeType::Ligand, {atom("C1", {0, 0, 0}), atom("C2", {1.54f, 0, 0})}, bad, "B");
    EXPECT_EQ(unreadable.display_name, "???");
    EXPECT_EQ(unreadable.residue_name, bad);
    ASSERT_EQ(unreadable.bonds.size(), 1u);
    EXPECT_EQ(unreadable.bonds[0], (CovalentBond{{4, 0}, {4, 1}, 0}));

    const ResName blank = ResName::pad("");
    EXPECT_EQ(MoleculeEntity(SmallMoleculeEntity::make(0, MoleculeType::Ligand, {}, blank, "")).label(), "Ligand ()");
    EXPECT_EQ(MoleculeEntity(SmallMoleculeEntity::make(0, MoleculeType::Ion, {}, blank, "")).label(), " Ion");
    EXPECT_EQ(MoleculeEntity(SmallMoleculeEntity::make(0, MoleculeType::Ion, {}, ResName::pad("ZN"), "")).label(),
              "ZN Ion");
    EXPECT_EQ(MoleculeEntity(SmallMoleculeEntity::make(0, MoleculeType::Cofactor, {}, ResName::pad("HEM"), "")).label(),
              "Heme");
    EXPECT_EQ(MoleculeEntity(SmallMoleculeEntity::make(0, MoleculeType::Lipid, {}, ResName::pad(" PC"), "")).label(),
              "Lipid (PC)");
}

TEST(EntityLabels, PolymersAndBulk) {
    ProteinEntity p;
    p.chain_id = "A";
    EXPECT_EQ(MoleculeEntity(p).label(), "Protein A");
    NAEntity rna;
    rna.molecule_type = MoleculeType::RNA;
    EXPECT_EQ(MoleculeEntity(rna).label(), "RNA");
    BulkEntity w;
    w.molecule_count = 120;
    EXPECT_EQ(MoleculeEntity(w).label(), "Water (120 molecules)");
    w.molecule_type = MoleculeType::Solvent;
    EXPECT_EQ(MoleculeEntity(w).label(), "Solvent (120 molecules)");
    EXPECT_EQ(entity_kind_name(MoleculeEntity(w).kind()), "Bulk");
}
