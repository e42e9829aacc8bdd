// Shrake-Rupley solvent-accessible surface area of an assembly's protein atoms:
// spheres of Bondi radius plus probe, a golden-spiral point set, strict
// comparisons throughout. The probe is not checked: a negative one shrinks the
// spheres and the formulas apply as written. Each atom's neighbour list lives
// in one reused buffer, so memory stays linear even for a huge probe; the
// grid candidates are counted before any area is computed and past the fuse
// (packing.hpp) the call is refused.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "analysis/grid.hpp"
#include "analysis/packing.hpp"
#include "element.hpp"
#include "entity/molecule/entity.hpp"
#include "util/fault.hpp"
#include "util/poll.hpp"
#include "util/vec3.hpp"

namespace tavik {
class Assembly;
}

namespace tavik::analysis::sasa {

inline constexpr float kDefaultProbe = 1.4f;
inline constexpr std::uint64_t kDefaultPoints = 960;

float bondi_radius(Element e);

// The n unit test points: the north pole first, the south pole last (n >= 2).
// Throws std::bad_alloc when n points cannot be held.
std::vector<Vec3> sphere_points(std::uint64_t n);

// For each atom i in order calls visit(i, neighbours): the indices j != i
// whose squared distance is below (r_i + r_j)^2, in grid candidate order.
// `neighbours` is valid only during the call. `radii` are the extended radii.
template <class Visit>
void build_neighbor_lists(std::span<const Vec3> positions, std::span<const float> radii, Visit&& visit);

// Total exposed area of the given spheres (extended radii), n test points
// each; refused when the atoms have too many grid candidates (packing.hpp).
std::expected<float, PackingError> atoms_sasa(std::span<const Vec3> positions, std::span<const float> radii,
                                              std::uint64_t n_points);

// Atoms of the protein entities, in entity order, then atom order.
std::expected<float, PackingError> entities_sasa(std::span<const std::shared_ptr<const MoleculeEntity>> entities,
                                                 std::uint64_t n_points, float probe_radius);
std::expected<float, PackingError> assembly_sasa(const Assembly& assembly, std::uint64_t n_points,
                                                 float probe_radius);

// Cell edge of the neighbour grid: twice the largest radius (at least 0), at least 0.001.
float neighbor_cell_size(std::span<const float> radii);

// build_neighbor_lists over a grid built with neighbor_cell_size(radii).
template <class Visit>
void grid_neighbor_lists(const grid::SpatialGrid& grid, std::span<const Vec3> positions,
                         std::span<const float> radii, Visit&& visit) {
    TAVIK_REQUIRE(positions.size() == radii.size(), "sasa: one radius per position");
    std::vector<std::uint32_t> neighbours;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        neighbours.clear();
        const Vec3 p = positions[i];
        const float ri = radii[i];
        grid.for_each_candidate(p, [&](std::uint32_t j) {
            if (j == i) return;
            const float dx = p.x - positions[j].x, dy = p.y - positions[j].y, dz = p.z - positions[j].z;
            const float reach = ri + radii[j];
            if ((dx * dx + dy * dy) + dz * dz < reach * reach) neighbours.push_back(j);
        });
        util::poll(16 + 2 * neighbours.size());
        visit(i, std::span<const std::uint32_t>(neighbours));
    }
}

template <class Visit>
void build_neighbor_lists(std::span<const Vec3> positions, std::span<const float> radii, Visit&& visit) {
    TAVIK_REQUIRE(positions.size() == radii.size(), "sasa: one radius per position");
    grid_neighbor_lists(grid::SpatialGrid::build(positions, neighbor_cell_size(radii)), positions, radii, visit);
}

}  // namespace tavik::analysis::sasa
