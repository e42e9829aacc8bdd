// Assembly queries over built entities: per-residue secondary structure,
// the per-entity texts, and completion projections.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "assembly.hpp"
#include "util/fault.hpp"
#include "polymer_builders.hpp"

using namespace tavik;
using namespace tavik::entity::molecule;
using namespace polymer_test;

namespace {

// Each residue adds N, CA, C, O in that order, so CA sits at offset 1 of its atom range, and the
// optional H goes last to leave those offsets alone. Residues are 3.8 apart on x, which puts each
// C (x + 2.4) about 1.49 from the next N.
ProteinEntity protein(EntityId id, int n, bool with_hydrogen = false) {
    ChainBuilder c;
    for (int i = 0; i < n; ++i) {
        float x = 3.8f * float(i);
        std::vector<Atom> v = {atom("N", {x, 0, 0}), atom("CA", {x + 1.0f, 1.0f, 0}), atom("C", {x + 2.4f, 0.5f, 0}),
                               atom("O", {x + 2.6f, -0.7f, 0})};
        if (with_hydrogen) v.push_back(atom("H", {x, -1, 0}));
        c.add("UNK", v);
    }
    return build_protein(id, std::move(c.atoms), std::move(c.residues), "A", Completion::Raw);
}

SmallMoleculeEntity ligand(EntityId id) {
    SmallMoleculeEntity s;
    s.atoms = AtomColumns::from_atoms({atom("C1", {0, 0, 0}), atom("O1", {1.2f, 0, 0})});
    s.display_name = "LIG";
    s.bonds = {CovalentBond{{id, 0}, {id, 1}, 1}};
    s.chain_id = "L";
    s.id = id;
    s.residue_name = ResName::pad("LIG");
    return s;
}

BulkEntity water(EntityId id) {
    BulkEntity b;
    b.atoms = AtomColumns::from_atoms({atom("O", {5, 5, 5}), atom("O", {8, 8, 8})});
    b.chain_id = "W";
    b.molecule_count = 2;
    b.id = id;
    b.residue_name = ResName::pad("HOH");
    return b;
}

// Holds states for a single entity id; every other id is absent from the store.
Assembly::SSStore store(EntityId id, std::vector<SSType> states) {
    Assembly::SSStore s;
    s.emplace(id, std::make_shared<const std::vector<SSType>>(std::move(states)));
    return s;
}

}  // namespace

// No set_ss call comes before the reads, so the three residues give "CCC" from an empty store. The
// ids 0 (a ligand) and 9 (no such entity) both yield no per-residue result.
TEST(AssemblySS, BeforeRecomputationProteinsReadCoil) {
    std::vector<MoleculeEntity> es;
    es.emplace_back(ligand(0));
    es.emplace_back(water(1));
    es.emplace_back(protein(2, 3));
    Assembly a(std::move(es));
    EXPECT_EQ(a.secondary_structure(), (std::vector<std::string>{"", "", "CCC"}));
    EXPECT_FALSE(a.ss_per_residue(0));
    EXPECT_FALSE(a.ss_per_residue(9));
}

// The ligand and the protein share id 4, and the ligand comes first, so a lookup of 4 ends at a
// non-protein. The protein then reads "" although two Helix states are stored under its id; a
// lookup by type would give "HH".
TEST(AssemblySS, FirstEntityWithTheIdDecides) {
    std::vector<MoleculeEntity> es;
    es.emplace_back(ligand(4));
    es.emplace_back(protein(4, 2));
    Assembly a(std::move(es));
    a.set_ss(store(4, {SSType::Helix, SSType::Helix}));
    EXPECT_EQ(a.secondary_structure(), (std::vector<std::string>{"", ""}));
}

// Stored states line up with the residues that have a full backbone, not with residue numbers.
// Residue 0 takes Helix, residue 1 has lost its CA and takes nothing, residue 2 takes Strand, and
// residue 3 finds the list used up.
TEST(AssemblySS, ResidueWithoutBackboneReadsCoilWithoutConsumingAState) {
    auto p = protein(3, 4);
    // Offset 1 is the CA slot laid down by protein().
    p.atoms.names[p.residues[1].atom_range.start + 1] = AtomName::pad("CX");  // no CA any more
    std::vector<MoleculeEntity> es;
    es.emplace_back(std::move(p));
    Assembly a(std::move(es));
    a.set_ss(store(3, {SSType::Helix, SSType::Strand}));
    auto ss = a.ss_per_residue(3);
    ASSERT_TRUE(ss);
    // Residues past the stored list read coil too.
    EXPECT_EQ(*ss, (std::vector<SSType>{SSType::Helix, SSType::Coil, SSType::Strand, SSType::Coil}));
    EXPECT_EQ(a.secondary_structure(), std::vector<std::string>{"HCEC"});
}

// complete() returns a new assembly, so the source must still show its own states and atoms
// afterwards. The copy carries generation 5 over but starts with an empty store, which is why its
// protein reads "CCC" and not "HHH".
TEST(AssemblyComplete, ProjectionResetsStoreKeepsGenerationAndSource) {
    std::vector<MoleculeEntity> es;
    es.emplace_back(protein(1, 3, true));
    es.emplace_back(ligand(2));
    es.emplace_back(water(3));
    Assembly a(std::move(es));
    a.set_ss(store(1, {SSType::Helix, SSType::Helix, SSType::Helix}));
    a.set_generation(5);
    Assembly heavy = a.complete(Completion::Heavy);
    EXPECT_EQ(heavy.generation(), 5u);
    EXPECT_TRUE(heavy.ss().empty());
    EXPECT_EQ(heavy.secondary_structure(), (std::vector<std::string>{"CCC", "", ""}));
    EXPECT_EQ(a.secondary_structure(), (std::vector<std::string>{"HHH", "", ""}));
    // Heavy drops the hydrogens the Raw build kept; the source keeps them.
    EXPECT_EQ(heavy.entities()[0]->atoms().size(), 12u);
    // Three residues of five atoms make 15; without one H each, 12 remain.
    EXPECT_EQ(a.entities()[0]->atoms().size(), 15u);
    // Small molecules and bulk entities come back equal, in new handles.
    EXPECT_EQ(*heavy.entities()[1], *a.entities()[1]);
    EXPECT_EQ(*heavy.entities()[2], *a.entities()[2]);
    // Compares the addresses of the two objects, whereas the checks above compare their contents.
    EXPECT_NE(heavy.entities()[1].get(), a.entities()[1].get());
    for (auto level : {Completion::Raw, Completion::AllAtom})
        EXPECT_EQ(*a.complete(level).entities()[1], *a.entities()[1]);
}

TEST(AssemblyComplete, RawKeepsCoveredAtomsAndRederivesBreaksAndBonds) {
    auto p = protein(1, 3);
    // This copy has to be taken before the breaks and bonds are spoilt and before p is moved away,
    // since it holds what build_protein derived.
    auto expect = p;
    p.breaks = {1, 2};
    p.bonds.clear();
    std::vector<MoleculeEntity> es;
    es.emplace_back(std::move(p));
    Assembly a(std::move(es));
    auto raw = a.complete(Completion::Raw);
    EXPECT_EQ(*raw.entities()[0], MoleculeEntity(expect));
    EXPECT_EQ(raw.covalent_bonds(), expect.bonds);
}

// Bonds come out in entity order. The water between the two adds none, so the list is the
// protein's bonds followed by the ligand's single one.
TEST(AssemblyBasics, CovalentBondsEntityByEntity) {
    std::vector<MoleculeEntity> es;
    es.emplace_back(protein(1, 2));
    es.emplace_back(water(2));
    es.emplace_back(ligand(3));
    Assembly a(std::move(es));
    auto bonds = a.covalent_bonds();
    const auto& pb = a.entities()[0]->as_protein()->bonds;
    ASSERT_EQ(bonds.size(), pb.size() + 1);
    EXPECT_TRUE(std::equal(pb.begin(), pb.end(), bonds.begin()));
    EXPECT_EQ(bonds.back(), (CovalentBond{{3, 0}, {3, 1}, 1}));
}

// Removal goes by id and takes every match: id 1 names both the ligand and the protein, so the
// size falls from 3 to 1. An unknown id changes nothing, and neither removal moves the generation
// from 0.
TEST(AssemblyBasics, RemoveAndSaturatingAdd) {
    std::vector<MoleculeEntity> es;
    es.emplace_back(ligand(1));
    es.emplace_back(water(2));
    es.emplace_back(protein(1, 1));
    Assembly a(std::move(es));
    a.remove_entity(9);
    EXPECT_EQ(a.size(), 3u);
    a.remove_entity(1);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a.entities()[0]->id(), 2u);
    EXPECT_EQ(a.generation(), 0u);
    // At the largest 64-bit value, adding an entity must leave the generation there; a plain
    // increment would wrap it to 0.
    a.set_generation(std::numeric_limits<std::uint64_t>::max());
    a.add_entity(ligand(5));
    EXPECT_EQ(a.size(), 2u);
    EXPECT_EQ(a.generation(), std::numeric_limits<std::uint64_t>::max());
}

// make_unique takes a position, not an id. With one entity, position 1 is past the end even though
// that entity's id is 1.
TEST(AssemblyBasics, ExclusiveAccessPastTheEndIsAnInternalFault) {
    std::vector<MoleculeEntity> es;
    es.emplace_back(ligand(1));
    Assembly a(std::move(es));
    EXPECT_THROW(a.make_unique(1), InternalFault);
    EXPECT_EQ(a.make_unique(0).id(), 1u);
}
