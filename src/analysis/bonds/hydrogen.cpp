#include "analysis/bonds/hydrogen.hpp"

#include <cmath>

namespace tavik::analysis::bonds::hydrogen {

namespace {
Vec3 unit(Vec3 v) {
    const float len = length(v);
    const float inv = 1.0f / len;
    if (!(std::isfinite(inv) && inv > 0.0f)) return {};
    return v / len;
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

std::vector<HBond> hbond_list(std::span<const entity::molecule::ResidueBackbone> bb, std::span<const Vec3> h) {
    std::vector<HBond> out;
    const std::size_t n = bb.size();
    if (n < 2) return out;
    // A pair too far apart to bond is passed over on one squared distance.
    // The energy is 27.888 ((1/rCH - 1/rCN) + (1/rON - 1/rOH)); each
    // difference is at most |H - N| over the product of its two distances,
    // and every distance is at least rON - (|C - O| + |H - N|). Past that
    // margin plus 11 A, |E| <= 2 * 27.888 / 121 < 0.47 before rounding,
    // far from -0.5. Non-finite positions never pass the test (NaN compares
    // false), so they are scored as before.
    std::vector<float> carbonyl(n), amide(n);
    for (std::size_t k = 0; k < n; ++k) carbonyl[k] = distance(bb[k].c, bb[k].o);
    for (std::size_t j = 0; j < n; ++j) amide[j] = distance(h[j], bb[j].n);
    for (std::size_t j = 1; j < n; ++j) {
        const Vec3 nj = bb[j].n, hj = h[j];
        for (std::size_t k = 0; k < n; ++k) {
            if (k + 1 == j || k == j || k == j + 1) continue;
            const float reach = 11.0f + (carbonyl[k] + amide[j]);
            if (distance_sq(bb[k].o, nj) > reach * reach) continue;
            const float r_on = distance(bb[k].o, nj);
            const float r_ch = distance(bb[k].c, hj);
            const float r_oh = distance(bb[k].o, hj);
            const float r_cn = distance(bb[k].c, nj);
            if (r_on < 0.5f || r_ch < 0.5f || r_oh < 0.5f || r_cn < 0.5f) continue;
            const float e = 27.888f * (((1.0f / r_ch + 1.0f / r_on) - 1.0f / r_oh) - 1.0f / r_cn);
            if (e < -0.5f) out.push_back(HBond{j, k, e});
        }
    }
    return out;
}

}  // namespace tavik::analysis::bonds::hydrogen
