// Uniform cubic-cell grid over a point list for neighbour searches.
// Only finite points are binned (the others sit in no cell and have no
// candidates); extents and cell counts are computed in double so ±FLT_MAX
// spreads cannot overflow. While the box holds at most max(4N, 4096) cells,
// every cell is stored, counted from the box's minimum corner. A wider box
// (a few points spread far apart) keeps the requested edge and stores only
// the occupied cells, sorted, keyed by floor(coordinate / edge): a cluster
// beside far outliers then still gets cells of its own size, so no query
// sees more than its neighbourhood.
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
    // Cell edge `cell_size` (> 0, may be infinite); see above. Empty when no
    // point is finite.
    static SpatialGrid build(std::span<const Vec3> points, double cell_size);

    bool empty() const { return items_.empty(); }
    // Only the occupied cells are stored (the box was too wide for all of them).
    bool sparse() const { return !keys_.empty(); }
    // Cell counts per axis of the box (saturated when they pass 2^64).
    std::uint64_t nx() const { return nx_; }
    std::uint64_t ny() const { return ny_; }
    std::uint64_t nz() const { return nz_; }
    double cell_size() const { return cell_; }
    Vec3 min_corner() const { return min_; }
    // Cells held in memory: all of them, or the occupied ones when sparse.
    std::size_t stored_cells() const { return cell_start_.empty() ? 0 : cell_start_.size() - 1; }
    // Point indices of cell (ix, iy, iz) of a grid that is not sparse, in increasing order.
    std::span<const std::uint32_t> cell(std::uint64_t ix, std::uint64_t iy, std::uint64_t iz) const;

    // Visits every point index stored in the 3 x 3 x 3 block of cells around
    // the cell of `q` (clamped to the box), z outermost, x innermost, each
    // cell's indices in order. A non-finite `q` visits nothing.
    template <class Visit>
    void for_each_candidate(Vec3 q, Visit&& visit) const;
    // The number of indices for_each_candidate(q) visits.
    std::uint64_t candidate_count(Vec3 q) const;
    // candidate_count of every binned point's own position, summed: one
    // look at the block of each occupied cell.
    std::uint64_t self_candidate_total() const;

private:
    struct Key {
        double z, y, x;  // floor(coordinate / edge), each an integer
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    using Cell = std::span<const std::uint32_t>;
    template <class VisitCell>
    void for_each_block_cell(Vec3 q, VisitCell&& visit) const;
    // The occupied cells of the block around the cell with key `c` (within
    // the box) in visiting order, written to `out` (room for 27); returns how many.
    std::size_t sparse_block(Key c, Cell* out) const;
    template <class VisitCell>
    void for_each_dense_block_cell(std::uint64_t cx, std::uint64_t cy, std::uint64_t cz, VisitCell&& visit) const;
    std::optional<std::uint64_t> axis_index(float p, float lo, std::uint64_t count) const;
    Cell cell_at(std::uint64_t c) const {
        return {items_.data() + cell_start_[c], items_.data() + cell_start_[c + 1]};
    }
    Key key_of(Vec3 p) const;

    std::vector<std::uint32_t> cell_start_;  // stored cells + 1 offsets into items_
    std::vector<std::uint32_t> items_;
    std::vector<Key> keys_;  // sparse grids: the occupied cells, ascending
    Key lowest_{}, highest_{};  // sparse grids: the box in keys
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

template <class VisitCell>
void SpatialGrid::for_each_block_cell(Vec3 q, VisitCell&& visit) const {
    if (empty()) return;
    if (sparse()) {
        if (!is_finite(q)) return;
        const Key k = key_of(q);
        auto clamp = [](double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); };
        Cell cells[27];
        const std::size_t n = sparse_block(
            {clamp(k.z, lowest_.z, highest_.z), clamp(k.y, lowest_.y, highest_.y), clamp(k.x, lowest_.x, highest_.x)},
            cells);
        for (std::size_t i = 0; i < n; ++i) visit(cells[i]);
        return;
    }
    auto cx = axis_index(q.x, min_.x, nx_);
    auto cy = axis_index(q.y, min_.y, ny_);
    auto cz = axis_index(q.z, min_.z, nz_);
    if (!cx || !cy || !cz) return;
    for_each_dense_block_cell(*cx, *cy, *cz, visit);
}

template <class VisitCell>
void SpatialGrid::for_each_dense_block_cell(std::uint64_t cx, std::uint64_t cy, std::uint64_t cz,
                                            VisitCell&& visit) const {
    auto lo = [](std::uint64_t c) { return c == 0 ? 0 : c - 1; };
    auto hi = [](std::uint64_t c, std::uint64_t n) { return c + 1 < n ? c + 1 : n - 1; };
    for (std::uint64_t iz = lo(cz); iz <= hi(cz, nz_); ++iz)
        for (std::uint64_t iy = lo(cy); iy <= hi(cy, ny_); ++iy)
            for (std::uint64_t ix = lo(cx); ix <= hi(cx, nx_); ++ix) visit(cell_at(ix + nx_ * (iy + ny_ * iz)));
}

template <class Visit>
void SpatialGrid::for_each_candidate(Vec3 q, Visit&& visit) const {
    for_each_block_cell(q, [&](std::span<const std::uint32_t> cell) {
        for (std::uint32_t index : cell) visit(index);
    });
}

}  // namespace tavik::analysis::grid
