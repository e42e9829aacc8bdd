#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "analysis/grid.hpp"
#include "util/fault.hpp"

using namespace tavik;
using tavik::analysis::grid::SpatialGrid;

namespace {
std::vector<std::uint32_t> candidates(const SpatialGrid& g, Vec3 q) {
    std::vector<std::uint32_t> out;
    g.for_each_candidate(q, [&](std::uint32_t i) { out.push_back(i); });
    return out;
}
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
}  // namespace

TEST(SpatialGrid, CellsAndCandidateOrder) {
    // A 4 x 2 x 1 cell box with edge 1: points fill cells in index order.
    const std::vector<Vec3> pts = {{3.5f, 0, 0}, {0, 0, 0}, {0.5f, 1.5f, 0}, {3.0f, 1.0f, 0}, {0.2f, 0.2f, 0},
                                   {1.0f, 0, 0}};
    auto g = SpatialGrid::build(pts, 1.0);
    EXPECT_EQ(g.nx(), 4u);
    EXPECT_EQ(g.ny(), 2u);
    EXPECT_EQ(g.nz(), 1u);
    EXPECT_EQ(g.min_corner(), Vec3(0, 0, 0));
    EXPECT_EQ(std::vector<std::uint32_t>(g.cell(0, 0, 0).begin(), g.cell(0, 0, 0).end()),
              (std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(g.cell(3, 0, 0).size(), 1u);
    EXPECT_EQ(g.cell(3, 1, 0).size(), 1u);  // x = 3.5 and 3.0 with y = 1: the top cell
    // Around cell (0, 0, 0): x in 0..1, y in 0..1; y outer, x inner.
    EXPECT_EQ(candidates(g, {0.1f, 0.1f, 0}), (std::vector<std::uint32_t>{1, 4, 5, 2}));
    // Queries outside the box clamp to the border cells.
    EXPECT_EQ(candidates(g, {-50.0f, -50.0f, 9.0f}), candidates(g, {0.1f, 0.1f, 0}));
    EXPECT_EQ(candidates(g, {99.0f, 0, 0}), (std::vector<std::uint32_t>{0, 3}));
}

TEST(SpatialGrid, NonFinitePointsSitInNoCell) {
    const std::vector<Vec3> pts = {{kNan, 0, 0}, {0, 0, 0}, {0, kInf, 0}, {1, 1, 1}};
    auto g = SpatialGrid::build(pts, 2.0);
    EXPECT_EQ(g.nx() * g.ny() * g.nz(), 1u);
    EXPECT_EQ(candidates(g, {0, 0, 0}), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_TRUE(candidates(g, {kNan, 0, 0}).empty());
    EXPECT_TRUE(candidates(g, {0, 0, -kInf}).empty());

    auto none = SpatialGrid::build(std::vector<Vec3>{{kNan, kNan, kNan}}, 1.0);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(candidates(none, {0, 0, 0}).empty());
    EXPECT_TRUE(SpatialGrid::build({}, 1.0).empty());
}

TEST(SpatialGrid, HugeSpreadsKeepTheEdgeAndStoreOnlyOccupiedCells) {
    struct Case { std::vector<Vec3> pts; double cell; bool sparse; };
    const Case cases[] = {
        {{{-kMax, -kMax, -kMax}, {kMax, kMax, kMax}}, 0.001, true},
        {{{0, 0, 0}, {1e6f, 0, 0}, {0, 1e6f, 0}, {0, 0, 1e6f}}, 1.0, true},
        {{{0, 0, 0}, {1e30f, 0, 0}}, 0.001, true},
        {{{0, 0, 0}, {1, 1, 1}}, std::numeric_limits<double>::infinity(), false},
    };
    for (const auto& c : cases) {
        auto g = SpatialGrid::build(c.pts, c.cell);
        EXPECT_EQ(g.sparse(), c.sparse);
        EXPECT_LE(g.stored_cells(), std::max<std::size_t>(4 * c.pts.size(), 4096));
        EXPECT_EQ(g.cell_size(), c.cell);
        // Far apart in cells of the requested edge, each point sees only itself.
        for (std::size_t i = 0; i < c.pts.size(); ++i) {
            const auto found = candidates(g, c.pts[i]);
            if (c.sparse) EXPECT_EQ(found, std::vector<std::uint32_t>{std::uint32_t(i)});
            else EXPECT_EQ(found.size(), c.pts.size());
        }
    }
    // Under the cap every cell of the box is stored.
    auto g = SpatialGrid::build(std::vector<Vec3>{{0, 0, 0}, {10, 10, 10}}, 1.0);
    EXPECT_FALSE(g.sparse());
    EXPECT_EQ(g.cell_size(), 1.0);
    EXPECT_EQ(g.nx(), 11u);
    EXPECT_EQ(g.stored_cells(), 1331u);
}

TEST(SpatialGrid, ClusterBesideFarOutliersSeesOnlyItsNeighbourhood) {
    // Two outliers make the box far too wide for all its cells; the cluster
    // still gets cells of the requested edge, and the same candidates, in
    // the same order, as without the outliers.
    std::vector<Vec3> cluster;
    for (int z = 0; z < 12; ++z)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) cluster.push_back({x + 0.5f, y + 0.5f, z + 0.5f});
    std::vector<Vec3> with_outliers = cluster;
    with_outliers.push_back({-3e7f, 1e9f, 0});
    with_outliers.push_back({5e8f, -1e7f, 2e6f});
    const auto dense = SpatialGrid::build(cluster, 1.0);
    const auto sparse = SpatialGrid::build(with_outliers, 1.0);
    ASSERT_FALSE(dense.sparse());
    ASSERT_TRUE(sparse.sparse());
    EXPECT_EQ(sparse.stored_cells(), cluster.size() + 2);
    for (const Vec3& p : cluster) {
        const auto got = candidates(sparse, p);
        EXPECT_EQ(got, candidates(dense, p));
        EXPECT_EQ(got.size(), sparse.candidate_count(p));
        EXPECT_LE(got.size(), 27u);
    }
    EXPECT_EQ(candidates(sparse, with_outliers.back()), std::vector<std::uint32_t>{std::uint32_t(cluster.size() + 1)});
}

TEST(SpatialGrid, SparseCellsFindEveryClosePair) {
    // Clusters at magnitudes from 1 to 1e30: every pair closer than the edge
    // is a candidate of both points, whatever the rounding of far keys.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float scale : {1.0f, 1e4f, 1e7f, 1e12f, 1e30f}) {
        std::vector<Vec3> pts;
        for (int c = 0; c < 6; ++c) {
            const Vec3 centre{u(rng) * scale, u(rng) * scale, u(rng) * scale};
            for (int k = 0; k < 40; ++k) pts.push_back(centre + Vec3(u(rng) * 3, u(rng) * 3, u(rng) * 3));
            pts.push_back(centre);  // exact repeats share a cell
            pts.push_back(centre);
        }
        pts.push_back({kMax, -kMax, kMax});
        const double edge = 1.5;
        const auto g = SpatialGrid::build(pts, edge);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const auto found = candidates(g, pts[i]);
            for (std::size_t j = 0; j < pts.size(); ++j) {
                const Vec3 d = pts[i] - pts[j];
                if (double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z < edge * edge * 0.999) {
                    EXPECT_NE(std::find(found.begin(), found.end(), std::uint32_t(j)), found.end())
                        << "scale " << scale << " pair " << i << ", " << j;
                }
            }
        }
    }
}

TEST(SpatialGrid, NonPositiveCellIsABug) {
    const std::vector<Vec3> pts = {{0, 0, 0}};
    EXPECT_THROW(SpatialGrid::build(pts, 0.0), InternalFault);
    EXPECT_THROW(SpatialGrid::build(pts, std::numeric_limits<double>::quiet_NaN()), InternalFault);
}
