/*
 * Checks a surface area computed by sampling points on each protein atom's sphere, whose radius r'
 * is the element's Bondi radius plus the probe, and keeping the share that lies inside no
 * neighbour's sphere. Simple layouts are compared with kCarbonFull, the area of one whole carbon
 * sphere, and random clouds with reference_sasa, which tests each pair of atoms directly. Most
 * comparisons are exact, so the reference has to round in the same places as the library: the
 * order of its float operations is part of the test. Results arrive as std::expected and pass
 * through area_of, except where a refusal is the point.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>

#include "analysis/sasa.hpp"

using namespace tavik;
namespace sasa = tavik::analysis::sasa;

namespace {
using Handle = std::shared_ptr<const MoleculeEntity>;

// EXPECT_TRUE does not stop the test, so an error comes back as NaN. NaN equals nothing and is
// greater than nothing, so the caller's own comparison fails too.
float area_of(const std::expected<float, analysis::PackingError>& r) {
    EXPECT_TRUE(r.has_value());
    return r.value_or(std::numeric_limits<float>::quiet_NaN());
}

AtomColumns columns(const std::vector<std::pair<Element::Code, Vec3>>& atoms) {
    AtomColumns c;
    for (auto [e, p] : atoms) {
        Atom a;
        a.element = e;
        a.position = p;
        c.push_back(a);
    }
    return c;
}

Handle protein(const std::vector<std::pair<Element::Code, Vec3>>& atoms) {
    ProteinEntity e;
    e.atoms = columns(atoms);
    return std::make_shared<const MoleculeEntity>(std::move(e));
}

// All-pairs reference of the same definition, for comparison with the grid.
float reference_sasa(const std::vector<Vec3>& pos, const std::vector<float>& r, std::uint64_t n) {
    const auto unit = sasa::sphere_points(n);
    float total = 0.0f;
    for (std::size_t i = 0; i < pos.size(); ++i) {
        std::vector<std::size_t> nb;
        for (std::size_t j = 0; j < pos.size(); ++j) {
            // An atom with a non-finite coordinate has no neighbours and is nobody's neighbour.
            // Its own sphere still enters the total, whole, because no point of it can be found
            // buried.
            if (j == i || !is_finite(pos[i]) || !is_finite(pos[j])) continue;
            const float dx = pos[i].x - pos[j].x, dy = pos[i].y - pos[j].y, dz = pos[i].z - pos[j].z;
            // The comparison is strict, so spheres that just touch are not neighbours. The test
            // for a buried point below is strict in the same way.
            if ((dx * dx + dy * dy) + dz * dz < (r[i] + r[j]) * (r[i] + r[j])) nb.push_back(j);
        }
        std::uint64_t f = 0;
        for (const Vec3& u : unit) {
            const Vec3 t = {pos[i].x + r[i] * u.x, pos[i].y + r[i] * u.y, pos[i].z + r[i] * u.z};
            bool buried = false;
            for (std::size_t j : nb) {
                const float dx = t.x - pos[j].x, dy = t.y - pos[j].y, dz = t.z - pos[j].z;
                if ((dx * dx + dy * dy) + dz * dz < r[j] * r[j]) { buried = true; break; }
            }
            f += !buried;
        }
        // The fraction is formed first and the radius multiplied in twice, last. With no point
        // buried f / n is exactly 1, so the term becomes r * (r * 12.566371f), the same grouping
        // as kCarbonFull.
        total += r[i] * (r[i] * ((float(f) / float(n)) * 12.566371f));
    }
    return total;
}

const float kCarbonFull = 3.1f * (3.1f * 12.566371f);  // r' = 1.70 + 1.4
}  // namespace

// An unknown element gets 1.70, the same radius that the carbon cases rely on.
TEST(Sasa, BondiRadii) {
    EXPECT_EQ(sasa::bondi_radius(Element::H), 1.20f);
    EXPECT_EQ(sasa::bondi_radius(Element::K), 2.75f);
    EXPECT_EQ(sasa::bondi_radius(Element::F), 1.47f);
    EXPECT_EQ(sasa::bondi_radius(Element::Unknown), 1.70f);
}

TEST(Sasa, SpherePointsSpiral) {
    auto pts = sasa::sphere_points(960);
    ASSERT_EQ(pts.size(), 960u);
    EXPECT_EQ(pts.front(), Vec3(0, 0, 1));
    EXPECT_EQ(pts.back().z, -1.0f);
    EXPECT_NEAR(pts.back().x, 0.0f, 1e-6f);
    for (const Vec3& p : pts) EXPECT_NEAR(length(p), 1.0f, 1e-6f);
    // Point k of n has z = 1 - 2k / (n - 1) and turns by k times 2.3999631 radians. For k = 5 and
    // n = 960 that is z = 1 - 10/959, with rho bringing the point back to unit length.
    const float theta = 5.0f * 2.3999631f, z = 1.0f - 10.0f / 959.0f, rho = std::sqrt(1.0f - z * z);
    EXPECT_EQ(pts[5], Vec3(rho * std::cos(theta), rho * std::sin(theta), z));
    // With one point the divisor n - 1 would be zero, so the expected result is the north pole
    // alone.
    EXPECT_EQ(sasa::sphere_points(1), (std::vector<Vec3>{{0, 0, 1}}));
    EXPECT_TRUE(sasa::sphere_points(0).empty());
}

TEST(Sasa, IsolatedCarbonIsAFullSphere) {
    const Handle c = protein({{Element::C, {1, 2, 3}}});
    // An isolated atom keeps n of n points, and that ratio is exactly 1 for each count here, so
    // the area must not depend on n.
    for (std::uint64_t n : {1u, 2u, 7u, 960u}) {
        EXPECT_EQ(area_of(sasa::entities_sasa(std::vector<Handle>{c}, n, 1.4f)), kCarbonFull) << n;
    }
    EXPECT_FLOAT_EQ(kCarbonFull, 4.0f * 3.14159265f * 3.1f * 3.1f);
}

TEST(Sasa, NothingToMeasureGivesZero) {
    EXPECT_EQ(area_of(sasa::entities_sasa({}, 960, 1.4f)), 0.0f);
    // Zero sample points must give zero area, not the NaN of 0 / 0.
    EXPECT_EQ(area_of(sasa::entities_sasa(std::vector<Handle>{protein({{Element::C, {0, 0, 0}}})}, 0, 1.4f)), 0.0f);
    BulkEntity water;
    water.atoms = columns({{Element::O, {0, 0, 0}}});
    NAEntity na;
    na.atoms = columns({{Element::P, {5, 0, 0}}});
    std::vector<Handle> others = {std::make_shared<const MoleculeEntity>(water),
                                  std::make_shared<const MoleculeEntity>(na)};
    EXPECT_EQ(area_of(sasa::entities_sasa(others, 960, 1.4f)), 0.0f);
}

TEST(Sasa, OtherEntitiesNeitherAddNorBury) {
    // The three foreign atoms sit 0.5 from the carbon, far inside its radius of 3.1. Burying by
    // any of them would lower the result, and counting their own spheres would raise it.
    BulkEntity water;
    water.atoms = columns({{Element::O, {0.5f, 0, 0}}});
    SmallMoleculeEntity ligand;
    ligand.atoms = columns({{Element::C, {0, 0.5f, 0}}});
    NAEntity na;
    na.atoms = columns({{Element::P, {0, 0, 0.5f}}});
    std::vector<Handle> all = {std::make_shared<const MoleculeEntity>(water), protein({{Element::C, {0, 0, 0}}}),
                               std::make_shared<const MoleculeEntity>(ligand),
                               std::make_shared<const MoleculeEntity>(na)};
    EXPECT_EQ(area_of(sasa::entities_sasa(all, 960, 1.4f)), kCarbonFull);
}

TEST(Sasa, TouchingSpheresAreNotNeighbours) {
    // r' + r' = 6.2 exactly: not neighbours, both spheres whole.
    const Handle pair = protein({{Element::C, {0, 0, 0}}, {Element::C, {0, 0, 3.1f + 3.1f}}});
    EXPECT_EQ(area_of(sasa::entities_sasa(std::vector<Handle>{pair}, 960, 1.4f)), kCarbonFull + kCarbonFull);
    std::vector<std::vector<std::uint32_t>> lists;
    // Point 2 lies one float step below 6.2, so it is a neighbour of point 0, while point 1 at
    // exactly 6.2 is not. Points 1 and 2 nearly coincide and list each other.
    const std::vector<Vec3> pos = {{0, 0, 0}, {0, 0, 6.2f}, {0, 0, std::nextafter(6.2f, 0.0f)}};
    const std::vector<float> r = {3.1f, 3.1f, 3.1f};
    // The index argument is ignored and lists are appended as they come, so the expected value
    // also fixes the calling order (atom 0, 1, 2) and ascending neighbours within a list.
    sasa::build_neighbor_lists(pos, r, [&](std::size_t, std::span<const std::uint32_t> nb) {
        lists.emplace_back(nb.begin(), nb.end());
    });
    EXPECT_EQ(lists, (std::vector<std::vector<std::uint32_t>>{{2}, {2}, {0, 1}}));
}

TEST(Sasa, OverlapBuriesACap) {
    // Two carbons 3.1 apart along z: each loses a cap of height r' - d/2, a
    // quarter of its sphere; the spiral is uniform in z, so the count is close.
    const Handle pair = protein({{Element::C, {0, 0, 0}}, {Element::C, {0, 0, 3.1f}}});
    const float area = area_of(sasa::entities_sasa(std::vector<Handle>{pair}, 960, 1.4f));
    // The expected area is 1.5 spheres, about 181.1, with a tolerance of about 1.2. One sample
    // point is worth about 0.126, so the count may be off by some nine points.
    EXPECT_NEAR(area, 2.0f * 0.75f * kCarbonFull, 0.01f * kCarbonFull);
}

TEST(Sasa, SinglePointSeesOnlyTheNorthPole) {
    // The lower atom's pole lies inside the upper sphere, the upper's is free.
    const Handle stack = protein({{Element::C, {0, 0, 0}}, {Element::C, {0, 0, 2.0f}}});
    // The lower pole is at z = 3.1, only 1.1 from the upper centre, so it is buried. The upper
    // pole is at z = 5.1, which is 5.1 from the lower centre and beyond 3.1.
    EXPECT_EQ(area_of(sasa::entities_sasa(std::vector<Handle>{stack}, 1, 1.4f)), kCarbonFull);
}

TEST(Sasa, GridEqualsAllPairsOnRandomClouds) {
    std::mt19937 rng(7);
    const Element::Code kinds[] = {Element::C, Element::N, Element::O, Element::S, Element::H, Element::Fe};
    for (int trial = 0; trial < 12; ++trial) {
        const std::size_t n = 20 + rng() % 200;
        // The last trials spread the atoms far apart so the cell cap applies.
        const float side = trial < 9 ? std::cbrt(float(n)) * 2.0f : 2e5f;
        std::uniform_real_distribution<float> u(-side, side);
        std::vector<std::pair<Element::Code, Vec3>> atoms;
        for (std::size_t k = 0; k < n; ++k) {
            Vec3 p{u(rng), u(rng), u(rng)};
            // In the spread trials an odd atom is put about 1.1 to 2.3 from the one before it.
            // Without these pairs the atoms would nearly all be isolated and the burial test would
            // hardly run.
            if (trial >= 9 && k % 2 == 1) p = atoms.back().second + Vec3(1.0f, 0.5f, u(rng) * 1e-5f);
            atoms.push_back({kinds[rng() % std::size(kinds)], p});
        }
        if (trial == 3) atoms[4].second.y = std::numeric_limits<float>::quiet_NaN();
        const float probe = trial % 3 == 0 ? 0.0f : 1.4f;
        std::vector<Vec3> pos;
        std::vector<float> r;
        for (auto [e, p] : atoms) {
            pos.push_back(p);
            r.push_back(sasa::bondi_radius(e) + probe);
        }
        const std::uint64_t points = 50 + rng() % 200;
        // Exact equality holds only if areas are summed in atom order with the same rounding. The
        // order of neighbours does not matter, since one hit is enough to bury a point.
        EXPECT_EQ(area_of(sasa::entities_sasa(std::vector<Handle>{protein(atoms)}, points, probe)),
                  reference_sasa(pos, r, points))
            << "trial " << trial;
    }
}

TEST(Sasa, EveryPointCountEqualsAllPairs) {
    // Points are tested four at a time: counts that leave one to three
    // points over, and atoms with one to nine neighbours.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-4.0f, 4.0f);
    std::vector<std::pair<Element::Code, Vec3>> atoms;
    for (int k = 0; k < 10; ++k) atoms.push_back({k % 3 == 0 ? Element::O : Element::C, {u(rng), u(rng), u(rng)}});
    std::vector<Vec3> pos;
    std::vector<float> r;
    for (auto [e, p] : atoms) {
        pos.push_back(p);
        r.push_back(sasa::bondi_radius(e) + 1.4f);
    }
    // The counts cover the remainders 0 to 3 modulo 4, both below one group of four and after many
    // groups (1023 leaves 3, 1025 leaves 1).
    for (std::uint64_t points : {1, 2, 3, 4, 5, 6, 7, 8, 9, 31, 1023, 1025})
        EXPECT_EQ(area_of(sasa::entities_sasa(std::vector<Handle>{protein(atoms)}, points, 1.4f)),
                  reference_sasa(pos, r, points))
            << points << " points";
}

TEST(Sasa, ProbeIsNotValidated) {
    const Handle two = protein({{Element::C, {0, 0, 0}}, {Element::C, {0, 0, 1}}});
    // r' = 0: no neighbours, no area.
    EXPECT_EQ(area_of(sasa::entities_sasa(std::vector<Handle>{two}, 960, -1.7f)), 0.0f);
    // A huge probe makes everything neighbours of everything, still fine.
    EXPECT_GT(area_of(sasa::entities_sasa(std::vector<Handle>{two}, 10, 1e6f)), 0.0f);
    // The coordinate differences overflow to infinity, which is not below the squared radius sum,
    // so the two atoms are not neighbours and both spheres stay whole.
    const float max = std::numeric_limits<float>::max();
    const Handle far = protein({{Element::C, {-max, -max, -max}}, {Element::C, {max, max, max}}});
    EXPECT_EQ(area_of(sasa::entities_sasa(std::vector<Handle>{far}, 10, 1.4f)), kCarbonFull + kCarbonFull);
}

TEST(Sasa, PackingPastTheFuseIsRefused) {
    // 9000 carbons on one spot, and 12000 spread over a 200 A cube with a
    // 150 A probe: every atom is a candidate of every other. The same spread
    // with the usual probe answers.
    std::vector<std::pair<Element::Code, Vec3>> pile(9000, {Element::C, {1, 2, 3}});
    // 9000 atoms on one spot make about 81 million ordered pairs, and the refusal comes back as an
    // error value instead of an exception.
    const auto refused = sasa::entities_sasa(std::vector<Handle>{protein(pile)}, 960, 1.4f);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, analysis::PackingError::Kind::SurfaceArea);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> u(0.0f, 200.0f);
    std::vector<std::pair<Element::Code, Vec3>> spread;
    for (int i = 0; i < 12000; ++i) spread.push_back({Element::C, {u(rng), u(rng), u(rng)}});
    const std::vector<Handle> cloud = {protein(spread)};
    // Even one sample point per atom is refused here, so the number of candidates matters and not
    // only the sampling work. With the 1.4 probe an atom has on average only one or two others
    // within 6.2.
    EXPECT_FALSE(sasa::entities_sasa(cloud, 1, 150.0f));
    EXPECT_GT(area_of(sasa::entities_sasa(cloud, 1, 1.4f)), 0.0f);
}
