// Intra-entity covalent bonds: (entity id, entity-local atom index) pairs.
#pragma once
#include <cstdint>

#include "entity/molecule/id.hpp"

namespace tavik {

enum class BondOrder : std::uint8_t { Single = 0, Double = 1 };

struct AtomId {
    EntityId entity = 0;
    std::uint32_t index = 0;
    friend bool operator==(AtomId, AtomId) = default;
};

struct CovalentBond {
    AtomId atom_a;
    AtomId atom_b;
    std::uint8_t order = 0;  // BondOrder byte: 0 single, 1 double
    friend bool operator==(CovalentBond, CovalentBond) = default;
};

}  // namespace tavik
