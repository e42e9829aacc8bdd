/*
 * Tests kabsch_alignment and rmsd on point sets whose best fit is known. Most cases build a
 * rotation with axis_angle, move the points with transformed and require the fit to recover that
 * motion. Argument order matters: kabsch_alignment takes the target first and the points to move
 * second, while rmsd takes the points to move first. The degenerate cases (planes, lines,
 * coinciding points) check that the result is still a proper rotation and not a reflection. Random
 * trials use fixed seeds, so a failure can be repeated with the same build.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ops/transform/alignment.hpp"

using namespace tavik;
using tavik::ops::transform::Alignment;
using tavik::ops::transform::kabsch_alignment;
using tavik::ops::transform::Rotation;
using tavik::ops::transform::rmsd;

namespace {

// Rotation by `angle` about the unit axis (ax, ay, az), built in double.
Rotation axis_angle(double ax, double ay, double az, double angle) {
    // The axis may have any length except zero, so callers can pass raw random components.
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= n, ay /= n, az /= n;
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    Rotation r;
    // A quarter turn about z has c = 0, s = 1, t = 1, which gives the rows (0, -1, 0), (1, 0, 0),
    // (0, 0, 1).
    r.m = {{{float(t * ax * ax + c), float(t * ax * ay - s * az), float(t * ax * az + s * ay)},
            {float(t * ax * ay + s * az), float(t * ay * ay + c), float(t * ay * az - s * ax)},
            {float(t * ax * az - s * ay), float(t * ay * az + s * ax), float(t * az * az + c)}}};
    return r;
}

// Expands along the first row, with every product taken in double so that float rounding does not
// blur the result. A rotation gives +1 and a reflection -1.
double det(const Rotation& r) {
    const auto& m = r.m;
    return double(m[0][0]) * (double(m[1][1]) * m[2][2] - double(m[1][2]) * m[2][1]) -
           double(m[0][1]) * (double(m[1][0]) * m[2][2] - double(m[1][2]) * m[2][0]) +
           double(m[0][2]) * (double(m[1][0]) * m[2][1] - double(m[1][1]) * m[2][0]);
}

// Orthonormal with determinant +1.
void expect_proper_rotation(const Rotation& r) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double d = 0;
            // Dot product of columns i and j: 1 for a column with itself, 0 for two different
            // ones.
            for (int k = 0; k < 3; ++k) d += double(r.m[k][i]) * r.m[k][j];
            EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-5) << i << "," << j;
        }
    // Needed as well, because a reflection also has orthonormal columns and would pass the loop
    // above.
    EXPECT_NEAR(det(r), 1.0, 1e-5);
}

void expect_rotation_near(const Rotation& got, const Rotation& want, float tol) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.m[i][j], want.m[i][j], tol) << i << "," << j;
}

// Rotates first and translates second; the tests compare t directly with the fit's translation, so
// this order matters.
std::vector<Vec3> transformed(const std::vector<Vec3>& pts, const Rotation& r, Vec3 t) {
    std::vector<Vec3> out;
    for (Vec3 p : pts) out.push_back(r.apply(p) + t);
    return out;
}

}  // namespace

TEST(Kabsch, RecoversRandomRotationsAndTranslations) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<Vec3> pts;
        // Runs from 4 to 23 points. Four random points are practically never in one plane, so the
        // rotation is unique and can be compared entry by entry.
        const int n = 4 + trial % 20;
        for (int i = 0; i < n; ++i) pts.push_back({float(5 * unit(rng)), float(5 * unit(rng)), float(5 * unit(rng))});
        const Rotation r = axis_angle(unit(rng), unit(rng), unit(rng), 3.14159 * unit(rng));
        const Vec3 t{float(20 * unit(rng)), float(20 * unit(rng)), float(20 * unit(rng))};
        const auto moved = transformed(pts, r, t);

        const auto fit = kabsch_alignment(moved, pts);
        ASSERT_TRUE(fit.has_value());
        expect_rotation_near(fit->rotation, r, 1e-4f);
        // Looser than the rotation check, since the shifts reach 20 and float error grows with the
        // size of the coordinates.
        EXPECT_NEAR(fit->translation.x, t.x, 1e-3f);
        EXPECT_NEAR(fit->translation.y, t.y, 1e-3f);
        EXPECT_NEAR(fit->translation.z, t.z, 1e-3f);
        for (int i = 0; i < n; ++i) EXPECT_LT(distance(fit->apply(pts[i]), moved[i]), 1e-3f);

        // rmsd does its own fit before measuring, so a purely rigid motion leaves about zero
        // however far the points moved.
        const auto dev = rmsd(pts, moved);
        ASSERT_TRUE(dev.has_value());
        EXPECT_LT(*dev, 1e-3f);
    }
}

TEST(Kabsch, MirrorImageGivesProperRotationAndPositiveRmsd) {
    const std::vector<Vec3> pts{{0, 0, 0}, {1.5f, 0, 0}, {0, 2, 0}, {0, 0, 2.5f}, {1, 1, 1}, {-1, 0.5f, 2}};
    std::vector<Vec3> mirror;
    // Negating one coordinate reverses handedness. A solver that let a reflection through would
    // match the points and report about zero, which the last check rules out.
    for (Vec3 p : pts) mirror.push_back({p.x, p.y, -p.z});
    const auto fit = kabsch_alignment(pts, mirror);
    ASSERT_TRUE(fit.has_value());
    expect_proper_rotation(fit->rotation);
    const auto dev = rmsd(mirror, pts);
    ASSERT_TRUE(dev.has_value());
    EXPECT_GT(*dev, 0.1f);
}

TEST(Kabsch, ThreeCoplanarPointsGiveTheProperRotation) {
    // Three points always share a plane, and mirroring through that plane fits them equally well.
    // Only the determinant tells the wanted rotation from that reflection.
    const std::vector<Vec3> tri{{0.3f, -0.2f, 0.1f}, {1.8f, 0.4f, -0.3f}, {0.9f, 2.1f, 0.5f}};
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int trial = 0; trial < 100; ++trial) {
        const Rotation r = axis_angle(unit(rng), unit(rng), unit(rng), 3.14159 * unit(rng));
        const Vec3 t{float(3 * unit(rng)), float(3 * unit(rng)), float(3 * unit(rng))};
        const auto fit = kabsch_alignment(transformed(tri, r, t), tri);
        ASSERT_TRUE(fit.has_value());
        expect_proper_rotation(fit->rotation);
        expect_rotation_near(fit->rotation, r, 1e-4f);
    }
}

TEST(Kabsch, PlanarSetsGiveTheRotationInBothArgumentOrders) {
    // In a coordinate plane one row of H is exactly zero, yet the smallest
    // singular value comes out as float noise, not as zero.
    const std::vector<Vec3> in_plane{{0.4f, -1.3f, 0}, {2.9f, 0.2f, 0}, {-1.7f, 2.2f, 0}, {1.1f, 3.6f, 0},
                                     {-2.4f, -0.8f, 0}, {3.3f, -2.5f, 0}, {0.2f, 0.9f, 0}};
    std::vector<std::vector<Vec3>> planes;
    for (int axis = 0; axis < 3; ++axis) {  // z = 0, then x = 0, then y = 0
        std::vector<Vec3> p;
        // The coordinates shift cyclically, which keeps handedness: (0.4, -1.3, 0) becomes (0,
        // 0.4, -1.3) and then (-1.3, 0, 0.4).
        for (Vec3 q : in_plane) p.push_back(axis == 0 ? q : axis == 1 ? Vec3{0, q.x, q.y} : Vec3{q.y, 0, q.x});
        planes.push_back(p);
    }
    // A tilted plane, where no coordinate is constant and the flatness shows only up to rounding.
    planes.push_back(transformed(in_plane, axis_angle(0.3, -0.8, 0.5, 0.9), {4.0f, -2.0f, 7.5f}));
    planes.push_back({{0, 0, 0}, {1.5f, 0, 0}, {0, 2.5f, 0}});  // three points

    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (std::size_t k = 0; k < planes.size(); ++k)
        for (int trial = 0; trial < 200; ++trial) {
            const Rotation r = axis_angle(unit(rng), unit(rng), unit(rng), 3.14159 * unit(rng));
            const Vec3 t{float(20 * unit(rng)), float(20 * unit(rng)), float(20 * unit(rng))};
            const auto& a = planes[k];
            const auto b = transformed(a, r, t);
            // Swapping the arguments transposes H, so a zero row turns into a zero column and both
            // forms are exercised. Pointers avoid copying the lists.
            for (const auto& [first, second] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
                const auto fit = kabsch_alignment(*first, *second);
                ASSERT_TRUE(fit.has_value());
                EXPECT_NEAR(det(fit->rotation), 1.0, 1e-5) << "plane " << k << ", trial " << trial;
                // The arguments are reversed so that rmsd fits in the same direction as the call
                // above, second onto first.
                const auto dev = rmsd(*second, *first);
                ASSERT_TRUE(dev.has_value());
                EXPECT_LT(*dev, 1e-4f) << "plane " << k << ", trial " << trial;
            }
            // EXPECT failures do not stop the loops, so this ends the test after the first bad
            // trial instead of reporting up to 1000 of them.
            if (::testing::Test::HasFailure()) return;
        }
}

TEST(Kabsch, VanishingSingularValuesStillGiveProperRotations) {
    // In-plane points: H has an exactly zero row, so the third singular
    // vector vanishes and must be completed.
    const std::vector<Vec3> flat{{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 3, 0}};
    // Fitting a set onto itself must give the identity; the mirror through z = 0 fits just as
    // well, and the determinant check excludes it.
    auto fit = kabsch_alignment(flat, flat);
    ASSERT_TRUE(fit.has_value());
    expect_proper_rotation(fit->rotation);
    expect_rotation_near(fit->rotation, Rotation{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}, 1e-5f);

    // Points on one line: two vanish; the line direction is still mapped.
    const std::vector<Vec3> line{{0, 0, 0}, {1, 1, 0}, {3, 3, 0}};
    const Rotation r = axis_angle(0.2, -0.7, 0.4, 1.1);
    // A spin about the line moves none of its points, so the rotation is not unique. The test
    // therefore compares where the points land and not the matrix with r.
    fit = kabsch_alignment(transformed(line, r, {}), line);
    ASSERT_TRUE(fit.has_value());
    expect_proper_rotation(fit->rotation);
    for (Vec3 p : line) EXPECT_LT(distance(fit->apply(p), r.apply(p)), 1e-4f);

    // All points coincide: the identity, and t the difference of centroids.
    const std::vector<Vec3> same{{1, 2, 3}, {1, 2, 3}, {1, 2, 3}};
    const std::vector<Vec3> other{{4, 4, 4}, {4, 4, 4}, {4, 4, 4}};
    fit = kabsch_alignment(other, same);
    ASSERT_TRUE(fit.has_value());
    // Compared exactly, since no rotation can be derived from coinciding points and the identity
    // must come back untouched. The outer parentheses keep the macro from splitting the braces at
    // their commas.
    EXPECT_EQ(fit->rotation.m, (Rotation{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}.m));
    // (4,4,4) - (1,2,3) = (3,2,1), with small whole numbers that float holds exactly.
    EXPECT_EQ(fit->translation, (Vec3{3, 2, 1}));
}

TEST(Kabsch, AxisAlignedInputNeedsNoRotation) {
    // H^T H is diagonal from the start: V stays the identity.
    const std::vector<Vec3> pts{{1, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, -2, 0}, {0, 0, 3}, {0, 0, -3}};
    // The centroid is the origin and every point lies on an axis, so the summed products are 2, 8
    // and 18 on the diagonal and zero elsewhere.
    const auto fit = kabsch_alignment(pts, pts);
    ASSERT_TRUE(fit.has_value());
    expect_rotation_near(fit->rotation, Rotation{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}}, 1e-6f);
}

TEST(Kabsch, TooFewOrUnequalPointsGiveNoFit) {
    const std::vector<Vec3> two{{0, 0, 0}, {1, 0, 0}};
    const std::vector<Vec3> three{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const std::vector<Vec3> four{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Two points leave the spin about their line open, so three is the smallest accepted count,
    // even for identical lists.
    EXPECT_FALSE(kabsch_alignment(two, two).has_value());
    EXPECT_FALSE(kabsch_alignment(three, four).has_value());
    EXPECT_FALSE(kabsch_alignment(four, three).has_value());
    EXPECT_FALSE(kabsch_alignment({}, {}).has_value());
    EXPECT_FALSE(rmsd(two, two).has_value());
    EXPECT_FALSE(rmsd(three, four).has_value());
    EXPECT_TRUE(rmsd(three, three).has_value());
}

TEST(Rmsd, FitsTheFirstListOntoTheSecond) {
    const std::vector<Vec3> a{{0, 0, 0}, {1.2f, 0.1f, 0}, {0.3f, 1.7f, 0.2f}, {0.5f, 0.4f, 1.9f}, {2, 2, 2}};
    const std::vector<Vec3> b{{0.1f, 0, 0.2f}, {1, 0.3f, 0}, {0.2f, 1.5f, 0.1f}, {0.7f, 0.2f, 2.1f}, {1.8f, 2.2f, 2.1f}};
    const auto fit = kabsch_alignment(b, a);  // a onto b
    ASSERT_TRUE(fit.has_value());
    // Adding to -0.0f returns the first term unchanged, whatever its sign.
    float sum = -0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) sum += distance_sq(fit->apply(a[i]), b[i]);
    const float want = std::sqrt(sum / float(a.size()));
    const auto got = rmsd(a, b);
    ASSERT_TRUE(got.has_value());
    // Exact equality ties rmsd to this same float arithmetic, summed in point order. Reordering
    // the sum or accumulating in double could change the last bit and fail here.
    EXPECT_EQ(*got, want);
    EXPECT_GT(*got, 0.0f);
    // The reverse fit rounds differently, so it is held only to a tolerance.
    EXPECT_NEAR(*rmsd(b, a), want, 1e-5f);  // the optimum itself is symmetric
}
