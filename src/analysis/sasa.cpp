// Surface area: sphere points once per call, then per atom its neighbours
// (grid candidates) and the test points none of them buries. A point's fate
// does not depend on which neighbour is tried first, so neighbours are tried
// closest first, and the last burying one before them at the next point.
#include "analysis/sasa.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "assembly.hpp"
#include "util/fault.hpp"

namespace tavik::analysis::sasa {

namespace {
constexpr std::array<float, Element::count> kBondi = {
    1.20f, 1.70f, 1.55f, 1.52f, 1.80f, 1.80f, 1.90f, 2.00f, 1.39f, 1.73f, 2.31f,
    2.27f, 1.75f, 2.75f, 2.00f, 2.00f, 1.63f, 1.40f, 1.85f, 1.98f, 1.47f, 1.70f};

constexpr float kFourPi = 12.566371f;
constexpr float kGoldenAngle = 2.3999631f;
constexpr std::size_t kPointBlock = 1024;

struct Sphere {
    Vec3 centre;
    float radius_sq;
    float order;  // sort key only
};
}  // namespace

float bondi_radius(Element e) { return kBondi[e.code < Element::count ? e.code : Element::Unknown]; }

std::vector<Vec3> sphere_points(std::uint64_t n) {
    if (n > std::vector<Vec3>().max_size()) throw std::bad_alloc();
    std::vector<Vec3> points(n);
    const float last = float(n > 1 ? n - 1 : 1);
    for (std::uint64_t k = 0; k < n; ++k) {
        if (k % kPointBlock == 0) util::poll(kPointBlock * 32);
        const float z = 1.0f - (2.0f * float(k)) / last;
        const float rho = std::sqrt(std::max(1.0f - z * z, 0.0f));
        const float theta = float(k) * kGoldenAngle;
        points[k] = {rho * std::cos(theta), rho * std::sin(theta), z};
    }
    return points;
}

float neighbor_cell_size(std::span<const float> radii) {
    float largest = 0.0f;
    for (float r : radii) largest = std::max(largest, r);
    return std::max(2.0f * largest, 0.001f);
}

std::expected<float, PackingError> atoms_sasa(std::span<const Vec3> positions, std::span<const float> radii,
                                              std::uint64_t n_points) {
    TAVIK_REQUIRE(positions.size() == radii.size(), "sasa: one radius per position");
    if (n_points == 0 || positions.empty()) return 0.0f;
    const auto grid = grid::SpatialGrid::build(positions, neighbor_cell_size(radii));
    // The candidates are the work of the neighbour search and bound the
    // neighbour lists; counting them costs one look at each occupied cell's block.
    if (grid.self_candidate_total() > kSasaCandidates.limit(positions.size()))
        return std::unexpected(PackingError{PackingError::Kind::SurfaceArea});
    const std::vector<Vec3> unit = sphere_points(n_points);
    const float n = float(n_points);

    std::vector<Sphere> near;
    float total = 0.0f;
    grid_neighbor_lists(grid, positions, radii, [&](std::size_t i, std::span<const std::uint32_t> neighbours) {
        near.clear();
        const Vec3 p = positions[i];
        const float r = radii[i];
        for (std::uint32_t j : neighbours)
            near.push_back({positions[j], radii[j] * radii[j], distance_sq(p, positions[j])});
        // Close neighbours bury the most points, so they go first.
        std::sort(near.begin(), near.end(), [](const Sphere& a, const Sphere& b) { return a.order < b.order; });
        std::uint64_t exposed = 0;
        std::size_t last_hit = 0;
        const Sphere* spheres = near.data();
        const std::size_t count = near.size();
        // Reported block by block: with many points one atom alone is long work.
        const std::uint64_t point_work = 4 + count / 8;
        for (std::size_t start = 0; start < unit.size(); start += kPointBlock) {
            const Vec3* const stop = unit.data() + std::min(unit.size(), start + kPointBlock);
            for (const Vec3* u = unit.data() + start; u != stop; ++u) {
                const Vec3 t = {p.x + r * u->x, p.y + r * u->y, p.z + r * u->z};
                auto buries = [&](const Sphere& s) {
                    const float dx = t.x - s.centre.x, dy = t.y - s.centre.y, dz = t.z - s.centre.z;
                    return (dx * dx + dy * dy) + dz * dz < s.radius_sq;
                };
                bool buried = false;
                if (last_hit < count && buries(spheres[last_hit])) {
                    buried = true;
                } else {
                    for (std::size_t m = 0; m < count; ++m)
                        if (buries(spheres[m])) {
                            buried = true;
                            last_hit = m;
                            break;
                        }
                }
                if (!buried) ++exposed;
            }
            util::poll(std::uint64_t(stop - (unit.data() + start)) * point_work);
        }
        const float area = r * (r * ((float(exposed) / n) * kFourPi));
        total += area;
    });
    return total;
}

std::expected<float, PackingError> entities_sasa(std::span<const std::shared_ptr<const MoleculeEntity>> entities,
                                                 std::uint64_t n_points, float probe_radius) {
    std::vector<Vec3> positions;
    std::vector<float> radii;
    for (const auto& handle : entities) {
        // Only protein entities carry the Protein molecule type.
        const ProteinEntity* protein = handle->as_protein();
        if (!protein) continue;
        const AtomColumns& atoms = protein->atoms;
        positions.insert(positions.end(), atoms.positions.begin(), atoms.positions.end());
        for (Element e : atoms.elements) radii.push_back(bondi_radius(e) + probe_radius);
    }
    return atoms_sasa(positions, radii, n_points);
}

std::expected<float, PackingError> assembly_sasa(const Assembly& assembly, std::uint64_t n_points,
                                                 float probe_radius) {
    return entities_sasa(assembly.entities(), n_points, probe_radius);
}

}  // namespace tavik::analysis::sasa
