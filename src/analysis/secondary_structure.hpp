// Recomputes the assembly's secondary-structure store: one state per
// complete-backbone residue of every protein entity. Nothing else changes.
#pragma once
#include "assembly.hpp"

namespace tavik::analysis {

void recompute_ss(Assembly& assembly);

}  // namespace tavik::analysis
