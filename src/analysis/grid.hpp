// Uniform cubic-cell grid over a point list for neighbour searches.
// Only finite points are binned (the others sit in no cell and have no
// candidates); extents and cell counts are computed in double so ±FLT_MAX
// spreads cannot overflow, and the cell edge grows when the cell count would
// pass max(4N, 4096): any edge at least the search distance finds the same pairs.
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "util/vec3.hpp"

namespace tavik::analysis::grid {

class SpatialGrid {
public:
    // Cell edge `cell_size` (> 0, may be infinite) or larger; see above.
    // Empty when no point is finite.
    static SpatialGrid build(std::span<const Vec3> points, double cell_size);

    bool empty() const { return cell_start_.empty(); }
    std::uint64_t nx() const { return nx_; }
    std::uint64_t ny() const { return ny_; }
    std::uint64_t nz() const { return nz_; }
    double cell_size() const { return cell_; }
    Vec3 min_corner() const { return min_; }
    // Point indices of cell (ix, iy, iz), in increasing order.
    std::span<const std::uint32_t> cell(std::uint64_t ix, std::uint64_t iy, std::uint64_t iz) const;

    // Visits every point index stored in the 3 x 3 x 3 block of cells around
    // the cell of `q` (clamped to the grid), z outermost, x innermost, each
    // cell's indices in order. A non-finite `q` visits nothing.
    template <class Visit>
    void for_each_candidate(Vec3 q, Visit&& visit) const;

private:
    std::optional<std::uint64_t> axis_index(float p, float lo, std::uint64_t count) const;
    std::span<const std::uint32_t> cell_at(std::uint64_t c) const {
        return {items_.data() + cell_start_[c], items_.data() + cell_start_[c + 1]};
    }

    std::vector<std::uint32_t> cell_start_;  // ncells + 1 offsets into items_
    std::vector<std::uint32_t> items_;
    std::uint64_t nx_ = 0, ny_ = 0, nz_ = 0;
    double cell_ = 0.0;
    Vec3 min_;
};

// Saturating cell index: NaN and negatives give 0, values past the end count - 1.
inline std::uint64_t clamp_index(double v, std::uint64_t count) {
    if (!(v >= 0.0)) return 0;
    double top = double(count - 1);
    if (v >= top) return count - 1;
    return std::uint64_t(v);
}

inline std::optional<std::uint64_t> SpatialGrid::axis_index(float p, float lo, std::uint64_t count) const {
    if (!std::isfinite(p)) return std::nullopt;
    return clamp_index(std::floor((double(p) - double(lo)) / cell_), count);
}

template <class Visit>
void SpatialGrid::for_each_candidate(Vec3 q, Visit&& visit) const {
    if (empty()) return;
    auto cx = axis_index(q.x, min_.x, nx_);
    auto cy = axis_index(q.y, min_.y, ny_);
    auto cz = axis_index(q.z, min_.z, nz_);
    if (!cx || !cy || !cz) return;
    auto lo = [](std::uint64_t c) { return c == 0 ? 0 : c - 1; };
    auto hi = [](std::uint64_t c, std::uint64_t n) { return c + 1 < n ? c + 1 : n - 1; };
    for (std::uint64_t iz = lo(*cz); iz <= hi(*cz, nz_); ++iz)
        for (std::uint64_t iy = lo(*cy); iy <= hi(*cy, ny_); ++iy)
            for (std::uint64_t ix = lo(*cx); ix <= hi(*cx, nx_); ++ix)
                for (std::uint32_t index : cell_at(ix + nx_ * (iy + ny_ * iz))) visit(index);
}

}  // namespace tavik::analysis::grid
