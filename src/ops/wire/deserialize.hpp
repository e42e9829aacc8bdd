// The assembly snapshot reader: versions 1 and 2, checks in a fixed order,
// entities rebuilt through the flat table at completion Raw. Counts from the
// message never reserve more than the remaining bytes can hold.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <tuple>

#include "assembly.hpp"
#include "ops/error.hpp"

namespace tavik::ops::wire::deserialize {

std::expected<Assembly, AdapterError> deserialize_assembly(std::span<const std::uint8_t> bytes);
std::tuple<Atom, ResName, std::int32_t> read_atom_row(const std::uint8_t* row, bool extended);

}  // namespace tavik::ops::wire::deserialize
