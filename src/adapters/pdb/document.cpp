/*
 * Joins check and work by early return: a failed check's error goes straight back to the caller,
 * and otherwise the result of the parser or writer, its own errors included, is returned as it is.
 */
#include "adapters/pdb/document.hpp"

#include "adapters/pdb/parse.hpp"
#include "adapters/pdb/refuse.hpp"
#include "util/expected.hpp"

namespace tavik::adapters::pdb {

std::expected<std::vector<MoleculeEntity>, AdapterError> read_pdb(std::string_view text, Completion completion,
                                                                  std::optional<std::string_view> path) {
    TAVIK_TRY_VOID(refuse::check_beem_bundle(text, path));
    return parse::parse_pdb_to_entities(text, completion);
}

std::expected<std::string, AdapterError> write_pdb(std::span<const write::EntityHandle> entities) {
    TAVIK_TRY_VOID(refuse::validate_writable(entities));
    return write::write_pdb_document(entities);
}

}  // namespace tavik::adapters::pdb
