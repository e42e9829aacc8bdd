// Distance-based covalent bond inference for small molecules.
// A pair bonds when 0.4 < d <= tolerance + (r_i + r_j); only a hydrogen-hydrogen
// pair is never tested. Candidates come from a uniform grid, so the work stays
// linear for spread-out atoms; atoms with a non-finite coordinate never bond,
// and more than 8 bonds per atom (atoms packed 0.4 apart) give no bonds at all,
// as do more than 2^25 + 256 per atom candidate pairs (atoms piled on one spot).
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "bond.hpp"
#include "element.hpp"
#include "entity/molecule/atom.hpp"

namespace tavik::analysis::bonds {

struct InferredBond {
    std::uint32_t i = 0;
    std::uint32_t j = 0;  // always i < j
    BondOrder order = BondOrder::Single;
    friend bool operator==(InferredBond, InferredBond) = default;
};

// Covalent radius in Angstrom; 0.77 for an unrecognised element.
float covalent_radius(Element e);

// Reads only positions and elements; the result is ordered by i, then j.
std::vector<InferredBond> infer_bonds(std::span<const Atom> atoms, float tolerance);

}  // namespace tavik::analysis::bonds
