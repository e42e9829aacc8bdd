// Grid construction: bounds over the finite points, then either every cell of
// the box or, past the cell cap, the occupied cells only; the cell lists are
// one offset table over a single index array either way.
#include "analysis/grid.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "util/fault.hpp"

namespace tavik::analysis::grid {

namespace {
// The extra cell gives the largest coordinate a home: extent 10 with edge 5 makes 3 cells, since
// floor(10 / 5) is already index 2. A zero extent or an infinite edge gives 1.
double axis_count(double extent, double cell) { return std::floor(extent / cell) + 1.0; }

// As a double, `top` rounds to 2^64, so every count below it fits the integer; converting a larger
// one would be undefined.
std::uint64_t saturate(double count) {
    constexpr double top = 18446744073709551615.0;
    return count >= top ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t(count);
}

// Neighbouring keys. Past 2^53 a key plus one rounds back to itself, so the
// next representable value stands in for it (such keys are integers too).
constexpr double kExactKeys = 9007199254740992.0;  // 2^53
double key_below(double k) {
    if (std::fabs(k) < kExactKeys) return k - 1.0;
    return std::nextafter(k, -std::numeric_limits<double>::infinity());
}
double key_above(double k) {
    if (std::fabs(k) < kExactKeys) return k + 1.0;
    return std::nextafter(k, std::numeric_limits<double>::infinity());
}
}  // namespace

// Keys count from the coordinate origin, not from min_ as axis_index does, so they can be
// negative: x = -1 with edge 2.5 gives -1. z comes first because the defaulted comparison of Key
// follows member order.
SpatialGrid::Key SpatialGrid::key_of(Vec3 p) const {
    return {std::floor(double(p.z) / cell_), std::floor(double(p.y) / cell_), std::floor(double(p.x) / cell_)};
}

SpatialGrid SpatialGrid::build(std::span<const Vec3> points, double cell_size) {
    TAVIK_REQUIRE(cell_size > 0.0, "spatial grid: cell size must be positive");
    // Point indices and cell offsets are stored in 32 bits.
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
    // With no finite point cell_ stays 0 and the axis counts stay 0; queries test empty() before
    // they divide by cell_.
    if (finite == 0) return g;

    const double ex = double(hi.x) - double(lo.x), ey = double(hi.y) - double(lo.y), ez = double(hi.z) - double(lo.z);
    const double cap = std::max(4.0 * double(finite), 4096.0);
    const double cx = axis_count(ex, cell_size), cy = axis_count(ey, cell_size), cz = axis_count(ez, cell_size);
    g.nx_ = saturate(cx), g.ny_ = saturate(cy), g.nz_ = saturate(cz);
    g.cell_ = cell_size;
    g.min_ = lo;

    // The product is taken in double because saturated integer counts could wrap. Past this branch
    // it is at most `cap`, so the integer product below is exact.
    if (cx * cy * cz > cap) {
        // Occupied cells only, in (z, y, x) key order; within a cell the
        // indices stay ascending (stable sort of an ascending list).
        std::vector<std::uint32_t> order;
        // Indexed by point, not by rank in `order`; entries of non-finite points stay unset and
        // are never read.
        std::vector<Key> key(points.size());
        order.reserve(finite);
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (!is_finite(points[i])) continue;
            key[i] = g.key_of(points[i]);
            order.push_back(std::uint32_t(i));
        }
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return key[a] < key[b]; });
        g.items_ = std::move(order);
        for (std::size_t k = 0; k < g.items_.size(); ++k) {
            const Key& c = key[g.items_[k]];
            // Equal keys are adjacent after the sort, so each change of key opens a cell. Keys A,
            // A, B give offsets 0, 2 and, with the closing one, 3.
            if (g.keys_.empty() || g.keys_.back() != c) {
                g.keys_.push_back(c);
                g.cell_start_.push_back(std::uint32_t(k));
            }
        }
        g.cell_start_.push_back(std::uint32_t(g.items_.size()));
        // Floor keeps order, so these corners bound every stored key on each axis.
        g.lowest_ = g.key_of(lo);
        g.highest_ = g.key_of(hi);
        return g;
    }

    const std::uint64_t ncells = g.nx_ * g.ny_ * g.nz_;
    constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> where(points.size(), kNone);
    g.cell_start_.assign(ncells + 1, 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3& p = points[i];
        if (!is_finite(p)) continue;
        // The dereference relies on the finite test just above, as axis_index returns nothing only
        // for a non-finite coordinate.
        std::uint64_t ix = *g.axis_index(p.x, lo.x, g.nx_), iy = *g.axis_index(p.y, lo.y, g.ny_),
                      iz = *g.axis_index(p.z, lo.z, g.nz_);
        where[i] = ix + g.nx_ * (iy + g.ny_ * iz);
        // Counting one slot late lets the running sum turn counts into starts: counts 2, 0, 1 are
        // held as 0, 2, 0, 1 and become 0, 2, 2, 3.
        ++g.cell_start_[where[i] + 1];
    }
    for (std::uint64_t c = 0; c < ncells; ++c) g.cell_start_[c + 1] += g.cell_start_[c];
    g.items_.resize(finite);
    // Write cursors are a copy, since cell_start_ must keep the starts. Filling in point order
    // leaves each cell's indices ascending.
    std::vector<std::uint32_t> fill(g.cell_start_.begin(), g.cell_start_.end() - 1);
    for (std::size_t i = 0; i < points.size(); ++i)
        if (where[i] != kNone) g.items_[fill[where[i]]++] = std::uint32_t(i);
    return g;
}

// Each (z, y) row takes one binary search for its first key at or past x_lo, then a walk along x.
// `c` must lie within the box; three keys per axis at most keep the output within 27 cells.
std::size_t SpatialGrid::sparse_block(Key c, Cell* out) const {
    const double qz = c.z, qy = c.y, qx = c.x;
    const double x_lo = std::max(key_below(qx), lowest_.x), x_hi = std::min(key_above(qx), highest_.x);
    std::size_t n = 0;
    // Stepping with key_above rather than adding 1 keeps the loop moving past 2^53.
    for (double z = std::max(key_below(qz), lowest_.z); z <= std::min(key_above(qz), highest_.z); z = key_above(z))
        for (double y = std::max(key_below(qy), lowest_.y); y <= std::min(key_above(qy), highest_.y);
             y = key_above(y)) {
            auto it = std::lower_bound(keys_.begin(), keys_.end(), Key{z, y, x_lo});
            for (; it != keys_.end() && it->z == z && it->y == y && it->x <= x_hi; ++it)
                out[n++] = cell_at(std::size_t(it - keys_.begin()));
        }
    return n;
}

std::uint64_t SpatialGrid::candidate_count(Vec3 q) const {
    std::uint64_t n = 0;
    for_each_block_cell(q, [&](Cell cell) { n += cell.size(); });
    return n;
}

// Points in one cell share one block, so its size is multiplied by the cell's occupancy: 3 points
// whose block holds 5 add 15. The total is at most N squared, which fits 64 bits because build
// keeps N below 2^32.
std::uint64_t SpatialGrid::self_candidate_total() const {
    std::uint64_t total = 0;
    if (sparse()) {
        Cell cells[27];
        for (std::size_t c = 0; c < keys_.size(); ++c) {
            const std::size_t n = sparse_block(keys_[c], cells);
            std::uint64_t block = 0;
            for (std::size_t i = 0; i < n; ++i) block += cells[i].size();
            total += block * cell_at(c).size();
        }
        return total;
    }
    for (std::uint64_t iz = 0; iz < nz_; ++iz)
        for (std::uint64_t iy = 0; iy < ny_; ++iy)
            for (std::uint64_t ix = 0; ix < nx_; ++ix) {
                const std::size_t here = cell_at(ix + nx_ * (iy + ny_ * iz)).size();
                if (here == 0) continue;
                std::uint64_t block = 0;
                for_each_dense_block_cell(ix, iy, iz, [&](Cell cell) { block += cell.size(); });
                total += block * here;
            }
    return total;
}

// An empty grid has zero counts, so every index fails the check.
SpatialGrid::Cell SpatialGrid::cell(std::uint64_t ix, std::uint64_t iy, std::uint64_t iz) const {
    TAVIK_REQUIRE(!sparse() && ix < nx_ && iy < ny_ && iz < nz_, "spatial grid: cell index out of range");
    return cell_at(ix + nx_ * (iy + ny_ * iz));
}

}  // namespace tavik::analysis::grid
