// Distance-based covalent bond inference for small molecules.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "bond.hpp"
#include "entity/molecule/atom.hpp"

namespace tavik::analysis::bonds {

struct InferredBond {
    std::uint32_t i = 0;
    std::uint32_t j = 0;  // always i < j
    BondOrder order = BondOrder::Single;
    friend bool operator==(InferredBond, InferredBond) = default;
};

std::vector<InferredBond> infer_bonds(std::span<const Atom> atoms, float tolerance);

}  // namespace tavik::analysis::bonds
