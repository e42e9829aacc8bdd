// Grid construction: bounds over the finite points, the cell-count cap, and
// the cell lists as one offset table over a single index array.
#include "analysis/grid.hpp"

#include <algorithm>
#include <limits>

#include "util/fault.hpp"

namespace tavik::analysis::grid {

namespace {
double axis_count(double extent, double cell) { return std::floor(extent / cell) + 1.0; }
}  // namespace

SpatialGrid SpatialGrid::build(std::span<const Vec3> points, double cell_size) {
    TAVIK_REQUIRE(cell_size > 0.0, "spatial grid: cell size must be positive");
    TAVIK_REQUIRE(points.size() <= std::numeric_limits<std::uint32_t>::max(), "spatial grid: too many points");
    SpatialGrid g;
    std::size_t finite = 0;
    Vec3 lo, hi;
    for (const Vec3& p : points) {
        if (!is_finite(p)) continue;
        if (finite++ == 0) {
            lo = hi = p;
            continue;
        }
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    if (finite == 0) return g;

    const double ex = double(hi.x) - double(lo.x), ey = double(hi.y) - double(lo.y), ez = double(hi.z) - double(lo.z);
    const double cap = std::max(4.0 * double(finite), 4096.0);
    double cell = cell_size;
    double cx = axis_count(ex, cell), cy = axis_count(ey, cell), cz = axis_count(ez, cell);
    while (cx * cy * cz > cap) {
        cell *= std::cbrt(cx * cy * cz / cap) * 1.01;
        cx = axis_count(ex, cell), cy = axis_count(ey, cell), cz = axis_count(ez, cell);
    }
    g.nx_ = std::uint64_t(cx), g.ny_ = std::uint64_t(cy), g.nz_ = std::uint64_t(cz);
    g.cell_ = cell;
    g.min_ = lo;

    const std::uint64_t ncells = g.nx_ * g.ny_ * g.nz_;
    constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> where(points.size(), kNone);
    g.cell_start_.assign(ncells + 1, 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3& p = points[i];
        if (!is_finite(p)) continue;
        std::uint64_t ix = *g.axis_index(p.x, lo.x, g.nx_), iy = *g.axis_index(p.y, lo.y, g.ny_),
                      iz = *g.axis_index(p.z, lo.z, g.nz_);
        where[i] = ix + g.nx_ * (iy + g.ny_ * iz);
        ++g.cell_start_[where[i] + 1];
    }
    for (std::uint64_t c = 0; c < ncells; ++c) g.cell_start_[c + 1] += g.cell_start_[c];
    g.items_.resize(finite);
    std::vector<std::uint32_t> fill(g.cell_start_.begin(), g.cell_start_.end() - 1);
    for (std::size_t i = 0; i < points.size(); ++i)
        if (where[i] != kNone) g.items_[fill[where[i]]++] = std::uint32_t(i);
    return g;
}

std::span<const std::uint32_t> SpatialGrid::cell(std::uint64_t ix, std::uint64_t iy, std::uint64_t iz) const {
    TAVIK_REQUIRE(ix < nx_ && iy < ny_ && iz < nz_, "spatial grid: cell index out of range");
    return cell_at(ix + nx_ * (iy + ny_ * iz));
}

}  // namespace tavik::analysis::grid
