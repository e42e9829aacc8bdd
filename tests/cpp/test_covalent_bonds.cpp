/*
 * Checks infer_bonds against hand-worked cases and against a brute-force reference, all_pairs,
 * that applies the same distance rule without a grid. A pair bonds when its distance is above 0.4
 * and at most the tolerance plus both radii, unless both atoms are hydrogen; below 0.9 of the
 * radius sum the bond is double. Bonds are compared as whole vectors, so their order and the index
 * order inside each bond matter as much as their presence. The last tests capture log records to
 * cover the two limits beyond which infer_bonds gives up and returns nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "analysis/bonds/covalent.hpp"
#include "util/log.hpp"
#include "log_capture.hpp"

using namespace tavik;
using tavik::analysis::bonds::covalent_radius;
using tavik::analysis::bonds::infer_bonds;
using tavik::analysis::bonds::InferredBond;

namespace {

// With y and z left at zero, the distance between two such atoms is just the difference of their x
// values.
Atom atom(Element::Code e, float x, float y = 0.0f, float z = 0.0f) {
    Atom a;
    a.element = e;
    a.position = {x, y, z};
    return a;
}

// The plain loop over every pair, written from the rule itself.
std::vector<InferredBond> all_pairs(const std::vector<Atom>& atoms, float tolerance) {
    std::vector<InferredBond> out;
    // Since j starts at i + 1 and both loops ascend, the output is sorted by first index, then
    // second, without duplicates. infer_bonds has to produce the same order to compare equal.
    for (std::size_t i = 0; i < atoms.size(); ++i)
        for (std::size_t j = i + 1; j < atoms.size(); ++j) {
            if (atoms[i].element == Element::H && atoms[j].element == Element::H) continue;
            const Vec3 a = atoms[i].position, b = atoms[j].position;
            const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            // The grouping of these sums, and of the radii below, affects float rounding. Pairs
            // placed at the limit can flip between bonded and unbonded if the grouping differs
            // from that of infer_bonds.
            const float d = std::sqrt((dx * dx + dy * dy) + dz * dz);
            const float sum = covalent_radius(atoms[i].element) + covalent_radius(atoms[j].element);
            if (d > 0.4f && d <= tolerance + sum)
                out.push_back({std::uint32_t(i), std::uint32_t(j), d < 0.9f * sum ? BondOrder::Double : BondOrder::Single});
        }
    // Mirrors the bond fuse: exactly 8 bonds per atom is still allowed, one more discards the
    // whole result.
    if (out.size() > 8 * atoms.size()) out.clear();
    return out;
}

}  // namespace

TEST(CovalentBonds, FewerThanTwoAtomsGiveNothing) {
    EXPECT_TRUE(infer_bonds({}, 0.4f).empty());
    std::vector<Atom> one = {atom(Element::C, 0)};
    EXPECT_TRUE(infer_bonds(one, 0.4f).empty());
}

TEST(CovalentBonds, DistancesAndOrders) {
    struct Case { Element::Code a, b; float d; float tol; bool bonded; BondOrder order; };
    // Evaluates to about 1.92, added in the same order as the reference rule. The table uses this
    // value as the last bonded distance and the next larger float as the first unbonded one.
    const float limit_cc = 0.4f + (0.76f + 0.76f);
    // Two carbons have a radius sum of 1.52, so the double bond threshold is 1.368: 1.34 gives a
    // double bond and 1.54 a single. The rows with tolerance 5 remove the upper limit as a cause,
    // leaving only the exclusive 0.4 floor. In unbonded rows the order is a filler that is not
    // compared.
    const Case cases[] = {
        {Element::C, Element::C, 1.54f, 0.4f, true, BondOrder::Single},
        {Element::C, Element::C, 1.34f, 0.4f, true, BondOrder::Double},
        {Element::C, Element::C, limit_cc, 0.4f, true, BondOrder::Single},
        {Element::C, Element::C, std::nextafter(limit_cc, 10.0f), 0.4f, false, BondOrder::Single},
        {Element::C, Element::C, 0.4f, 5.0f, false, BondOrder::Single},
        {Element::H, Element::C, 0.4f, 5.0f, false, BondOrder::Single},
        {Element::C, Element::C, 0.41f, 5.0f, true, BondOrder::Double},
        {Element::Unknown, Element::Unknown, 0.4f + (0.77f + 0.77f), 0.4f, true, BondOrder::Single},
        {Element::Unknown, Element::Unknown, 1.95f, 0.4f, false, BondOrder::Single},
        {Element::K, Element::Cl, 3.4f, 0.4f, true, BondOrder::Single},
        {Element::C, Element::C, 1.0f, -1.0f, false, BondOrder::Single},
    };
    for (const auto& c : cases) {
        std::vector<Atom> atoms = {atom(c.a, 0), atom(c.b, c.d)};
        auto bonds = infer_bonds(atoms, c.tol);
        SCOPED_TRACE(c.d);
        EXPECT_EQ(bonds.size(), c.bonded ? 1u : 0u);
        // The size check above does not stop the test, so this guard keeps bonds[0] from being
        // read when the vector is empty.
        if (c.bonded && bonds.size() == 1) {
            EXPECT_EQ(bonds[0], (InferredBond{0, 1, c.order}));
        }
    }
    EXPECT_EQ(covalent_radius(Element::Unknown), 0.77f);
    EXPECT_EQ(covalent_radius(Element::K), 2.03f);
}

TEST(CovalentBonds, HydrogenMayComeFirstButTwoHydrogensNeverBond) {
    std::vector<Atom> ch = {atom(Element::C, 0), atom(Element::H, 1.09f)};
    std::vector<Atom> hc = {atom(Element::H, 0), atom(Element::C, 1.09f)};
    // At 0.74 the pair is above the 0.4 floor, so the floor cannot be what rejects it.
    std::vector<Atom> hh = {atom(Element::H, 0), atom(Element::H, 0.74f)};
    EXPECT_EQ(infer_bonds(ch, 0.4f), (std::vector<InferredBond>{{0, 1, BondOrder::Single}}));
    EXPECT_EQ(infer_bonds(hc, 0.4f), (std::vector<InferredBond>{{0, 1, BondOrder::Single}}));
    EXPECT_TRUE(infer_bonds(hh, 0.4f).empty());
}

TEST(CovalentBonds, MethaneOrderedByFirstThenSecond) {
    // Hydrogens listed before and after the carbon.
    std::vector<Atom> atoms = {atom(Element::H, 0.63f, 0.63f, 0.63f), atom(Element::H, -0.63f, -0.63f, 0.63f),
                               atom(Element::C, 0, 0, 0), atom(Element::H, -0.63f, 0.63f, -0.63f),
                               atom(Element::H, 0.63f, -0.63f, -0.63f)};
    // Carbon sits at index 2, so it comes second in the bonds to atoms 0 and 1 and first in those
    // to 3 and 4. The smaller index leads whatever the element.
    const std::vector<InferredBond> want = {
        {0, 2, BondOrder::Single}, {1, 2, BondOrder::Single}, {2, 3, BondOrder::Single}, {2, 4, BondOrder::Single}};
    EXPECT_EQ(infer_bonds(atoms, 0.4f), want);
}

TEST(CovalentBonds, NonFiniteAtomsNeverBond) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<Atom> atoms = {atom(Element::C, 0), atom(Element::C, nan), atom(Element::C, 1.5f),
                               atom(Element::C, inf), atom(Element::O, 1.5f, 1.2f)};
    // Indices refer to the input list, so the skipped atoms at 1 and 3 still count. Atoms 0 and 4
    // are about 1.92 apart and stay unbonded.
    const std::vector<InferredBond> want = {{0, 2, BondOrder::Single}, {2, 4, BondOrder::Double}};
    EXPECT_EQ(infer_bonds(atoms, 0.4f), want);
    // Far-flung finite coordinates must not blow up the grid.
    atoms.push_back(atom(Element::C, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()));
    atoms.push_back(atom(Element::C, -std::numeric_limits<float>::max(), 0, std::numeric_limits<float>::max()));
    EXPECT_EQ(infer_bonds(atoms, 0.4f), want);
}

TEST(CovalentBonds, GridEqualsAllPairsOnRandomClouds) {
    // The fixed seed makes a run repeatable with one toolchain. The real distribution and the
    // order of the argument calls below may differ between compilers, so a failing trial number
    // may not carry over.
    std::mt19937 rng(12345);
    const Element::Code kinds[] = {Element::H, Element::H, Element::C, Element::C, Element::N, Element::O,
                                   Element::S, Element::P, Element::Fe, Element::K, Element::Unknown};
    const float tolerances[] = {0.4f, 0.0f, 1.3f, -0.3f};
    std::size_t total_bonds = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const std::size_t n = 2 + rng() % 400;
        // Boxes from dense to sparse, some flat, so cells fill unevenly.
        const float side = std::cbrt(float(n)) * (0.8f + float(rng() % 30) * 0.1f);
        // Every fifth trial squeezes z to a twentieth. As tolerances repeat every four trials,
        // each one meets a flat cloud within 20 trials.
        const float flat = (trial % 5 == 0) ? 0.05f : 1.0f;
        std::uniform_real_distribution<float> u(-side, side);
        std::vector<Atom> atoms;
        for (std::size_t k = 0; k < n; ++k)
            atoms.push_back(atom(kinds[rng() % std::size(kinds)], u(rng), u(rng), u(rng) * flat));
        // Pairs right at a limit distance, in both list orders.
        for (int k = 0; k < 4 && n > 3; ++k) {
            Atom& a = atoms[rng() % n];
            // Must be a copy: the insert below can reallocate or shift the vector, after which the
            // reference a is no longer valid.
            Atom b = a;
            b.element = kinds[rng() % std::size(kinds)];
            // This offset is the limit for tolerance 0.4. Adding it to y rounds, so the pair may
            // land just inside or just outside, and both implementations must agree on which.
            b.position.y += 0.4f + (covalent_radius(a.element) + covalent_radius(b.element));
            atoms.insert(atoms.begin() + (rng() % atoms.size()), b);
        }
        const float tol = tolerances[trial % std::size(tolerances)];
        auto want = all_pairs(atoms, tol);
        total_bonds += want.size();
        ASSERT_EQ(infer_bonds(atoms, tol), want) << "trial " << trial;
    }
    EXPECT_GT(total_bonds, 1000u);  // the clouds actually exercise bonding
}

TEST(CovalentBonds, FuseKeepsNoBondsAndLogs) {
    // n atoms on a line, 1 apart, all within the huge limit of each other:
    // n (n - 1) / 2 bonds, which is 8 per atom at n = 17 and more at 18.
    auto line = [](int n) {
        std::vector<Atom> atoms;
        for (int k = 0; k < n; ++k) atoms.push_back(atom(Element::C, float(k)));
        return atoms;
    };
    {
        // The inner scope ends this capture before the next one starts, so the later record counts
        // begin from zero.
        LogCapture cap;
        EXPECT_EQ(infer_bonds(line(17), 100.0f).size(), 136u);
        EXPECT_TRUE(cap.records.empty());
    }
    LogCapture cap;
    EXPECT_TRUE(infer_bonds(line(18), 100.0f).empty());
    ASSERT_EQ(cap.records.size(), 1u);
    EXPECT_EQ(cap.records[0].level, log::Level::Debug);
    EXPECT_EQ(cap.records[0].target, "tavik::analysis::bonds::covalent");
    EXPECT_EQ(cap.records[0].message, "more than 8 bonds per atom among 18 atoms; keeping no bonds");

    // A dense lattice 0.45 apart at the ordinary tolerance trips it too.
    std::vector<Atom> lattice;
    // The 216 atoms allow 1728 bonds. Neighbours one step apart, straight or diagonal, already
    // make 540 + 900 + 500 = 1940 pairs, at most about 0.78 apart and so well within 1.92.
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y)
            for (int z = 0; z < 6; ++z) lattice.push_back(atom(Element::C, 0.45f * x, 0.45f * y, 0.45f * z));
    EXPECT_TRUE(infer_bonds(lattice, 0.4f).empty());
    // The same capture is still active, so this is the earlier record plus one for the lattice.
    EXPECT_EQ(cap.records.size(), 2u);
}

TEST(CovalentBonds, CoincidentAtomsTripTheWorkFuse) {
    // Atoms 0.4 apart or closer never bond, so a pile of coincident atoms
    // finds no bonds while every pair is a grid candidate. Up to 5792 atoms
    // (every pair tested: 2^25 candidate visits) nothing changes; past the
    // work limit the result is no bonds, like the bond fuse.
    auto pile = [](std::size_t n) {
        // The pile fills indices 0 to n - 1, and the two distant carbons, 1.54 apart, follow at n
        // and n + 1. Their single bond shows whether a real result survives the pile.
        std::vector<Atom> atoms(n, atom(Element::C, 0.0f));
        atoms.push_back(atom(Element::C, 100.0f));
        atoms.push_back(atom(Element::C, 101.54f));
        return atoms;
    };
    {
        LogCapture cap;
        const auto small = pile(5000);
        EXPECT_EQ(infer_bonds(small, 0.4f), (std::vector<InferredBond>{{5000, 5001, BondOrder::Single}}));
        EXPECT_TRUE(cap.records.empty());
    }
    LogCapture cap;
    // The pile alone gives 6000 * 6000 = 36000000 visits, above the 35090944 in the message, while
    // 5000 * 5000 = 25000000 stays below. The genuine bond between the last two atoms is dropped
    // as well.
    EXPECT_TRUE(infer_bonds(pile(6000), 0.4f).empty());
    ASSERT_EQ(cap.records.size(), 1u);
    EXPECT_EQ(cap.records[0].level, log::Level::Debug);
    EXPECT_EQ(cap.records[0].target, "tavik::analysis::bonds::covalent");
    EXPECT_EQ(cap.records[0].message, "more than 35090944 candidate pairs among 6002 atoms; keeping no bonds");
}
