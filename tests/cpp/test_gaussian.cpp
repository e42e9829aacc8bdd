#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/volumetric/gaussian.hpp"

using namespace tavik;
using namespace tavik::analysis::volumetric::gaussian;

namespace {
using E = GaussianGridError;
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr std::uint64_t k24 = std::uint64_t(1) << 24;

GridSpec cube(std::uint64_t n, float spacing, Vec3 origin = {}) { return {n, n, n, origin, {spacing, spacing, spacing}}; }

std::string error_of(std::vector<Vec3> pos, std::vector<float> radii, GridSpec g, GaussianParams p = {}) {
    auto r = compute_gaussian_field_on_grid(pos, radii, g, p);
    return r ? std::string("ok") : r.error().display();
}

float at(const std::vector<float>& f, const GridSpec& g, std::uint64_t x, std::uint64_t y, std::uint64_t z) {
    return f[(x * g.ny + y) * g.nz + z];
}
}  // namespace

TEST(Gaussian, ValidationTextsInOrder) {
    const std::vector<Vec3> one = {{0, 0, 0}};
    const std::vector<float> r1 = {1.0f};
    const GridSpec ok = cube(4, 1.0f);
    GaussianParams zero_width;
    zero_width.sigma_scale = 0.0f;
    GaussianParams nan_amp;
    nan_amp.amplitude = kNan;
    GaussianParams inf_width;
    inf_width.sigma_scale = kInf;
    GaussianParams neg_amp;
    neg_amp.amplitude = -1.0f;

    GridSpec nx0 = ok;
    nx0.nx = 0;
    GridSpec nx_big = ok;
    nx_big.nx = k24 + 1;
    GridSpec nx_max = ok;
    nx_max.nx = k24;
    GridSpec bad_spacing = ok;
    bad_spacing.spacing.y = -1.0f;
    GridSpec bad_origin = ok;
    bad_origin.origin.z = kNan;
    GridSpec far_x = ok;  // x runs past FLT_MAX while y is broken too
    far_x.origin.x = 3e38f;
    far_x.spacing.x = 1e38f;
    far_x.ny = 0;
    GridSpec cube24 = cube(k24, 1.0f);
    GridSpec huge = {k24, k24, 1024, {}, {1, 1, 1}};

    struct Case { std::vector<Vec3> pos; std::vector<float> radii; GridSpec grid; GaussianParams params; std::string_view want; };
    const Case cases[] = {
        {one, {}, nx0, zero_width, E::kLengthMismatch},
        {one, r1, nx0, zero_width, E::kBadWidth},
        {one, r1, nx0, nan_amp, E::kBadWidth},
        {one, r1, ok, inf_width, E::kBadWidth},
        {one, r1, nx0, {}, E::kBadDimensions},
        {one, r1, nx_big, {}, E::kBadDimensions},
        {one, {0.0f}, nx_max, {}, E::kBadAtom},  // 2^24 passes the dimension check
        {one, r1, bad_spacing, {}, E::kBadDimensions},
        {one, r1, bad_origin, {}, E::kBadDimensions},
        {one, r1, far_x, {}, E::kBadEndpoint},
        {{{kNan, 0, 0}}, r1, cube24, {}, E::kVoxelOverflow},
        {{{0, 0, 0}, {kNan, 0, 0}}, {1, 1}, huge, {}, E::kBadAtom},  // before any reservation
        {one, {-1.0f}, ok, {}, E::kBadAtom},
        {one, {kInf}, ok, {}, E::kBadAtom},
        {one, {1e-30f}, ok, {}, E::kBadAtom},  // the kernel 1/(2 sigma^2) overflows
        {one, {1e30f}, ok, {}, E::kBadAtom},   // (3 sigma)^2 overflows
        {{{0, kInf, 0}}, r1, ok, {}, E::kBadAtom},
        {one, r1, ok, neg_amp, "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.pos, c.radii, c.grid, c.params), c.want);
}

TEST(Gaussian, OversizedGridIsRefusedNotAllocated) {
    const std::vector<Vec3> one = {{0, 0, 0}};
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer aborts on a failed allocation instead of throwing
    EXPECT_EQ(error_of(one, {1.0f}, {k24, k24, 1024, {}, {1, 1, 1}}, {}),
              "cannot allocate Gaussian grid: out of memory");
#endif
    auto r = compute_gaussian_field_on_grid(one, std::vector<float>{1.0f}, {k24, k24, k24 >> 10, {}, {1, 1, 1}}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, E::Kind::Allocation);
    EXPECT_EQ(r.error().display(),
              "cannot allocate Gaussian grid: 4611686018427387904 voxels exceed the addressable size");
}

TEST(Gaussian, SingleAtomPeakAndSymmetry) {
    // Radius 1 at the centre voxel of a 13^3 grid of spacing 0.5: sigma 0.7, cut 2.1.
    const GridSpec g = cube(13, 0.5f, {-3, -3, -3});
    auto r = compute_gaussian_field_on_grid(std::vector<Vec3>{{0, 0, 0}}, std::vector<float>{1.0f}, g, {});
    ASSERT_TRUE(r);
    const auto& f = *r;
    ASSERT_EQ(f.size(), 13u * 13u * 13u);
    EXPECT_EQ(at(f, g, 6, 6, 6), 1.0f);
    const float k = 1.0f / (0.7f * (2.0f * 0.7f));
    EXPECT_EQ(at(f, g, 7, 6, 6), std::exp(-0.25f * k));
    EXPECT_FLOAT_EQ(at(f, g, 7, 6, 6), std::exp(-0.25f / (2.0f * 0.49f)));
    EXPECT_EQ(at(f, g, 6, 6, 10), std::exp(-4.0f * k));  // 2.0 away: inside the cut
    EXPECT_EQ(at(f, g, 6, 6, 11), 0.0f);                 // 2.5 away: outside
    EXPECT_EQ(at(f, g, 8, 8, 8), std::exp(-3.0f * k));   // sqrt(3) away
    EXPECT_EQ(at(f, g, 9, 9, 9), 0.0f);                  // 1.5 sqrt(3) > 2.1
    for (int a = 0; a < 13; ++a)
        for (int b = 0; b < 13; ++b)
            for (int c = 0; c < 13; ++c) {
                const float v = at(f, g, a, b, c);
                EXPECT_EQ(v, at(f, g, 12 - a, b, c));
                EXPECT_EQ(v, at(f, g, b, c, a));
                EXPECT_EQ(v, at(f, g, c, b, a));
            }
}

TEST(Gaussian, QuadraticTailSwitch) {
    // sigma 0.5: the tail starts at 1.0 and ends at 1.5; voxels 0.25 apart along z.
    const GridSpec g = {1, 1, 9, {0, 0, 0}, {1, 1, 0.25f}};
    GaussianParams tail;
    tail.sigma_scale = 0.5f;
    tail.quadratic_tail = true;
    GaussianParams plain = tail;
    plain.quadratic_tail = false;
    const std::vector<Vec3> pos = {{0, 0, 0}};
    const std::vector<float> radius = {1.0f};
    auto with = *compute_gaussian_field_on_grid(pos, radius, g, tail);
    auto without = *compute_gaussian_field_on_grid(pos, radius, g, plain);
    for (int z = 0; z <= 4; ++z) EXPECT_EQ(with[z], without[z]) << z;  // up to 2 sigma, the Gaussian
    EXPECT_EQ(with[4], std::exp(-2.0f));                                  // exactly 2 sigma: e^-2
    EXPECT_EQ(with[5], 0.5f * (0.5f * 0.13533528f));                      // t = 3 - 1.25 / 0.5
    EXPECT_EQ(with[6], 0.0f);                                             // 3 sigma: the tail is 0
    EXPECT_EQ(without[5], std::exp(-1.5625f * 2.0f));
    EXPECT_EQ(without[6], std::exp(-4.5f));                               // the step at the cut
    EXPECT_EQ(with[7], 0.0f);
    EXPECT_EQ(without[7], 0.0f);
}

TEST(Gaussian, AmplitudeSignsSumsAndOutsideAtoms) {
    const GridSpec g = cube(5, 1.0f);
    const std::vector<float> r1 = {1.0f};
    auto single = *compute_gaussian_field_on_grid(std::vector<Vec3>{{2, 2, 2}}, r1, g, {});
    auto twice = *compute_gaussian_field_on_grid(std::vector<Vec3>{{2, 2, 2}, {2, 2, 2}},
                                                 std::vector<float>{1.0f, 1.0f}, g, {});
    GaussianParams neg;
    neg.amplitude = -1.0f;
    auto negative = *compute_gaussian_field_on_grid(std::vector<Vec3>{{2, 2, 2}}, r1, g, neg);
    GaussianParams half;
    half.amplitude = 0.5f;
    auto halved = *compute_gaussian_field_on_grid(std::vector<Vec3>{{2, 2, 2}}, std::vector<float>{2.0f}, g, half);
    for (std::size_t i = 0; i < single.size(); ++i) {
        EXPECT_EQ(twice[i], single[i] + single[i]);
        EXPECT_EQ(negative[i], -single[i]);
    }
    EXPECT_EQ(halved[(2 * 5 + 2) * 5 + 2], 0.5f);  // the amplitude replaces the radius as weight

    // Atoms whose cutoff box misses the grid, on every side and far away.
    const std::vector<Vec3> outside = {{-5, 2, 2}, {9, 2, 2}, {2, -5, 2}, {2, 2, 9}, {1e30f, -1e30f, 0},
                                       {-3e38f, 3e38f, 3e38f}};
    auto none = compute_gaussian_field_on_grid(outside, std::vector<float>(outside.size(), 1.0f), g, {});
    ASSERT_TRUE(none);
    for (float v : *none) EXPECT_EQ(v, 0.0f);
}
