// Gaussian rasteriser. Fused multiply-adds sit where the arithmetic is
// defined with them (voxel centres, the far end, the squared distance, the
// accumulation); everything else is plain single precision in written order.
// Index ranges come from saturating float-to-index conversions.
#include "analysis/volumetric/gaussian.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "util/format.hpp"
#include "util/poll.hpp"

namespace tavik::analysis::volumetric::gaussian {

namespace {
using Error = GaussianGridError;

// The error keeps only a view of the message, so the text must outlive it; the callers here pass
// the static constants of GaussianGridError.
[[gnu::cold]] std::unexpected<Error> invalid(std::string_view message) {
    return std::unexpected(Error{Error::Kind::Invalid, message, Error::Reserve::None, 0});
}
[[gnu::cold]] std::unexpected<Error> reserve_failed(Error::Reserve why, std::uint64_t voxels) {
    return std::unexpected(Error{Error::Kind::Allocation, {}, why, voxels});
}

bool finite_positive(float v) { return std::isfinite(v) && v > 0.0f; }

// One axis of the grid, held in x, y, z order so that index a also picks the matching coordinate
// of a position.
struct Axis {
    std::uint64_t count;
    float origin, spacing;
};

// First voxel whose index is at or above floor(v); `count` when none is.
std::uint64_t low_index(float v, std::uint64_t count) {
    // The bounds are tested before the cast, because converting a float outside the integer's
    // range is undefined. Returning `count` puts the low end above any result of high_index, which
    // is how an atom beyond the far end is dropped.
    const float f = std::floor(v);
    if (!(f >= 0.0f)) return 0;
    if (f >= float(count)) return count;
    return std::uint64_t(f);
}

// Last voxel at or below ceil(v), 0 when v is negative.
std::uint64_t high_index(float v, std::uint64_t count) {
    // `count` must be at least 1, or count - 1 wraps. An atom wholly below the grid still gets the
    // range 0 to 0; the distance test then rejects that voxel.
    const float c = std::ceil(v);
    if (!(c >= 0.0f)) return 0;
    if (c >= float(count - 1)) return count - 1;
    return std::uint64_t(c);
}
}  // namespace

std::string GaussianGridError::reserve_description() const {
    // Any reason other than CapacityOverflow, None included, reads as out of memory.
    if (reserve == Reserve::CapacityOverflow) return fmt("{} voxels exceed the addressable size", voxels);
    return "out of memory";
}

std::string GaussianGridError::display() const {
    if (kind == Kind::Invalid) return std::string(message);
    return fmt("cannot allocate Gaussian grid: {}", reserve_description());
}

std::expected<std::vector<float>, GaussianGridError> compute_gaussian_field_on_grid(
    std::span<const Vec3> positions, std::span<const float> radii, const GridSpec& grid,
    const GaussianParams& params) {
    if (positions.size() != radii.size()) return invalid(Error::kLengthMismatch);
    const float scale = params.sigma_scale;
    // The amplitude only has to be finite, so zero and negative weights are accepted.
    if (!finite_positive(scale) || (params.amplitude && !std::isfinite(*params.amplitude)))
        return invalid(Error::kBadWidth);

    const Axis axes[3] = {{grid.nx, grid.origin.x, grid.spacing.x},
                          {grid.ny, grid.origin.y, grid.spacing.y},
                          {grid.nz, grid.origin.z, grid.spacing.z}};
    for (const Axis& a : axes) {
        // Testing the count first keeps count - 1 from wrapping in the endpoint check, and the
        // 2^24 limit keeps every voxel index exact as a float.
        if (!finite_positive(a.spacing) || a.count < 1 || a.count > kMaxAxisVoxels || !std::isfinite(a.origin))
            return invalid(Error::kBadDimensions);
        if (!std::isfinite(std::fma(float(a.count - 1), a.spacing, a.origin))) return invalid(Error::kBadEndpoint);
    }
    std::uint64_t plane = 0, voxels = 0;
    // Two axes give at most 2^48 voxels, but three can reach 2^72, past 64 bits.
    if (__builtin_mul_overflow(grid.nx, grid.ny, &plane) || __builtin_mul_overflow(plane, grid.nz, &voxels))
        return invalid(Error::kVoxelOverflow);

    for (std::size_t i = 0; i < positions.size(); ++i) {
        util::poll(16);
        const float radius = radii[i];
        const float sigma = scale * radius;
        const float cutoff = 3.0f * sigma;
        // This is 1 / (2 sigma^2): radius 1.7 at scale 0.7 gives sigma 1.19 and kernel about
        // 0.353. A tiny sigma can make it infinite and a huge one zero; both are refused below.
        const float kernel = 1.0f / (sigma * (2.0f * sigma));
        if (!finite_positive(radius) || !is_finite(positions[i]) || !finite_positive(sigma) ||
            !finite_positive(kernel) || !std::isfinite(cutoff * cutoff))
            return invalid(Error::kBadAtom);
    }

    std::vector<float> field;
    // Must come before reserve, which throws std::length_error past max_size, and the handler
    // below catches only bad_alloc.
    if (voxels > field.max_size()) return reserve_failed(Error::Reserve::CapacityOverflow, voxels);
    try {
        field.reserve(voxels);
    } catch (const std::bad_alloc&) {
        return reserve_failed(Error::Reserve::OutOfMemory, voxels);
    }
    // Zeroed in slices within the reserved room: a large grid alone is long work.
    constexpr std::uint64_t kSlice = std::uint64_t(1) << 20;
    while (field.size() < voxels) {
        util::poll(kSlice / 2);
        field.resize(std::size_t(std::min<std::uint64_t>(voxels, field.size() + kSlice)));
    }

    const std::uint64_t ny = grid.ny, nz = grid.nz;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const Vec3 p = positions[i];
        const float radius = radii[i];
        const float sigma = scale * radius;
        const float cutoff = 3.0f * sigma;
        const float cutoff_sq = cutoff * cutoff;
        const float two_sigma = 2.0f * sigma;
        const float tail_sq = two_sigma * two_sigma;
        const float kernel = 1.0f / (sigma * (2.0f * sigma));
        const float weight = params.amplitude ? *params.amplitude : radius;

        std::uint64_t lo[3], hi[3];
        bool touches = true;
        for (int a = 0; a < 3; ++a) {
            const Axis& ax = axes[a];
            // With origin 0, spacing 0.5 and 12 voxels, an atom at 5 with cutoff 3 spans indices 4
            // to 16, clamped to 4 to 11. An atom at 20 gets low 12 and high 11, so it is skipped.
            lo[a] = low_index(((p[a] - cutoff) - ax.origin) / ax.spacing, ax.count);
            hi[a] = high_index(((p[a] + cutoff) - ax.origin) / ax.spacing, ax.count);
            touches = touches && lo[a] <= hi[a];
        }
        if (!touches) continue;

        for (std::uint64_t ix = lo[0]; ix <= hi[0]; ++ix) {
            util::poll(16 + 4 * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1));
            const float dx = std::fma(float(ix), axes[0].spacing, axes[0].origin) - p.x;
            for (std::uint64_t iy = lo[1]; iy <= hi[1]; ++iy) {
                const float dy = std::fma(float(iy), axes[1].spacing, axes[1].origin) - p.y;
                const float dxy = std::fma(dx, dx, dy * dy);
                // The z offset can only add to the distance, so the whole row is out of reach.
                if (dxy > cutoff_sq) continue;
                float* row = field.data() + (ix * ny + iy) * nz;
                for (std::uint64_t iz = lo[2]; iz <= hi[2]; ++iz) {
                    const float dz = std::fma(float(iz), axes[2].spacing, axes[2].origin) - p.z;
                    const float d2 = std::fma(dz, dz, dxy);
                    if (!(d2 <= cutoff_sq)) continue;
                    float w;
                    if (params.quadratic_tail && d2 > tail_sq) {
                        // t falls from 1 at 2 sigma to 0 at 3 sigma, and the factor is exp(-2),
                        // the Gaussian's own value at 2 sigma, so the curves meet there. At 2.5
                        // sigma, t is 0.5 and w about 0.034. The max keeps rounding near the
                        // cutoff from making t negative.
                        const float t = std::max(3.0f - std::sqrt(d2) / sigma, 0.0f);
                        w = t * (t * 0.13533528f);
                    } else {
                        // Without the tail the value stops abruptly at the cutoff, where it is
                        // still exp(-4.5), about 0.011.
                        w = std::exp(-d2 * kernel);
                    }
                    // Overlapping atoms add up in input order, so reordering them can change the
                    // last bits of the result.
                    row[iz] = std::fma(weight, w, row[iz]);
                }
            }
        }
    }
    return field;
}

}  // namespace tavik::analysis::volumetric::gaussian
