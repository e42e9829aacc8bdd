// Variant tags on the wire: the one-tag encoding shared by both formats,
// and the variants section that closes every snapshot.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "entity/molecule/entity.hpp"
#include "ops/error.hpp"
#include "ops/wire/cursor.hpp"

namespace tavik::ops::wire::variants {

struct ResidueVariants {
    std::int32_t label_seq_id = 0;
    std::vector<VariantTag> tags;
};

void write_variant(const VariantTag& tag, Bytes& out);
void serialize_variants_section(std::span<const std::shared_ptr<const MoleculeEntity>> entities, Bytes& out);
void serialize_variants_section(std::span<const MoleculeEntity> entities, Bytes& out);

std::expected<VariantTag, AdapterError> read_variant(Cursor& in);
std::expected<std::string, AdapterError> read_string(Cursor& in);
std::expected<std::vector<std::vector<ResidueVariants>>, AdapterError> deserialize_variants_section(
    Cursor& in, std::size_t entity_count);
// One entity's block of the section: its record count and records.
std::expected<std::vector<ResidueVariants>, AdapterError> read_entity_variants(Cursor& in);
// Replaces the tags of the first residue with each record's number.
void apply_variants(MoleculeEntity& entity, std::vector<ResidueVariants> records);

}  // namespace tavik::ops::wire::variants
