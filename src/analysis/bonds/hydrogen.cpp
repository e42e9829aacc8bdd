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
    for (std::size_t j = 1; j < n; ++j) {
        const Vec3 nj = bb[j].n, hj = h[j];
        for (std::size_t k = 0; k < n; ++k) {
            if (k + 1 == j || k == j || k == j + 1) continue;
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
