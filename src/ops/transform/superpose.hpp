// Optimal superposition (Kabsch, via a Jacobi eigen-decomposition) and RMSD.
#pragma once
#include <array>
#include <optional>
#include <span>

#include "util/vec3.hpp"

namespace tavik::ops::transform {

struct Superposition {
    std::array<std::array<float, 3>, 3> rotation;  // row-major: y = R x + t
    Vec3 translation;
    Vec3 apply(Vec3 p) const;
};

// The fit taking `mobile` onto `target`; absent when it cannot be computed.
std::optional<Superposition> kabsch(std::span<const Vec3> mobile, std::span<const Vec3> target);
float rmsd(std::span<const Vec3> a, std::span<const Vec3> b);

}  // namespace tavik::ops::transform
