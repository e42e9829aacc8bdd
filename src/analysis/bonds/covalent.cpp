// Covalent bonds from distances: every pair (i, j), i < j, except two
// hydrogens, is tested in 32-bit floats. Small lists (every single-residue
// molecule) run that all-pairs loop itself; for larger ones a grid narrows
// the candidates, and each atom's bonds are sorted by j, so the list equals
// the all-pairs loop's, unless one of the two fuses (bonds per atom,
// candidates per atom) blows.
#include "analysis/bonds/covalent.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/grid.hpp"
#include "util/log.hpp"
#include "util/poll.hpp"

namespace tavik::analysis::bonds {

namespace {
constexpr std::array<float, Element::count> kRadius = {
    0.31f, 0.76f, 0.71f, 0.66f, 1.05f, 1.07f, 1.20f, 1.32f, 1.22f, 1.41f, 1.76f,
    1.66f, 1.02f, 2.03f, 1.39f, 1.26f, 1.24f, 1.32f, 1.20f, 1.39f, 0.57f, 0.77f};

// No element of the table forms more than 6 bonds; more than this means
// atoms packed about 0.4 apart, and the list would only be noise.
constexpr std::size_t kMaxBondsPerAtom = 8;
constexpr const char* kTarget = "tavik::analysis::bonds::covalent";

// Atoms 0.4 apart or closer never bond, so a pile of (nearly) coincident
// atoms finds no bonds while every pair is a candidate. The work is capped
// instead: any list of up to 5792 atoms (2^25 pairs) is never affected, and
// no molecule comes near 256 candidates per atom.
constexpr std::uint64_t kFreeCandidates = std::uint64_t(1) << 25;
constexpr std::uint64_t kCandidatesPerAtom = 256;

// Up to this many atoms, building and walking a grid costs more than the
// pairs it spares. Far below 5792 atoms, so the candidate fuse cannot blow.
constexpr std::size_t kAllPairsAtoms = 64;

// Appends the bond (i, j), i < j, when the pair is one.
inline void test_pair(Vec3 p, float radius_i, Vec3 q, float radius_j, std::uint32_t i, std::uint32_t j,
                      float tolerance, std::vector<InferredBond>& out) {
    const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    const float d = std::sqrt((dx * dx + dy * dy) + dz * dz);
    const float sum = radius_i + radius_j;
    if (d > 0.4f && d <= tolerance + sum) out.push_back({i, j, d < 0.9f * sum ? BondOrder::Double : BondOrder::Single});
}

[[gnu::cold]] std::vector<InferredBond> blown_fuse(std::size_t atoms) {
    TAVIK_LOG(Debug, kTarget, "more than {} bonds per atom among {} atoms; keeping no bonds", kMaxBondsPerAtom,
              atoms);
    return {};
}

[[gnu::cold]] std::vector<InferredBond> too_much_work(std::uint64_t limit, std::size_t atoms) {
    TAVIK_LOG(Debug, kTarget, "more than {} candidate pairs among {} atoms; keeping no bonds", limit, atoms);
    return {};
}
}  // namespace

float covalent_radius(Element e) { return kRadius[e.code < Element::count ? e.code : Element::Unknown]; }

std::vector<InferredBond> infer_bonds(std::span<const Atom> atoms, float tolerance) {
    std::vector<InferredBond> bonds;
    const std::size_t n = atoms.size();
    if (n < 2) return bonds;

    if (n <= kAllPairsAtoms) {
        util::poll(16 + n * n);
        std::array<float, kAllPairsAtoms> radius;
        for (std::size_t i = 0; i < n; ++i) radius[i] = covalent_radius(atoms[i].element);
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3 p = atoms[i].position;
            const bool h_i = atoms[i].element == Element::H;
            for (std::size_t j = i + 1; j < n; ++j) {
                if (h_i && atoms[j].element == Element::H) continue;
                test_pair(p, radius[i], atoms[j].position, radius[j], std::uint32_t(i), std::uint32_t(j), tolerance,
                          bonds);
            }
            if (bonds.size() > kMaxBondsPerAtom * n) return blown_fuse(n);
        }
        return bonds;
    }

    std::vector<Vec3> pos(n);
    std::vector<float> radius(n);
    float largest = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        pos[i] = atoms[i].position;
        radius[i] = covalent_radius(atoms[i].element);
        largest = std::max(largest, radius[i]);
    }
    // Every pair's limit is at most this one; at or below 0.4 nothing can bond.
    const float reach = tolerance + (largest + largest);
    if (!(reach > 0.4f)) return bonds;
    // The margin covers the rounding between float distances and cell indices.
    const auto grid = grid::SpatialGrid::build(pos, double(reach) * (1.0 + 1e-5));

    const std::uint64_t work_limit = kFreeCandidates + kCandidatesPerAtom * std::uint64_t(n);
    std::uint64_t visited = 0, visited_before = 0;
    std::vector<InferredBond> row;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3 p = pos[i];
        const bool h_i = atoms[i].element == Element::H;
        util::poll(16 + visited - visited_before);
        visited_before = visited;
        row.clear();
        grid.for_each_candidate(p, [&](std::uint32_t j) {
            ++visited;
            if (j <= i || (h_i && atoms[j].element == Element::H)) return;
            test_pair(p, radius[i], pos[j], radius[j], std::uint32_t(i), j, tolerance, row);
        });
        std::sort(row.begin(), row.end(), [](InferredBond a, InferredBond b) { return a.j < b.j; });
        bonds.insert(bonds.end(), row.begin(), row.end());
        if (bonds.size() > kMaxBondsPerAtom * n) return blown_fuse(n);
        if (visited > work_limit) return too_much_work(work_limit, n);
    }
    return bonds;
}

}  // namespace tavik::analysis::bonds
