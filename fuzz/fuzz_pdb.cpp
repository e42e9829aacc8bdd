// PDB text: the reader at Heavy (the callers' default), with its bundle check,
// and for what it accepts the writer, with its legacy-limit check. A document
// the check lets through must read back, unless nothing in it was written (all
// residues dropped).
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "adapters/pdb/document.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavik;
    namespace pdb = adapters::pdb;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto read = pdb::read_pdb(text, Completion::Heavy, text.substr(0, size < 40 ? size : 40));
    if (!read) return 0;
    std::vector<pdb::write::EntityHandle> handles;
    for (auto& e : *read) handles.push_back(std::make_shared<const MoleculeEntity>(std::move(e)));
    auto out = pdb::write_pdb(handles);
    if (!out) return 0;
    auto again = pdb::read_pdb(*out, Completion::Raw);
    if (!again && *out != "END\n") std::abort();
    return 0;
}
