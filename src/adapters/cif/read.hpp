// mmCIF input as both callers take it: the fast reader first, the document
// reader on the same text only when the fast one declines.
#pragma once
#include <expected>
#include <string_view>
#include <vector>

#include "chemistry/completion.hpp"
#include "entity/molecule/entity.hpp"
#include "ops/error.hpp"

namespace tavik::adapters::cif::read {

std::expected<std::vector<MoleculeEntity>, AdapterError> read_mmcif(std::string_view text, Completion completion);

}  // namespace tavik::adapters::cif::read
