// Three-state classification from backbone hydrogen bonds: helices from
// runs of 4-, 3- and 5-turns, strands from bridges and ladders.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/bonds/hydrogen.hpp"
#include "analysis/ss_type.hpp"

namespace tavik::analysis::ss::dssp {

struct Bridge {
    enum class Kind : std::uint8_t { Parallel, Antiparallel };
    std::size_t i = 0;
    std::size_t j = 0;
    Kind kind = Kind::Parallel;
};

// `bonds` must be ordered by donor, then acceptor.
std::vector<SSType> classify(std::span<const bonds::hydrogen::HBond> bonds, std::size_t n);

}  // namespace tavik::analysis::ss::dssp
