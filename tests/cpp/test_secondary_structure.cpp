#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "analysis/secondary_structure.hpp"
#include "analysis/ss/dssp.hpp"

using namespace tavik;
using namespace tavik::analysis;
using tavik::analysis::bonds::hydrogen::HBond;
using tavik::entity::molecule::ResidueBackbone;

namespace {

std::string letters(const std::vector<SSType>& v) {
    std::string s;
    for (SSType t : v) s.push_back(one_letter(t));
    return s;
}

std::string classify(std::vector<std::pair<int, int>> hb, std::size_t n) {
    std::sort(hb.begin(), hb.end());
    std::vector<HBond> bonds;
    for (auto [d, a] : hb) bonds.push_back(HBond{std::uint64_t(d), std::uint64_t(a), -1.0f});
    return letters(ss::dssp::classify(bonds, n));
}

// Places d from c, b, a with bond length, angle and torsion (degrees).
Vec3 nerf(Vec3 a, Vec3 b, Vec3 c, float len, float angle, float torsion) {
    const double th = angle * M_PI / 180.0, ph = torsion * M_PI / 180.0;
    Vec3 bc = c - b;
    bc = bc / length(bc);
    Vec3 n = cross(b - a, bc);
    n = n / length(n);
    Vec3 m = cross(n, bc);
    Vec3 d2{float(-len * std::cos(th)), float(len * std::sin(th) * std::cos(ph)), float(len * std::sin(th) * std::sin(ph))};
    return c + bc * d2.x + m * d2.y + n * d2.z;
}

// Ideal backbone from torsions, with standard bond lengths and angles.
std::vector<ResidueBackbone> backbone(int count, float phi, float psi) {
    std::vector<ResidueBackbone> out;
    Vec3 n{0, 0, 0}, ca{1.458f, 0, 0};
    Vec3 c = nerf(Vec3{0, 1, 0}, n, ca, 1.525f, 111.0f, -60.0f);
    for (int i = 0; i < count; ++i) {
        ResidueBackbone r;
        r.n = n;
        r.ca = ca;
        r.c = c;
        Vec3 next_n = nerf(n, ca, c, 1.329f, 116.2f, psi);
        r.o = nerf(next_n, ca, c, 1.231f, 120.5f, 180.0f);
        out.push_back(r);
        Vec3 next_ca = nerf(ca, c, next_n, 1.458f, 121.7f, 180.0f);
        Vec3 next_c = nerf(c, next_n, next_ca, 1.525f, 111.2f, phi);
        n = next_n;
        ca = next_ca;
        c = next_c;
    }
    return out;
}

ProteinEntity protein_from(const std::vector<ResidueBackbone>& bb, EntityId id) {
    ProteinEntity p;
    std::vector<Atom> atoms;
    for (std::size_t i = 0; i < bb.size(); ++i) {
        const Vec3 pos[4] = {bb[i].n, bb[i].ca, bb[i].c, bb[i].o};
        const char* names[4] = {"N", "CA", "C", "O"};
        for (int k = 0; k < 4; ++k) {
            Atom a;
            a.name = AtomName::pad(names[k]);
            a.position = pos[k];
            atoms.push_back(a);
        }
        Residue r;
        r.name = ResName::pad("ALA");
        r.label_seq = int(i) + 1;
        r.atom_range = {std::uint32_t(4 * i), std::uint32_t(4 * i + 4)};
        p.residues.push_back(r);
    }
    p.atoms = AtomColumns::from_atoms(atoms);
    p.id = id;
    return p;
}

}  // namespace

TEST(Dssp, HelixRunsAndIsolatedTurns) {
    EXPECT_EQ(classify({{5, 1}, {6, 2}}, 10), "CCHHHHCCCC");
    EXPECT_EQ(classify({{5, 1}}, 10), "CCCCCCCCCC");
    EXPECT_EQ(classify({{3, 0}, {4, 1}}, 6), "CHHHCC");
    EXPECT_EQ(classify({}, 1), "C");
    EXPECT_EQ(classify({}, 0), "");
}

TEST(Dssp, BridgesAndLadders) {
    EXPECT_EQ(classify({{10, 3}, {3, 10}}, 12), "CCCECCCCCCEC");
    // Antiparallel bridges (3,10), (4,9), (5,8) form one ladder.
    EXPECT_EQ(classify({{10, 3}, {3, 10}, {9, 4}, {4, 9}, {8, 5}, {5, 8}}, 12), "CCCEEECCEEEC");
    // Parallel: HB(j, i-1) and HB(i+1, j) for (i, j) = (2, 8) and (3, 9).
    EXPECT_EQ(classify({{8, 1}, {3, 8}, {9, 2}, {4, 9}}, 12), "CCEECCCCEECC");
    // Helix wins over strand.
    EXPECT_EQ(classify({{5, 1}, {6, 2}, {10, 3}, {3, 10}}, 12), "CCHHHHCCCCEC");
}

TEST(SecondaryStructure, IdealHelixIsHelix) {
    auto bb = backbone(16, -57.0f, -47.0f);
    std::vector<MoleculeEntity> ents;
    ents.emplace_back(protein_from(bb, 0));
    Assembly a(std::move(ents));
    recompute_ss(a);
    const std::string s = a.secondary_structure()[0];
    ASSERT_EQ(s.size(), 16u);
    EXPECT_EQ(s.front(), 'C');
    EXPECT_EQ(s.substr(1, 12), std::string(12, 'H')) << s;
    EXPECT_EQ(a.generation(), 0u);
}

TEST(SecondaryStructure, ExtendedChainIsNotHelix) {
    auto bb = backbone(12, -139.0f, 135.0f);
    std::vector<MoleculeEntity> ents;
    ents.emplace_back(protein_from(bb, 0));
    Assembly a(std::move(ents));
    recompute_ss(a);
    EXPECT_EQ(a.secondary_structure()[0].find('H'), std::string::npos);
}

TEST(SecondaryStructure, StoreEntriesAndHydrogens) {
    auto bb = backbone(2, -57.0f, -47.0f);
    auto h = bonds::hydrogen::detect_hbonds(bb);
    ASSERT_EQ(h.size(), 2u);
    EXPECT_NEAR(distance(h[1], bb[1].n), 1.0f, 1e-5f);
    std::vector<MoleculeEntity> ents;
    ents.emplace_back(protein_from(backbone(1, -57, -47), 4));
    ents.emplace_back(protein_from({}, 5));
    NAEntity na;
    na.id = 6;
    ents.emplace_back(na);
    ents.emplace_back(protein_from(backbone(8, -57, -47), 4));
    Assembly a(std::move(ents));
    recompute_ss(a);
    EXPECT_EQ(a.ss().size(), 1u);
    ASSERT_TRUE(a.ss().count(4u));
    EXPECT_EQ(a.ss().at(4u)->size(), 8u);  // the later entity with id 4 wins
}

TEST(SecondaryStructure, CloseContactsGiveNoBond) {
    auto bb = backbone(5, -57.0f, -47.0f);
    bb[4].n = bb[0].o;  // r_ON = 0
    auto h = bonds::hydrogen::detect_hbonds(bb);
    for (const auto& b : bonds::hydrogen::hbond_list(bb, h)) EXPECT_FALSE(b.donor == 4 && b.acceptor == 0);
}
