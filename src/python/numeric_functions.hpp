// The module's two numerical functions, for the registration table:
// rmsd(a, b) and gaussian_field(positions, radii, dims, origin, spacing, *,
// sigma_scale=0.7, amplitude=None, quadratic_tail=False).
#pragma once
#include "python/binding/class_builder.hpp"

namespace tavik::python {

extern const FunctionSpec kRmsdSpec;
extern const FunctionSpec kGaussianFieldSpec;

}  // namespace tavik::python
