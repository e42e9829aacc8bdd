// Recomputes the assembly's secondary-structure store: one state per
// complete-backbone residue of every protein entity. Nothing else changes;
// refused (the store unchanged) when a backbone is packed past the fuses.
#pragma once
#include <expected>

#include "analysis/packing.hpp"
#include "assembly.hpp"

namespace tavik::analysis {

std::expected<void, PackingError> recompute_ss(Assembly& assembly);

}  // namespace tavik::analysis
