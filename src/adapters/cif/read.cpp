/*
 * Chooses between two mmCIF readers and returns the first definite outcome.
 */
#include "adapters/cif/read.hpp"

#include "adapters/cif/dom_build.hpp"
#include "adapters/cif/scan.hpp"

namespace tavik::adapters::cif::read {

std::expected<std::vector<MoleculeEntity>, AdapterError> read_mmcif(std::string_view text, Completion completion) {
    scan::ScanOutcome fast = scan::parse_mmcif_scan(text, completion);
    if (auto* entities = fast.entities()) return std::move(*entities);
    // An error is final too: a second data block found by the scan fails here without another
    // parse.
    if (const auto* error = fast.error()) return std::unexpected(*error);
    return dom_build::parse_mmcif_dom_to_entities(text, completion);
}

}  // namespace tavik::adapters::cif::read
