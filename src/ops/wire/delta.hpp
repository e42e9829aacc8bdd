// The delta message: "DELTA" padded to eight bytes, version, tagged edits.
// Topology edits never travel; the writer refuses them.
#pragma once
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "ops/edit/edit.hpp"
#include "ops/error.hpp"
#include "ops/wire/cursor.hpp"

namespace tavik::ops::wire::delta {

struct DeltaSerializeError {
    enum class Kind : std::uint8_t { Topology, ResidueIndexTooWide };
    Kind kind = Kind::Topology;
    std::uint64_t index = 0;          // position of the edit in the list
    std::uint64_t residue_index = 0;  // ResidueIndexTooWide only
    std::string display() const;
};

std::expected<Bytes, DeltaSerializeError> serialize_edits(std::span<const edit::AssemblyEdit> edits);
std::expected<std::vector<edit::AssemblyEdit>, AdapterError> deserialize_edits(std::span<const std::uint8_t> bytes);

std::expected<std::vector<Vec3>, AdapterError> read_coord_list(Cursor& in);
std::expected<std::vector<VariantTag>, AdapterError> read_variant_list(Cursor& in);

}  // namespace tavik::ops::wire::delta
