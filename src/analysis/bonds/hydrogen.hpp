// Backbone amide hydrogens and electrostatic hydrogen-bond energies
// (single precision, terms in a fixed order so results match bit for bit).
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "analysis/packing.hpp"
#include "entity/molecule/protein.hpp"

namespace tavik::analysis::bonds::hydrogen {

struct HBond {
    std::uint64_t donor = 0;
    std::uint64_t acceptor = 0;
    float energy = 0.0f;
};

// The amide hydrogen of every backbone entry, proline included.
std::vector<Vec3> detect_hbonds(std::span<const entity::molecule::ResidueBackbone> backbone);
// Every donor/acceptor pair with energy below -0.5 kcal/mol, ordered by
// donor then acceptor; refused past the fuses of packing.hpp.
std::expected<std::vector<HBond>, PackingError> hbond_list(std::span<const entity::molecule::ResidueBackbone> backbone,
                                                           std::span<const Vec3> hydrogens);

}  // namespace tavik::analysis::bonds::hydrogen
