// The PDB entries callers use. Each runs its refusal first, so no caller can
// forget one: the reader refuses a split bundle before any atom is read, the
// writer a document beyond the legacy columns before anything is written.
#pragma once
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/pdb/write.hpp"
#include "chemistry/completion.hpp"
#include "entity/molecule/entity.hpp"
#include "ops/error.hpp"

namespace tavik::adapters::pdb {

// refuse::check_beem_bundle, then parse::parse_pdb_to_entities. `path` is the
// file name the text came from, when the caller knows one.
std::expected<std::vector<MoleculeEntity>, AdapterError> read_pdb(std::string_view text, Completion completion,
                                                                  std::optional<std::string_view> path = std::nullopt);

// refuse::validate_writable, then write::write_pdb_document.
std::expected<std::string, AdapterError> write_pdb(std::span<const write::EntityHandle> entities);

}  // namespace tavik::adapters::pdb
