// PDB text: the bundle check, the reader at Heavy (the callers' default), and
// for what it accepts the legacy-limit check and the writer. A document the
// check lets through must read back, unless nothing in it was written (all
// residues dropped).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "adapters/pdb/parse.hpp"
#include "adapters/pdb/refuse.hpp"
#include "adapters/pdb/write.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavik;
    namespace pdb = adapters::pdb;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)pdb::refuse::check_beem_bundle(text, text.substr(0, size < 40 ? size : 40));
    auto read = pdb::parse::parse_pdb_to_entities(text, Completion::Heavy);
    if (!read) return 0;
    std::vector<pdb::write::EntityHandle> handles;
    for (auto& e : *read) handles.push_back(std::make_shared<const MoleculeEntity>(std::move(e)));
    if (!pdb::refuse::validate_writable(handles)) return 0;
    std::string out = pdb::write::write_pdb_document(handles);
    auto again = pdb::parse::parse_pdb_to_entities(out, Completion::Raw);
    if (!again && out != "END\n") std::abort();
    return 0;
}
