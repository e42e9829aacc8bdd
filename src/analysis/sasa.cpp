// Surface area: sphere points once per call, then per atom its neighbours
// (grid candidates) and the test points none of them buries. A point's fate
// does not depend on which neighbour is tried first, so neighbours are tried
// closest first, and the last burying one before them at the next point.
// Four tests run at once, in the lanes of one register (SSE2, else a loop):
// a point against four neighbours, or four points against one neighbour.
// Each lane does the scalar test's float operations in the same order, and
// packed single-precision arithmetic rounds exactly as scalar does, so each
// (point, neighbour) test answers as it would alone.
#include "analysis/sasa.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "assembly.hpp"
#include "util/fault.hpp"

namespace tavik::analysis::sasa {

namespace {
constexpr std::array<float, Element::count> kBondi = {
    1.20f, 1.70f, 1.55f, 1.52f, 1.80f, 1.80f, 1.90f, 2.00f, 1.39f, 1.73f, 2.31f,
    2.27f, 1.75f, 2.75f, 2.00f, 2.00f, 1.63f, 1.40f, 1.85f, 1.98f, 1.47f, 1.70f};

constexpr float kFourPi = 12.566371f;
constexpr float kGoldenAngle = 2.3999631f;
constexpr std::size_t kPointBlock = 1024;  // a multiple of kLanes

// Four floats and the operations the tests need, lane by lane.
constexpr std::size_t kLanes = 4;
#if defined(__SSE2__)
using Lanes = __m128;
inline Lanes splat(float v) { return _mm_set1_ps(v); }
inline Lanes load(const float* p) { return _mm_loadu_ps(p); }
// +, - and * of __m128 are the compilers' lane-wise addps, subps and mulps.
// Bit k set when lane k of a is below lane k of b.
inline unsigned less_mask(Lanes a, Lanes b) { return unsigned(_mm_movemask_ps(_mm_cmplt_ps(a, b))); }
inline void store(float* p, Lanes a) { _mm_storeu_ps(p, a); }
#else
struct Lanes {
    std::array<float, kLanes> v;
};
inline Lanes splat(float x) { return {{x, x, x, x}}; }
inline Lanes load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
template <class Op>
inline Lanes each(Lanes a, Lanes b, Op op) {
    for (std::size_t k = 0; k < kLanes; ++k) a.v[k] = op(a.v[k], b.v[k]);
    return a;
}
inline Lanes operator+(Lanes a, Lanes b) { return each(a, b, [](float x, float y) { return x + y; }); }
inline Lanes operator-(Lanes a, Lanes b) { return each(a, b, [](float x, float y) { return x - y; }); }
inline Lanes operator*(Lanes a, Lanes b) { return each(a, b, [](float x, float y) { return x * y; }); }
inline unsigned less_mask(Lanes a, Lanes b) {
    unsigned m = 0;
    for (std::size_t k = 0; k < kLanes; ++k) m |= unsigned(a.v[k] < b.v[k]) << k;
    return m;
}
inline void store(float* p, Lanes a) { std::copy(a.v.begin(), a.v.end(), p); }
#endif

// Whether point (tx, ty, tz) lies strictly inside the sphere of centre
// (cx, cy, cz) and squared radius r2: the scalar test, lane by lane.
inline unsigned inside(Lanes tx, Lanes ty, Lanes tz, Lanes cx, Lanes cy, Lanes cz, Lanes r2) {
    const Lanes dx = tx - cx, dy = ty - cy, dz = tz - cz;
    return less_mask((dx * dx + dy * dy) + dz * dz, r2);
}

// Columns of floats, padded to whole lanes with `fill`.
void assign_padded(std::vector<float>& column, std::size_t count, float fill) {
    column.assign((count + kLanes - 1) / kLanes * kLanes, fill);
}

struct Sphere {
    Vec3 centre;
    float radius_sq;
    float order;  // sort key only
};

// The neighbour spheres of one atom as columns. The padding spheres bury
// nothing: a squared radius of -1 is below every squared distance.
class SphereColumns {
public:
    void assign(const std::vector<Sphere>& spheres) {
        count_ = spheres.size();
        assign_padded(x_, count_, 0.0f);
        assign_padded(y_, count_, 0.0f);
        assign_padded(z_, count_, 0.0f);
        assign_padded(r2_, count_, -1.0f);
        for (std::size_t m = 0; m < count_; ++m) {
            x_[m] = spheres[m].centre.x;
            y_[m] = spheres[m].centre.y;
            z_[m] = spheres[m].centre.z;
            r2_[m] = spheres[m].radius_sq;
        }
    }
    std::size_t size() const { return count_; }

    // Bit k set when sphere m buries point k of the four.
    unsigned buries(std::size_t m, Lanes tx, Lanes ty, Lanes tz) const {
        return inside(tx, ty, tz, splat(x_[m]), splat(y_[m]), splat(z_[m]), splat(r2_[m]));
    }

    // The lowest m whose sphere buries t, or size() when none does.
    std::size_t first_burying(Vec3 t) const {
        const Lanes tx = splat(t.x), ty = splat(t.y), tz = splat(t.z);
        for (std::size_t m = 0; m < x_.size(); m += kLanes) {
            const unsigned hits = inside(tx, ty, tz, load(&x_[m]), load(&y_[m]), load(&z_[m]), load(&r2_[m]));
            if (hits != 0) return m + std::size_t(std::countr_zero(hits));
        }
        return count_;
    }

private:
    std::vector<float> x_, y_, z_, r2_;
    std::size_t count_ = 0;
};

// Consecutive spiral points lie a golden angle apart, so the neighbour that
// buried one point seldom buries the next. Visiting the points in bands of
// consecutive indices (bands of latitude, since z falls with the index),
// each band by longitude in alternating directions, puts close points next
// to each other. Only the visiting order changes: the exposed count is a sum
// of one 0 or 1 per point, which no order can change.
void visit_neighbours_in_turn(std::vector<Vec3>& points) {
    const std::size_t n = points.size();
    const std::size_t band = std::max<std::size_t>(1, std::size_t(std::sqrt(double(n))));
    std::vector<std::pair<float, Vec3>> keyed;
    keyed.reserve(std::min(n, band));
    for (std::size_t start = 0, b = 0; start < n; start += band, ++b) {
        const std::size_t end = std::min(n, start + band);
        keyed.clear();
        for (std::size_t k = start; k < end; ++k) {
            const float longitude = std::atan2(points[k].y, points[k].x);
            keyed.emplace_back(b % 2 == 0 ? longitude : -longitude, points[k]);
        }
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& c) { return a.first < c.first; });
        for (std::size_t k = start; k < end; ++k) points[k] = keyed[k - start].second;
        util::poll(64 * (end - start));
    }
}

// The unit points in visiting order as padded columns (the padding lanes
// are never counted).
struct UnitColumns {
    std::vector<float> x, y, z;
    std::size_t count = 0;

    explicit UnitColumns(std::vector<Vec3> points) : count(points.size()) {
        visit_neighbours_in_turn(points);
        assign_padded(x, count, 0.0f);
        assign_padded(y, count, 0.0f);
        assign_padded(z, count, 0.0f);
        for (std::size_t k = 0; k < count; ++k) {
            x[k] = points[k].x;
            y[k] = points[k].y;
            z[k] = points[k].z;
        }
    }
};

// The exposed points of the sphere of centre p and radius r among `unit`.
// Four points at a time meet the neighbour that buried the last point
// looked up; each point left over looks through all neighbours.
std::uint64_t exposed_points(Vec3 p, float r, const UnitColumns& unit, const SphereColumns& spheres) {
    const std::size_t count = spheres.size();
    // Reported block by block: with many points one atom alone is long work.
    const std::uint64_t point_work = 4 + count / 8;
    const Lanes px = splat(p.x), py = splat(p.y), pz = splat(p.z), rr = splat(r);
    std::uint64_t exposed = 0;
    std::size_t last_hit = 0;
    alignas(16) float tx[kLanes], ty[kLanes], tz[kLanes];
    for (std::size_t start = 0; start < unit.count; start += kPointBlock) {
        const std::size_t stop = std::min(unit.count, start + kPointBlock);
        for (std::size_t k = start; k < stop; k += kLanes) {
            // t = p + r u, as the scalar p.x + r * u.x (addition and multiplication commute exactly).
            const Lanes x = px + rr * load(&unit.x[k]), y = py + rr * load(&unit.y[k]), z = pz + rr * load(&unit.z[k]);
            const unsigned lanes = stop - k < kLanes ? (1u << (stop - k)) - 1 : (1u << kLanes) - 1;
            unsigned open = lanes;
            if (last_hit < count) open &= ~spheres.buries(last_hit, x, y, z);
            if (open == 0) continue;
            store(tx, x);
            store(ty, y);
            store(tz, z);
            for (std::size_t lane = 0; lane < kLanes; ++lane) {
                if (!(open & (1u << lane))) continue;
                const std::size_t hit = spheres.first_burying({tx[lane], ty[lane], tz[lane]});
                if (hit < count) last_hit = hit;
                else ++exposed;
            }
        }
        util::poll(std::uint64_t(stop - start) * point_work);
    }
    return exposed;
}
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
    const UnitColumns unit(sphere_points(n_points));
    const float n = float(n_points);

    std::vector<Sphere> near;
    SphereColumns spheres;
    float total = 0.0f;
    grid_neighbor_lists(grid, positions, radii, [&](std::size_t i, std::span<const std::uint32_t> neighbours) {
        near.clear();
        const Vec3 p = positions[i];
        const float r = radii[i];
        for (std::uint32_t j : neighbours)
            near.push_back({positions[j], radii[j] * radii[j], distance_sq(p, positions[j])});
        // Close neighbours bury the most points, so they go first.
        std::sort(near.begin(), near.end(), [](const Sphere& a, const Sphere& b) { return a.order < b.order; });
        spheres.assign(near);
        const std::uint64_t exposed = exposed_points(p, r, unit, spheres);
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
