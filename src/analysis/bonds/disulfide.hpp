// Cystine bridges by geometry alone: every pair of SG atoms of CYS residues in
// protein entities at 1.5 to 2.5 Angstrom (both ends included), within one
// entity or across entities. Tags and stored bond lists are neither read nor written.
#pragma once
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "analysis/packing.hpp"
#include "bond.hpp"
#include "entity/molecule/entity.hpp"

namespace tavik::analysis::bonds::disulfide {

inline constexpr float kMinDistance = 1.5f;
inline constexpr float kMaxDistance = 2.5f;

// Bonds of order 0, ordered by first atom, then second, in candidate order
// (entity, residue, atom index); refused past the fuses of packing.hpp.
std::expected<std::vector<CovalentBond>, PackingError> detect_disulfides(
    std::span<const std::shared_ptr<const MoleculeEntity>> entities);

}  // namespace tavik::analysis::bonds::disulfide
