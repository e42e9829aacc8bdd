#include "analysis/bonds/hydrogen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/grid.hpp"
#include "util/poll.hpp"

namespace tavik::analysis::bonds::hydrogen {

namespace {
Vec3 unit(Vec3 v) {
    const float len = length(v);
    const float inv = 1.0f / len;
    if (!(std::isfinite(inv) && inv > 0.0f)) return {};
    return v / len;
}

// Acceptors are searched through a grid over every C and O. The energy is
// 27.888 ((1/rCH - 1/rCN) + (1/rON - 1/rOH)) and each difference is at most
// a = |H - N| over the product of its two distances. When neither C nor O of
// an acceptor lies within 15 A of N and a <= 1.5, every distance exceeds
// 13.5 and |E| < 2 * 27.888 * 1.5 / (13.5 * 15) < 0.42: no bond. A NaN or
// infinite C or O contributes a NaN (no bond) or nothing. A block of 27
// cells of edge 16 holds every point within 15 A, so the grid candidates
// hold every acceptor that can bond, and the list is the all-pairs one.
// Amides stretched further by rounding (|N| beyond about 4e6 A) test all
// acceptors. A donor with a NaN or infinite N gets an H at N itself, and
// every energy with it is 0 or NaN: it bonds with nothing.
constexpr double kSearchEdge = 16.0;
constexpr float kMaxAmide = 1.5f;
// Up to this many entries testing every pair costs less than the grid.
constexpr std::size_t kAllPairs = 1024;
constexpr std::size_t kUnseen = std::numeric_limits<std::size_t>::max();

// The energy of donor (N, H) with acceptor (C, O) when it makes a bond.
[[gnu::always_inline]] inline bool bond_energy(const entity::molecule::ResidueBackbone& acceptor, float carbonyl,
                                               Vec3 n, Vec3 h, float amide, float& e) {
    const float reach = 11.0f + (carbonyl + amide);
    if (distance_sq(acceptor.o, n) > reach * reach) return false;
    const float r_on = distance(acceptor.o, n);
    const float r_ch = distance(acceptor.c, h);
    const float r_oh = distance(acceptor.o, h);
    const float r_cn = distance(acceptor.c, n);
    if (r_on < 0.5f || r_ch < 0.5f || r_oh < 0.5f || r_cn < 0.5f) return false;
    e = 27.888f * (((1.0f / r_ch + 1.0f / r_on) - 1.0f / r_oh) - 1.0f / r_cn);
    return e < -0.5f;
}
}  // namespace

std::vector<Vec3> detect_hbonds(std::span<const entity::molecule::ResidueBackbone> bb) {
    std::vector<Vec3> h;
    h.reserve(bb.size());
    for (std::size_t i = 0; i < bb.size(); ++i) {
        const Vec3 a = unit(bb[i].n - bb[i].ca);
        const Vec3 b = i >= 1 ? unit(bb[i].n - bb[i - 1].c) : a;
        h.push_back(bb[i].n + unit(a + b));
    }
    return h;
}

std::expected<std::vector<HBond>, PackingError> hbond_list(std::span<const entity::molecule::ResidueBackbone> bb,
                                                           std::span<const Vec3> h) {
    std::vector<HBond> out;
    const std::size_t n = bb.size();
    if (n < 2) return out;
    // A pair too far apart to bond is passed over on one squared distance.
    // Each difference of the energy is at most |H - N| over the product of
    // its two distances, and every distance is at least rON - (|C - O| +
    // |H - N|). Past that margin plus 11 A, |E| <= 2 * 27.888 / 121 < 0.47
    // before rounding, far from -0.5. Non-finite positions never pass the
    // test (NaN compares false), so they are scored as before.
    std::vector<float> carbonyl(n), amide(n);
    for (std::size_t k = 0; k < n; ++k) carbonyl[k] = distance(bb[k].c, bb[k].o);
    for (std::size_t j = 0; j < n; ++j) amide[j] = distance(h[j], bb[j].n);
    grid::SpatialGrid grid;
    if (n > kAllPairs) {
        std::vector<Vec3> ends(2 * n);  // C of entry k at 2k, its O at 2k + 1
        for (std::size_t k = 0; k < n; ++k) {
            ends[2 * k] = bb[k].c;
            ends[2 * k + 1] = bb[k].o;
        }
        grid = grid::SpatialGrid::build(ends, kSearchEdge);
    }
    auto searched = [&](std::size_t j) { return n > kAllPairs && amide[j] <= kMaxAmide; };

    // The fuses: acceptors to score, counted before any is scored, and bonds kept.
    const std::uint64_t limit = kHBondCandidates.limit(n);
    std::uint64_t candidates = 0;
    for (std::size_t j = 1; j < n; ++j) {
        util::poll(32);
        if (!is_finite(bb[j].n)) continue;
        candidates += searched(j) ? grid.candidate_count(bb[j].n) : n;
        if (candidates > limit) return std::unexpected(PackingError{PackingError::Kind::SecondaryStructure});
    }
    const std::uint64_t bond_limit = kHBonds.limit(n);

    std::vector<HBond> row;
    std::vector<std::size_t> seen(n, kUnseen);  // the donor that last scored entry k
    for (std::size_t j = 1; j < n; ++j) {
        const Vec3 nj = bb[j].n, hj = h[j];
        if (!is_finite(nj)) continue;
        const float amide_j = amide[j];
        row.clear();
        std::uint64_t scored = n;
        if (searched(j)) {
            scored = 0;
            grid.for_each_candidate(nj, [&](std::uint32_t end) {
                const std::size_t k = end / 2;
                if (seen[k] == j) return;
                seen[k] = j;
                ++scored;
                float e;
                if (k + 1 != j && k != j && k != j + 1 && bond_energy(bb[k], carbonyl[k], nj, hj, amide_j, e))
                    row.push_back(HBond{j, k, e});
            });
            std::sort(row.begin(), row.end(), [](const HBond& a, const HBond& b) { return a.acceptor < b.acceptor; });
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                float e;
                if (k + 1 != j && k != j && k != j + 1 && bond_energy(bb[k], carbonyl[k], nj, hj, amide_j, e))
                    row.push_back(HBond{j, k, e});
            }
        }
        out.insert(out.end(), row.begin(), row.end());
        if (out.size() > bond_limit) return std::unexpected(PackingError{PackingError::Kind::SecondaryStructure});
        util::poll(16 + 4 * scored);
    }
    return out;
}

}  // namespace tavik::analysis::bonds::hydrogen
