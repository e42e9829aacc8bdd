#include <gtest/gtest.h>

#include "bytes_helpers.hpp"

#include <limits>

#include "ops/edit/edit.hpp"
#include "ops/wire/delta.hpp"

using namespace tavik;
using namespace tavik::ops;
using namespace tavik::ops::edit;
using tavik::ops::wire::Bytes;

namespace {

using tavik::test::hex;

Atom atom(std::string_view name, float x) {
    Atom a;
    a.name = AtomName::pad(name);
    a.element = Element::C;
    a.position = {x, 0, 0};
    return a;
}

// A protein of `residues` residues of `per` atoms each (ranges laid out by hand).
ProteinEntity protein(EntityId id, int residues, int per) {
    ProteinEntity p;
    std::vector<Atom> atoms;
    for (int r = 0; r < residues; ++r) {
        Residue res;
        res.name = ResName::pad("ALA");
        res.label_seq = r + 1;
        res.atom_range = {std::uint32_t(r * per), std::uint32_t((r + 1) * per)};
        p.residues.push_back(res);
        for (int k = 0; k < per; ++k) atoms.push_back(atom("CA", float(r * per + k)));
    }
    p.atoms = AtomColumns::from_atoms(atoms);
    p.bonds = {CovalentBond{{id, 0}, {id, 1}, 0}};
    p.id = id;
    p.chain_id = "A";
    return p;
}

SmallMoleculeEntity ligand(EntityId id) {
    SmallMoleculeEntity s;
    s.atoms = AtomColumns::from_atoms({atom("C1", 0), atom("C2", 1)});
    s.id = id;
    s.residue_name = ResName::pad("LIG");
    return s;
}

Assembly sample() {
    std::vector<MoleculeEntity> e;
    e.emplace_back(protein(1, 4, 9));
    e.emplace_back(ligand(2));
    return Assembly(std::move(e));
}

std::string fail_text(Assembly& a, std::vector<AssemblyEdit> edits) {
    auto r = apply_edits(a, edits);
    return r ? "ok" : r.error().display();
}

}  // namespace

TEST(Edits, FailureStopsTheRunAndKeepsEarlierEdits) {
    Assembly a = sample();
    std::vector<AssemblyEdit> edits = {
        SetVariants{1, 0, {chemistry::NTerminus{}}},
        SetResidueCoords{1, 1, {Vec3{0, 0, 0}}},
        SetVariants{1, 2, {chemistry::CTerminus{}}},
    };
    EXPECT_EQ(fail_text(a, edits), "edit at index 1 failed: count mismatch on entity 1: expected 9, got 1");
    EXPECT_EQ(a.generation(), 1u);
    EXPECT_EQ(a.entities()[0]->residues()->at(0).variants.size(), 1u);
    EXPECT_TRUE(a.entities()[0]->residues()->at(2).variants.empty());
}

TEST(Edits, LongListsKeepTheEditsBeforeAFailureToo) {
    // Long lists go through a copy of the assembly; a failure commits what came before it.
    Assembly a = sample();
    const auto before = a.entities()[0];
    std::vector<AssemblyEdit> edits(15000, SetVariants{1, 0, {chemistry::NTerminus{}}});
    edits.push_back(SetVariants{1, 2, {chemistry::CTerminus{}}});
    edits.push_back(SetResidueCoords{1, 1, {Vec3{0, 0, 0}}});
    edits.push_back(SetVariants{1, 3, {chemistry::CTerminus{}}});
    EXPECT_EQ(fail_text(a, edits), "edit at index 15001 failed: count mismatch on entity 1: expected 9, got 1");
    EXPECT_EQ(a.generation(), 15001u);
    EXPECT_EQ(a.entities()[0]->residues()->at(0).variants.size(), 1u);
    EXPECT_EQ(a.entities()[0]->residues()->at(2).variants.size(), 1u);
    EXPECT_TRUE(a.entities()[0]->residues()->at(3).variants.empty());
    EXPECT_TRUE(before->residues()->at(0).variants.empty());  // a held handle still sees the old entity
}

TEST(Edits, ErrorTextsInCheckOrder) {
    struct Case { AssemblyEdit edit; std::string want; };
    std::vector<Case> cases;
    cases.push_back({SetEntityCoords{9, {}}, "edit at index 0 failed: unknown entity 9"});
    cases.push_back({SetEntityCoords{2, {}}, "edit at index 0 failed: count mismatch on entity 2: expected 2, got 0"});
    cases.push_back({SetResidueCoords{2, 0, {}}, "edit at index 0 failed: entity 2 is not a polymer; cannot apply per-residue edit"});
    cases.push_back({SetVariants{2, 99, {}}, "edit at index 0 failed: entity 2 is not a polymer; cannot apply per-residue edit"});
    cases.push_back({SetVariants{1, 4, {}}, "edit at index 0 failed: entity 1 has no residue at index 4"});
    cases.push_back({MutateResidue{1, 4, ResName::pad("GLY"), {}, {}}, "edit at index 0 failed: entity 1 has no residue at index 4"});
    cases.push_back({RemoveEntity{7}, "edit at index 0 failed: unknown entity 7"});
    cases.push_back({AddEntity{MoleculeEntity(ligand(2))}, "edit at index 0 failed: entity id 2 already present; AddEntity rejected"});
    for (auto& c : cases) {
        Assembly a = sample();
        EXPECT_EQ(fail_text(a, {c.edit}), c.want);
        EXPECT_EQ(a.generation(), 0u);
    }
}

TEST(Edits, CopyOnWriteKeepsEarlierHandles) {
    Assembly a = sample();
    Assembly::Handle old = a.entities()[0];
    std::vector<Vec3> coords(36, Vec3{5, 5, 5});
    ASSERT_EQ(fail_text(a, {SetEntityCoords{1, coords}}), "ok");
    EXPECT_EQ(old->atoms().positions[0].x, 0.0f);
    EXPECT_EQ(a.entities()[0]->atoms().positions[0].x, 5.0f);
    EXPECT_NE(old.get(), a.entities()[0].get());
}

TEST(Edits, MutateShiftsLaterRangesAndKeepsBonds) {
    Assembly a = sample();
    std::vector<Atom> twelve(12, atom("X", 100));
    twelve[0].formal_charge = 2;
    twelve[0].observed = false;
    ASSERT_EQ(fail_text(a, {MutateResidue{1, 2, ResName::pad("GLY"), twelve, {chemistry::Disulfide{}}}}), "ok");
    const auto& res = *a.entities()[0]->residues();
    EXPECT_EQ(res[1].atom_range, (AtomRange{9, 18}));
    EXPECT_EQ(res[2].atom_range, (AtomRange{18, 30}));
    EXPECT_EQ(res[3].atom_range, (AtomRange{30, 39}));
    EXPECT_EQ(res[2].name, ResName::pad("GLY"));
    EXPECT_EQ(res[2].label_seq, 3);
    EXPECT_EQ(a.entities()[0]->atoms().size(), 39u);
    EXPECT_EQ(a.entities()[0]->atoms().formal_charges[18], 2);
    EXPECT_FALSE(a.entities()[0]->atoms().observed[18]);
    EXPECT_EQ(a.entities()[0]->bonds()->size(), 1u);
    ASSERT_EQ(fail_text(a, {MutateResidue{1, 2, ResName::pad("GLY"), {}, {}}}), "ok");
    EXPECT_EQ(res.size(), 4u);
    const auto& res2 = *a.entities()[0]->residues();
    EXPECT_EQ(res2[2].atom_range, (AtomRange{18, 18}));
    EXPECT_EQ(res2[3].atom_range, (AtomRange{18, 27}));
    EXPECT_EQ(fail_text(a, {SetResidueCoords{1, 2, {}}}), "ok");
}

TEST(Edits, DuplicateIdsAndTopology) {
    std::vector<MoleculeEntity> e;
    e.emplace_back(ligand(3));
    e.emplace_back(ligand(3));
    Assembly a(std::move(e));
    SetEntityCoords move{3, {Vec3{9, 9, 9}, Vec3{9, 9, 9}}};
    ASSERT_EQ(fail_text(a, {move}), "ok");
    EXPECT_EQ(a.entities()[0]->atoms().positions[0].x, 9.0f);
    EXPECT_EQ(a.entities()[1]->atoms().positions[0].x, 0.0f);
    ASSERT_EQ(fail_text(a, {AddEntity{MoleculeEntity(ligand(5))}}), "ok");
    EXPECT_EQ(a.generation(), 2u);
    EXPECT_EQ(a.entities().back()->id(), 5u);
    Assembly::SSStore store;
    store[3] = std::make_shared<const std::vector<SSType>>();
    a.set_ss(store);
    ASSERT_EQ(fail_text(a, {RemoveEntity{3}}), "ok");
    EXPECT_EQ(a.size(), 1u);
    EXPECT_TRUE(a.ss().empty());
    a.set_generation(std::numeric_limits<std::uint64_t>::max());
    ASSERT_EQ(fail_text(a, {SetEntityCoords{5, {Vec3{}, Vec3{}}}}), "ok");
    EXPECT_EQ(a.generation(), std::numeric_limits<std::uint64_t>::max());
}

TEST(Delta, WriterBytes) {
    auto empty = wire::delta::serialize_edits({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, hex("44454c5441000000 02 00000000"));
    std::vector<AssemblyEdit> one = {SetEntityCoords{7, {Vec3{1, 2, 3}}}};
    EXPECT_EQ(*wire::delta::serialize_edits(one),
              hex("44454c5441000000 02 00000001 01 00000007 00000001 3f800000 40000000 40400000"));
    std::vector<AssemblyEdit> topo = {SetVariants{1, 0, {}}, RemoveEntity{1}};
    EXPECT_EQ(wire::delta::serialize_edits(topo).error().display(),
              "topology edit at index 1 cannot be serialized as a delta; broadcast a full assembly snapshot instead");
    std::vector<AssemblyEdit> wide = {SetVariants{1, 0x100000000ull, {}}, AddEntity{MoleculeEntity(ligand(1))}};
    EXPECT_EQ(wire::delta::serialize_edits(wide).error().display(),
              "edit 0 has residue index 4294967296 beyond the 32-bit wire field");
}

TEST(Delta, RoundTripOfEveryKind) {
    Atom a = atom("CB", 1.5f);
    a.b_factor = 7.0f;
    a.occupancy = 0.5f;
    a.formal_charge = -1;
    a.observed = false;
    std::vector<AssemblyEdit> edits = {
        SetEntityCoords{7, {Vec3{1, 2, 3}}},
        SetResidueCoords{3, 4, {Vec3{-0.0f, 1, 2}, Vec3{3, 4, 5}}},
        MutateResidue{3, 1, ResName::pad("GLY"), {a, a}, {chemistry::Protonation{chemistry::HisDelta{}}}},
        SetVariants{3, 2, {chemistry::OtherVariant{"x"}, chemistry::NTerminus{}}},
    };
    auto bytes = wire::delta::serialize_edits(edits);
    ASSERT_TRUE(bytes);
    auto back = wire::delta::deserialize_edits(*bytes);
    ASSERT_TRUE(back) << back.error().display();
    ASSERT_EQ(back->size(), 4u);
    const auto& m = std::get<MutateResidue>((*back)[2]);
    ASSERT_EQ(m.atoms.size(), 2u);
    EXPECT_EQ(m.atoms[0].formal_charge, 0);
    EXPECT_TRUE(m.atoms[0].observed);
    EXPECT_EQ(m.atoms[0].b_factor, 7.0f);
    EXPECT_EQ(m.atoms[0].occupancy, 0.5f);
    EXPECT_EQ(m.new_name, ResName::pad("GLY"));
    EXPECT_TRUE(std::signbit(std::get<SetResidueCoords>((*back)[1]).coords[0].x));
    EXPECT_EQ(std::get<SetVariants>((*back)[3]).variants.size(), 2u);
    EXPECT_EQ(*wire::delta::serialize_edits(*back), *bytes);
}

TEST(Delta, VersionOneMutateRows) {
    Bytes v1 = hex("44454c5441000000 01 00000001 03 00000001 00000000 474c59 00000001"
                   "3f800000 3f800000 3f800000 474c59 00000000 43412020 4300 00000000");
    auto r = wire::delta::deserialize_edits(v1);
    ASSERT_TRUE(r) << r.error().display();
    const auto& m = std::get<MutateResidue>((*r)[0]);
    EXPECT_EQ(m.atoms[0].occupancy, 1.0f);
    EXPECT_EQ(m.atoms[0].b_factor, 0.0f);
    auto again = wire::delta::serialize_edits(*r);
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[8], 2);
}

TEST(Delta, ReaderErrors) {
    const std::string head = "44454c5441000000 02 ";
    struct Case { std::string bytes; std::string want; };
    const Case cases[] = {
        {"44454c5441000000 02 0000", "Data too short for delta header"},
        {"44454c5441000001 02 00000000", "Invalid magic number for delta format"},
        {"44454c5441000000 03 00000000", "Unsupported delta wire version: 3"},
        {head + "00000001", "Truncated delta (expected tag byte)"},
        {head + "00000001 05", "Unknown delta edit tag: 0x5"},
        {head + "00000001 06 00000000", "Unknown delta edit tag: 0x6"},
        {head + "00000001 01 000000", "Truncated delta (expected u32)"},
        {head + "00000001 01 00000001", "Truncated delta (expected u32)"},
        {head + "00000001 01 00000001 00000002 00000000 00000000 00000000", "Truncated coord list in delta"},
        {head + "00000001 02 00000001 000000", "Truncated delta (expected u32)"},
        {head + "00000001 03 00000001 00000000 47", "Truncated delta (expected 3-byte residue name)"},
        {head + "00000001 03 00000001 00000000 474c59", "Truncated delta (expected u32)"},
        {head + "00000001 03 00000001 00000000 474c59 00000002" + std::string(66, '0') + std::string(20, '0'),
         "Truncated atom row in delta MutateResidue"},
        {head + "00000001 04 00000001 00000000", "Truncated delta (expected u32)"},
        {head + "00000001 04 00000001 00000000 00000001", "Truncated variants section (expected u8)"},
        {head + "ffffffff 04 00000001 00000000 00000000", "Truncated delta (expected tag byte)"},
    };
    for (const auto& c : cases) {
        auto r = wire::delta::deserialize_edits(hex(c.bytes));
        ASSERT_FALSE(r) << c.bytes;
        EXPECT_EQ(r.error().display(), "Invalid format: " + c.want) << c.bytes;
    }
    auto zero = wire::delta::deserialize_edits(hex(head + "00000000 ff"));
    ASSERT_TRUE(zero);
    EXPECT_TRUE(zero->empty());
    auto mut0 = wire::delta::deserialize_edits(hex(head + "00000001 03 00000001 00000000 474c59 00000000 00000000"));
    ASSERT_TRUE(mut0);
    EXPECT_TRUE(std::get<MutateResidue>((*mut0)[0]).atoms.empty());
}
