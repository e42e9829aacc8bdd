#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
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

TEST(SpatialGrid, CellCountIsCappedForHugeSpreads) {
    struct Case { std::vector<Vec3> pts; double cell; };
    const Case cases[] = {
        {{{-kMax, -kMax, -kMax}, {kMax, kMax, kMax}}, 0.001},
        {{{0, 0, 0}, {1e6f, 0, 0}, {0, 1e6f, 0}, {0, 0, 1e6f}}, 1.0},
        {{{0, 0, 0}, {1e30f, 0, 0}}, 0.001},
        {{{0, 0, 0}, {1, 1, 1}}, std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        auto g = SpatialGrid::build(c.pts, c.cell);
        const double cells = double(g.nx()) * double(g.ny()) * double(g.nz());
        EXPECT_LE(cells, std::max(4.0 * double(c.pts.size()), 4096.0));
        EXPECT_GE(g.cell_size(), c.cell);
        for (std::size_t i = 0; i < c.pts.size(); ++i) {
            auto found = candidates(g, c.pts[i]);
            EXPECT_NE(std::find(found.begin(), found.end(), std::uint32_t(i)), found.end());
        }
    }
    // Under the cap the requested edge stays.
    auto g = SpatialGrid::build(std::vector<Vec3>{{0, 0, 0}, {10, 10, 10}}, 1.0);
    EXPECT_EQ(g.cell_size(), 1.0);
    EXPECT_EQ(g.nx(), 11u);
}

TEST(SpatialGrid, NonPositiveCellIsABug) {
    const std::vector<Vec3> pts = {{0, 0, 0}};
    EXPECT_THROW(SpatialGrid::build(pts, 0.0), InternalFault);
    EXPECT_THROW(SpatialGrid::build(pts, std::numeric_limits<double>::quiet_NaN()), InternalFault);
}
