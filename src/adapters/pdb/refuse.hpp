// The two PDB refusals: split BeEM bundles of the archive (which the reader
// would take for a whole structure) and documents beyond the legacy
// fixed-column limits (which the writer would print misaligned). Both only
// read and report an AdapterError of kind PdbParse that points to mmCIF.
#pragma once
#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "adapters/pdb/write.hpp"
#include "ops/error.hpp"

namespace tavik::adapters::pdb::refuse {

// `path` is the file name the text came from, when the caller knows one.
std::expected<void, AdapterError> check_beem_bundle(std::string_view text,
                                                    std::optional<std::string_view> path = std::nullopt);

AdapterError beem_redirect_error(std::optional<std::string_view> id);

std::expected<void, AdapterError> validate_writable(std::span<const write::EntityHandle> entities);

}  // namespace tavik::adapters::pdb::refuse
