// One residue's table bonds, gathered in a fixed buffer and appended to the
// entity's list at once: one append per residue instead of one per bond.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "bond.hpp"
#include "entity/molecule/id.hpp"
#include "util/fault.hpp"

namespace tavik::entity::molecule {

class ResidueBonds {
public:
    // More than any residue's tables give (26 for a nucleotide, 15 for an amino acid).
    static constexpr std::size_t kCapacity = 32;

    void add(EntityId id, std::uint32_t a, std::uint32_t b, std::uint8_t order) {
        TAVIK_REQUIRE(size_ < kCapacity, "residue bonds: more than the tables give");
        bonds_[size_++] = CovalentBond{{id, a}, {id, b}, order};
    }
    void append_to(std::vector<CovalentBond>& out) {
        out.insert(out.end(), bonds_.begin(), bonds_.begin() + std::ptrdiff_t(size_));
        size_ = 0;
    }

private:
    std::array<CovalentBond, kCapacity> bonds_{};
    std::size_t size_ = 0;
};

}  // namespace tavik::entity::molecule
