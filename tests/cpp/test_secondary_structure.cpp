/*
 * Checks secondary structure assignment on two levels. Hand-written hydrogen bonds go straight to
 * the DSSP classifier, while ideal backbones built from torsions become proteins in an Assembly,
 * where recompute_ss fills a store keyed by entity id. Between the two, hbond_list takes a
 * backbone and the hydrogens from detect_hbonds, so these have to be computed first, and its bonds
 * are compared bit for bit with a plain loop over donor and acceptor pairs. The last test checks
 * that a refused recomputation leaves the earlier store in place.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <tuple>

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

// Each pair is (donor, acceptor). Sorting gives the donor-then-acceptor order that
// all_pairs_hbonds also produces, so the cases can list bonds in any order. The energy is the same
// for each bond and lies below the -0.5 cutoff.
std::string classify(std::vector<std::pair<int, int>> hb, std::size_t n) {
    std::sort(hb.begin(), hb.end());
    std::vector<HBond> bonds;
    for (auto [d, a] : hb) bonds.push_back(HBond{std::uint64_t(d), std::uint64_t(a), -1.0f});
    return letters(ss::dssp::classify(bonds, n));
}

// Places d from c, b, a with bond length, angle and torsion (degrees).
Vec3 nerf(Vec3 a, Vec3 b, Vec3 c, float len, float angle, float torsion) {
    const double th = angle * M_PI / 180.0, ph = torsion * M_PI / 180.0;
    // Builds a frame at c: bc along the last bond, n normal to the plane of a, b and c, and m in
    // that plane on the side of a. The three points must not be collinear, or n has zero length
    // and the result is NaN.
    Vec3 bc = c - b;
    bc = bc / length(bc);
    Vec3 n = cross(b - a, bc);
    n = n / length(n);
    Vec3 m = cross(n, bc);
    // The angle is the one at c between b and d, hence the minus sign: 180 degrees carries
    // straight on along bc. Torsion 0 puts d on the same side as a, and 180 on the opposite side.
    Vec3 d2{float(-len * std::cos(th)), float(len * std::sin(th) * std::cos(ph)), float(len * std::sin(th) * std::sin(ph))};
    return c + bc * d2.x + m * d2.y + n * d2.z;
}

// Ideal backbone from torsions, with standard bond lengths and angles.
std::vector<ResidueBackbone> backbone(int count, float phi, float psi) {
    std::vector<ResidueBackbone> out;
    Vec3 n{0, 0, 0}, ca{1.458f, 0, 0};
    // The first residue has no predecessor, so a made-up point off the N-CA line stands in for it.
    // It only sets how the whole chain is oriented.
    Vec3 c = nerf(Vec3{0, 1, 0}, n, ca, 1.525f, 111.0f, -60.0f);
    for (int i = 0; i < count; ++i) {
        ResidueBackbone r;
        r.n = n;
        r.ca = ca;
        r.c = c;
        // psi is the torsion N-CA-C-N, so it places the next N. In the last residue it serves only
        // to place the O.
        Vec3 next_n = nerf(n, ca, c, 1.329f, 116.2f, psi);
        // Torsion 180 relative to the next N puts O in the peptide plane on the other side of C,
        // so the next N has to be known first.
        r.o = nerf(next_n, ca, c, 1.231f, 120.5f, 180.0f);
        out.push_back(r);
        Vec3 next_ca = nerf(ca, c, next_n, 1.458f, 121.7f, 180.0f);
        // phi is the torsion C-N-CA-C and places the next C, after a trans peptide bond (180) has
        // fixed the next CA. The first residue therefore never uses phi.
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
        // Residue i owns the half-open atom range [4i, 4i + 4), which matches the four atoms
        // pushed above in the order N, CA, C, O.
        r.atom_range = {std::uint32_t(4 * i), std::uint32_t(4 * i + 4)};
        p.residues.push_back(r);
    }
    p.atoms = AtomColumns::from_atoms(atoms);
    p.id = id;
    return p;
}

}  // namespace

// A bond from i + 4 to i is a turn at i, and two turns in a row are needed for a helix. Turns at 1
// and 2 mark residues 2 to 5, while a lone turn marks nothing. Turns of three residues, at 0 and
// 1, mark 1 to 3 with the same letter H.
TEST(Dssp, HelixRunsAndIsolatedTurns) {
    EXPECT_EQ(classify({{5, 1}, {6, 2}}, 10), "CCHHHHCCCC");
    EXPECT_EQ(classify({{5, 1}}, 10), "CCCCCCCCCC");
    EXPECT_EQ(classify({{3, 0}, {4, 1}}, 6), "CHHHCC");
    EXPECT_EQ(classify({}, 1), "C");
    EXPECT_EQ(classify({}, 0), "");
}

TEST(Dssp, BridgesAndLadders) {
    // Bonds in both directions between 3 and 10 make one antiparallel bridge, and a single bridge
    // is enough to mark both partners E.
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
    ASSERT_TRUE(recompute_ss(a));
    const std::string s = a.secondary_structure()[0];
    ASSERT_EQ(s.size(), 16u);
    // The first residue cannot be H: a helix starts one residue after the first of its two turns,
    // and the earliest turn is at 0.
    EXPECT_EQ(s.front(), 'C');
    EXPECT_EQ(s.substr(1, 12), std::string(12, 'H')) << s;
    // Recomputing leaves the generation at 0, so storing derived structure does not count as a
    // change to the assembly.
    EXPECT_EQ(a.generation(), 0u);
}

TEST(SecondaryStructure, ExtendedChainIsNotHelix) {
    auto bb = backbone(12, -139.0f, 135.0f);
    std::vector<MoleculeEntity> ents;
    ents.emplace_back(protein_from(bb, 0));
    Assembly a(std::move(ents));
    ASSERT_TRUE(recompute_ss(a));
    EXPECT_EQ(a.secondary_structure()[0].find('H'), std::string::npos);
}

TEST(SecondaryStructure, StoreEntriesAndHydrogens) {
    auto bb = backbone(2, -57.0f, -47.0f);
    // Despite its name, detect_hbonds returns one hydrogen position per residue. The bonds
    // themselves come from hbond_list.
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
    ASSERT_TRUE(recompute_ss(a));
    // Only id 4 has an entry: the protein without residues and the nucleic acid get none, and the
    // two proteins sharing id 4 share one slot.
    EXPECT_EQ(a.ss().size(), 1u);
    ASSERT_TRUE(a.ss().count(4u));
    EXPECT_EQ(a.ss().at(4u)->size(), 8u);  // the later entity with id 4 wins
}

TEST(SecondaryStructure, CloseContactsGiveNoBond) {
    auto bb = backbone(5, -57.0f, -47.0f);
    // The pair (4, 0) is four residues apart, so sequence distance does not rule it out. N is
    // moved before the hydrogens are computed so that they are derived from the new position.
    bb[4].n = bb[0].o;  // r_ON = 0
    auto h = bonds::hydrogen::detect_hbonds(bb);
    const auto found = bonds::hydrogen::hbond_list(bb, h);
    ASSERT_TRUE(found);
    for (const auto& b : *found) EXPECT_FALSE(b.donor == 4 && b.acceptor == 0);
}

namespace {
// The pair loop over every donor and acceptor, as the energies are defined.
std::vector<HBond> all_pairs_hbonds(const std::vector<ResidueBackbone>& bb, const std::vector<Vec3>& h) {
    std::vector<HBond> out;
    for (std::size_t j = 1; j < bb.size(); ++j)
        for (std::size_t k = 0; k < bb.size(); ++k) {
            // A residue never bonds to itself or to its direct neighbours in the chain. The outer
            // loop starts at 1, so the first residue is never a donor.
            if (k + 1 == j || k == j || k == j + 1) continue;
            const float r_on = distance(bb[k].o, bb[j].n), r_ch = distance(bb[k].c, h[j]);
            const float r_oh = distance(bb[k].o, h[j]), r_cn = distance(bb[k].c, bb[j].n);
            if (r_on < 0.5f || r_ch < 0.5f || r_oh < 0.5f || r_cn < 0.5f) continue;
            // With r_on = 3, r_ch = 3, r_oh = 2 and r_cn = 4 the sum is -1/12 and the energy about
            // -2.32, a bond. A NaN distance passes the 0.5 check above but makes the energy NaN,
            // which is not below -0.5. The grouping matters because energies are compared as bits.
            const float e = 27.888f * (((1.0f / r_ch + 1.0f / r_on) - 1.0f / r_oh) - 1.0f / r_cn);
            if (e < -0.5f) out.push_back(HBond{j, k, e});
        }
    return out;
}

bool same_bonds(const std::vector<HBond>& a, const std::vector<HBond>& b) {
    // Energies are compared by bit pattern, so a difference in the last place fails. The order of
    // the lists counts too, as does their length.
    auto key = [](const HBond& x) { return std::tuple(x.donor, x.acceptor, std::bit_cast<std::uint32_t>(x.energy)); };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const HBond& x, const HBond& y) { return key(x) == key(y); });
}
}  // namespace

TEST(SecondaryStructure, AcceptorGridFindsTheAllPairsBonds) {
    // Long chains (past the all-pairs size), loose and packed random clouds,
    // coordinates far from the origin where rounding stretches the amides,
    // and NaN or infinite atoms: the bond list is the all-pairs one, bit for bit.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    constexpr float kInf = std::numeric_limits<float>::infinity(), kNan = std::numeric_limits<float>::quiet_NaN();
    // A box of 0 selects a generated chain, any other value a random cloud of that side. min_bonds
    // keeps a case from passing merely because both lists are empty or nearly so.
    struct Case { const char* what; std::size_t n; float box; Vec3 offset; bool helix; std::size_t min_bonds; };
    const Case cases[] = {
        {"helix", 1500, 0, {0, 0, 0}, true, 1400},
        {"strand", 1300, 0, {0, 0, 0}, false, 0},
        {"loose cloud", 1800, 60.0f, {0, 0, 0}, false, 0},
        {"packed cloud", 1200, 25.0f, {-3, 7, 1}, false, 300},
        {"helix at 1e5", 1100, 0, {1e5f, -2e5f, 3e5f}, true, 0},
        {"cloud at 5e6", 1100, 40.0f, {5e6f, 5e6f, -5e6f}, false, 0},
        {"cloud at 3e7", 1100, 200.0f, {3e7f, 0, 0}, false, 0},
    };
    for (const auto& c : cases) {
        std::vector<ResidueBackbone> bb;
        if (c.box == 0) {
            bb = backbone(int(c.n), c.helix ? -57.0f : -139.0f, c.helix ? -47.0f : 135.0f);
        } else {
            for (std::size_t i = 0; i < c.n; ++i) {
                const Vec3 n{u(rng) * c.box, u(rng) * c.box, u(rng) * c.box};
                auto near = [&](float d) { return n + Vec3(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f) * d; };
                bb.push_back({n, near(3.0f), near(5.0f), near(7.0f)});
            }
        }
        // The offset is added in single precision, which is what distorts the geometry:
        // neighbouring floats are 0.5 apart at 5e6 and 2 apart at 3e7.
        for (auto& r : bb) r = {r.n + c.offset, r.ca + c.offset, r.c + c.offset, r.o + c.offset};
        // The bad values go in after the shift and before the hydrogens are computed, so they
        // reach both the hydrogens and the distances. The indices stay below the smallest chain
        // length.
        bb[7].n.x = kNan;
        bb[9].o.y = kInf;
        bb[11].c.z = -kInf;
        bb[13].n = {kInf, 0, 0};
        bb[15].ca.x = kNan;
        const auto h = bonds::hydrogen::detect_hbonds(bb);
        const auto grid = bonds::hydrogen::hbond_list(bb, h);
        ASSERT_TRUE(grid) << c.what;
        const auto expected = all_pairs_hbonds(bb, h);
        EXPECT_TRUE(same_bonds(*grid, expected)) << c.what << ": " << grid->size() << " vs " << expected.size();
        EXPECT_GE(expected.size(), c.min_bonds) << c.what;
    }
    // A hydrogen 40 A from its N (an amide no rounding of real coordinates
    // gives): the acceptor beside H, far from N, still bonds.
    auto bb = backbone(1100, -139.0f, 135.0f);
    auto h = bonds::hydrogen::detect_hbonds(bb);
    // This has to follow detect_hbonds, which would otherwise not give such a position. With O and
    // C at 2 and 3 beyond H, r_on is 42 and r_cn 43, so the energy is about -4.6. A search that
    // only looked close around N would miss this acceptor.
    h[500] = bb[500].n + Vec3(0, 0, 40);
    bb[800].o = h[500] + Vec3(0, 0, 2);
    bb[800].c = h[500] + Vec3(0, 0, 3);
    const auto grid = bonds::hydrogen::hbond_list(bb, h);
    ASSERT_TRUE(grid);
    const auto expected = all_pairs_hbonds(bb, h);
    EXPECT_TRUE(same_bonds(*grid, expected));
    // Makes sure the planted bond is really in the reference list, since otherwise the equality
    // above would prove nothing about it.
    EXPECT_NE(std::find_if(expected.begin(), expected.end(),
                           [](const HBond& b) { return b.donor == 500 && b.acceptor == 800; }),
              expected.end());
}

TEST(SecondaryStructure, PackedBackbonesAreRefusedAndTheStoreKept) {
    // Residues piled on one spot (every pair bonds) and stacked 0.001 A
    // apart (thousands of candidates each): both blow a fuse, and the store
    // of the last recomputation stays.
    auto good = backbone(16, -57.0f, -47.0f);
    const auto one = backbone(1, -57.0f, -47.0f)[0];
    for (double step : {0.0, 0.001}) {
        std::vector<ResidueBackbone> pile;
        for (int i = 0; i < 3000; ++i) {
            const Vec3 shift{0, 0, float(step * i)};
            pile.push_back({one.n + shift, one.ca + shift, one.c + shift, one.o + shift});
        }
        std::vector<MoleculeEntity> ents;
        ents.emplace_back(protein_from(good, 1));
        Assembly a(std::move(ents));
        ASSERT_TRUE(recompute_ss(a));
        const auto before = a.secondary_structure();
        // The pile is added only after a successful recomputation, so there is a stored result
        // that the refusal could damage.
        a.add_entity(protein_from(pile, 2));
        const auto refused = recompute_ss(a);
        ASSERT_FALSE(refused) << step;
        EXPECT_EQ(refused.error().kind, PackingError::Kind::SecondaryStructure);
        // Neither a partial entry for the pile nor the loss of the good protein's entry is
        // accepted.
        EXPECT_EQ(a.ss().size(), 1u);
        EXPECT_EQ(a.secondary_structure()[0], before[0]);
    }
}
