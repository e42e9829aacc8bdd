// Backbone torsion angles: signs, mirror images, which neighbours count,
// and no guard against degenerate geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "entity/molecule/protein.hpp"
#include "polymer_builders.hpp"

using namespace tavik;
using namespace tavik::entity::molecule;
using namespace polymer_test;

namespace {

// Two residues laid out so that psi(0) = +90 and phi(1) = -90 (IUPAC: seen
// along the central bond, clockwise is positive). `mirror` negates x.
ChainBuilder pair_90(bool mirror, std::string_view fourth = "O") {
    float s = mirror ? -1.0f : 1.0f;
    auto at = [&](std::string_view n, float x, float y, float z) { return atom(n, {s * x, y, z}); };
    ChainBuilder c;
    // For psi(0) the atoms N, CA, C and the next N run from +x to +y around the +z axis, a quarter
    // turn. The fourth atom takes no part in either angle.
    c.add("GLY", {at("N", 1, 0, 0), at("CA", 0, 0, 0), at("C", 0, 0, 1.5f), at(fourth, -0.5f, -0.5f, 2)});
    c.add("GLY", {at("N", 0, 1, 1.5f), at("CA", 1.5f, 1, 1.5f), at("C", 1.5f, 1, 2.5f), at(fourth, 2, 2, 3)});
    return c;
}

// The builder is taken by value because its vectors are moved out, so a caller's own copy stays
// usable.
ProteinEntity build(ChainBuilder c) {
    return build_protein(1, std::move(c.atoms), std::move(c.residues), "A", Completion::Raw);
}

// Straight chain of n glycines along x; C(i) to N(i+1) is about 1.49 A.
ChainBuilder chain(int n) {
    ChainBuilder c;
    for (int i = 0; i < n; ++i) {
        float x = 3.8f * float(i);
        // CA alternates between z = 0 and 0.3. With all atoms in one plane the torsions could only
        // be 0 or 180.
        c.add("GLY", {atom("N", {x, 0, 0}), atom("CA", {x + 1.0f, 1.0f, 0.3f * float(i % 2)}),
                      atom("C", {x + 2.4f, 0.5f, 0}), atom("O", {x + 2.6f, -0.7f, 0})});
    }
    return c;
}

}  // namespace

TEST(PhiPsi, SignsAndMirrorImage) {
    auto pp = build(pair_90(false)).phi_psi();
    ASSERT_EQ(pp.size(), 2u);
    EXPECT_FALSE(pp[0].first);
    ASSERT_TRUE(pp[0].second);
    EXPECT_FLOAT_EQ(*pp[0].second, 90.0f);
    ASSERT_TRUE(pp[1].first);
    EXPECT_FLOAT_EQ(*pp[1].first, -90.0f);
    EXPECT_FALSE(pp[1].second);

    auto mirrored = build(pair_90(true)).phi_psi();
    ASSERT_TRUE(mirrored[0].second && mirrored[1].first);
    // Negating x only flips signs in the arithmetic, so the mirrored angles must be exact
    // negatives and not merely close.
    EXPECT_EQ(*mirrored[0].second, -*pp[0].second);
    EXPECT_EQ(*mirrored[1].first, -*pp[1].first);
}

TEST(PhiPsi, ExactSinglePrecisionValue) {
    // atan2(+-2.25, 0) scaled by the single-precision 180/pi.
    auto pp = build(pair_90(false)).phi_psi();
    // The three bonds are mutually perpendicular with lengths 1, 1.5 and 1. Their triple product
    // of 1.5 times the central length of 1.5 gives 2.25, and the cosine term is zero.
    EXPECT_EQ(*pp[0].second, std::atan2(2.25f, 0.0f) * 57.29578f);
    EXPECT_EQ(*pp[1].first, std::atan2(-2.25f, 0.0f) * 57.29578f);
}

TEST(PhiPsi, OxtAsFourthAtomStillGivesAngles) {
    auto e = build(pair_90(false, "OXT"));
    ASSERT_EQ(e.residues.size(), 2u);
    auto pp = e.phi_psi();
    ASSERT_TRUE(pp[0].second && pp[1].first);
    EXPECT_FLOAT_EQ(*pp[0].second, 90.0f);
    EXPECT_FLOAT_EQ(*pp[1].first, -90.0f);
}

TEST(PhiPsi, OneResidueHasNeither) {
    auto pp = build(chain(1)).phi_psi();
    ASSERT_EQ(pp.size(), 1u);
    EXPECT_FALSE(pp[0].first);
    EXPECT_FALSE(pp[0].second);
}

TEST(PhiPsi, BreakSuppressesOnlyTheAnglesAcrossIt) {
    auto whole = build(chain(4));
    ASSERT_TRUE(whole.breaks.empty());
    auto split = whole;
    // A break is named by the residue after the gap, so 2 separates residues 1 and 2 and removes
    // psi(1) and phi(2).
    split.breaks = {2};
    auto a = whole.phi_psi();
    auto b = split.phi_psi();
    ASSERT_EQ(b.size(), 4u);
    EXPECT_FALSE(b[2].first);
    EXPECT_FALSE(b[1].second);
    EXPECT_EQ(b[1].first, a[1].first);
    EXPECT_EQ(b[2].second, a[2].second);
    EXPECT_EQ(b[0], a[0]);
    EXPECT_EQ(b[3], a[3]);
    // Two absent angles would also compare equal, so this makes sure the angles on the far sides
    // of the break exist.
    EXPECT_TRUE(b[1].first && b[2].second);
}

TEST(PhiPsi, BreakFoundByConstruction) {
    auto c = chain(3);
    // Shifting the last residue by 5 widens the gap from C(1) to N(2) from about 1.5 to about 6.4
    // A, which build_protein then records as a break.
    for (std::uint32_t i = c.residues[2].atom_range.start; i < c.residues[2].atom_range.end; ++i)
        c.atoms[i].position += Vec3(5, 0, 0);
    auto e = build(c);
    EXPECT_EQ(e.breaks, std::vector<std::uint32_t>{2});
    auto pp = e.phi_psi();
    EXPECT_TRUE(pp[1].first);
    EXPECT_FALSE(pp[1].second);
    EXPECT_FALSE(pp[2].first);
}

TEST(PhiPsi, ResidueWithoutBackboneSilencesItsNeighbours) {
    auto e = build(chain(3));
    // The rename comes after construction, so phi_psi has to look at the current names. C of
    // residue 1 is untouched, yet phi(2) disappears as well: one missing backbone atom
    // disqualifies the whole residue.
    e.atoms.names[e.residues[1].atom_range.start] = AtomName::pad("NX");  // as a mutation might leave it
    auto pp = e.phi_psi();
    EXPECT_FALSE(pp[0].second);
    EXPECT_FALSE(pp[1].first);
    EXPECT_FALSE(pp[1].second);
    EXPECT_FALSE(pp[2].first);
}

TEST(PhiPsi, CoincidentAtomsGiveNaNNotAbsence) {
    auto c = pair_90(false);
    // Residue 0 owns atoms 0 to 3, so 4 and 5 are N and CA of residue 1. The central bond of
    // phi(1) gets zero length and the angle is present but NaN, so testing for presence alone is
    // not enough.
    c.atoms[5].position = c.atoms[4].position;  // CA of residue 1 onto its N
    auto pp = build(c).phi_psi();
    ASSERT_TRUE(pp[1].first);
    EXPECT_TRUE(std::isnan(*pp[1].first));
}
