// Summed truncated Gaussians on a regular grid, one per atom, width
// sigma_scale x radius, cut at 3 sigma (optionally a quadratic tail from 2 sigma).
// Every input is validated, in a fixed order, before the grid is reserved; an
// oversized grid is refused before any memory is touched.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/vec3.hpp"

namespace tavik::analysis::volumetric::gaussian {

struct GridSpec {
    std::uint64_t nx = 0, ny = 0, nz = 0;  // voxel counts, 1 to 2^24 each
    Vec3 origin;                           // centre of voxel (0, 0, 0), Angstrom
    Vec3 spacing;                          // per axis, Angstrom
};

struct GaussianParams {
    std::optional<float> amplitude;  // absent: each atom's radius
    float sigma_scale = 0.7f;
    bool quadratic_tail = false;
};

inline constexpr std::uint64_t kMaxAxisVoxels = std::uint64_t(1) << 24;

struct GaussianGridError {
    enum class Kind : std::uint8_t { Invalid, Allocation };
    enum class Reserve : std::uint8_t { None, CapacityOverflow, OutOfMemory };

    static constexpr std::string_view kLengthMismatch = "positions and radii must have equal lengths";
    static constexpr std::string_view kBadWidth = "width must be finite and positive; amplitude must be finite";
    static constexpr std::string_view kBadDimensions =
        "grid dimensions must be in 1..=2^24; origin and positive spacing must be finite";
    static constexpr std::string_view kBadEndpoint = "grid endpoint must be finite";
    static constexpr std::string_view kVoxelOverflow = "grid voxel count overflows";
    static constexpr std::string_view kBadAtom =
        "positions must be finite and radii must produce a finite positive width and kernel";

    Kind kind = Kind::Invalid;
    std::string_view message;          // Invalid: one of the texts above
    Reserve reserve = Reserve::None;   // Allocation: why the reservation failed
    std::uint64_t voxels = 0;          // Allocation: the requested voxel count

    // Allocation: "{} voxels exceed the addressable size" or "out of memory".
    std::string reserve_description() const;
    std::string display() const;
    friend bool operator==(const GaussianGridError&, const GaussianGridError&) = default;
};

// Row-major: voxel (ix, iy, iz) at (ix * ny + iy) * nz + iz.
std::expected<std::vector<float>, GaussianGridError> compute_gaussian_field_on_grid(
    std::span<const Vec3> positions, std::span<const float> radii, const GridSpec& grid,
    const GaussianParams& params);

}  // namespace tavik::analysis::volumetric::gaussian
