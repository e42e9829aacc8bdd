// mmCIF document reader: the whole text becomes a CIF document; its single
// data block must hold an _atom_site loop, whose rows go to the entity
// builder with hints from _entity and _entity_poly wherever they stand in
// the block. Bare "." and "?" are null values, quoted ones are text. It never
// declines: every failure is an error.
#pragma once
#include <expected>
#include <string_view>
#include <vector>

#include "chemistry/completion.hpp"
#include "entity/molecule/builder/builder.hpp"
#include "entity/molecule/entity.hpp"
#include "ops/error.hpp"

namespace tavik::adapters::cif::dom_build {

std::expected<std::vector<MoleculeEntity>, AdapterError> parse_mmcif_dom_to_entities(std::string_view text,
                                                                                      Completion completion);

std::vector<MoleculeEntity> finish(entity::molecule::builder::EntityBuilder&& builder);

}  // namespace tavik::adapters::cif::dom_build
