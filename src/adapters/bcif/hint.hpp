// Entity-type hints of a BinaryCIF file: the _entity type word and the
// _entity_poly type word of an entity id become one builder hint. Words are
// compared exactly after Unicode white space is trimmed at both ends.
#pragma once
#include <optional>
#include <string_view>

#include "entity/molecule/builder/builder.hpp"

namespace tavik::adapters::bcif::hint {

using entity::molecule::builder::ExpectedEntityType;

// Never fails; an unrecognised word gives Unknown and a debug record.
ExpectedEntityType resolve_hint(std::string_view entity_type, std::optional<std::string_view> polymer_type);

}  // namespace tavik::adapters::bcif::hint
