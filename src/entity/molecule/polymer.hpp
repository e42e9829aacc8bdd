// A polymer residue: a half-open range into its entity's atom columns.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "chemistry/atom_name.hpp"
#include "chemistry/variant.hpp"

namespace tavik::entity::molecule {

// Start 5 and end 9 cover the four atoms 5 to 8. Keep start <= end, as size() subtracts unsigned
// values and would wrap.
struct AtomRange {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(AtomRange, AtomRange) = default;
    std::uint32_t size() const { return end - start; }
};

struct Residue {
    ResName name;
    std::int32_t label_seq = 0;
    std::optional<std::int32_t> auth_seq;
    std::optional<std::uint8_t> ins_code;
    std::optional<ResName> auth_comp;
    // The builders rewrite this when they reorder atoms. Bond code counts from start: a built
    // protein residue has its C at start + 2.
    AtomRange atom_range;
    std::vector<VariantTag> variants;
    friend bool operator==(const Residue&, const Residue&) = default;
};

}  // namespace tavik::entity::molecule

namespace tavik {
using entity::molecule::Residue;
using entity::molecule::AtomRange;
}
