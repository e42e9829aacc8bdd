// Kabsch least-squares superposition (Jacobi eigen-decomposition, 32-bit
// floats throughout) and the RMSD after the fit.
#pragma once
#include <array>
#include <optional>
#include <span>

#include "util/vec3.hpp"

namespace tavik::ops::transform {

struct Rotation {
    std::array<std::array<float, 3>, 3> m{};  // applied to column vectors
    Vec3 apply(Vec3 p) const {
        return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z, m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z,
                m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z};
    }
};

struct Alignment {
    Rotation rotation;
    Vec3 translation;
    Vec3 apply(Vec3 p) const { return rotation.apply(p) + translation; }
};

// Superposes `second` onto `first`: R p_i + t ~ q_i. Absent when the lengths
// differ or fewer than 3 points are given.
std::optional<Alignment> kabsch_alignment(std::span<const Vec3> first, std::span<const Vec3> second);
// Deviation of `a` superposed onto `b`; absent exactly when kabsch_alignment(b, a) is.
std::optional<float> rmsd(std::span<const Vec3> a, std::span<const Vec3> b);

}  // namespace tavik::ops::transform
