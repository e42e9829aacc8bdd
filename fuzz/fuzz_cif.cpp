// mmCIF text as the callers read it (completion Heavy): the fast reader, and
// the document reader on the same text when the fast one declines; the CIF
// tokenizer and document model on their own. For what the readers accept,
// the snapshot writer, and the mmCIF writer with a second read: written text
// must read back, with atoms whenever it holds a row.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "adapters/cif/parse.hpp"
#include "adapters/cif/read.hpp"
#include "adapters/cif/write.hpp"
#include "assembly.hpp"
#include "exercise.hpp"
#include "ops/wire/serialize.hpp"

namespace {
volatile std::size_t sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavik;
    namespace cif = adapters::cif;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)cif::parse::parse(text);
    auto read = cif::read::read_mmcif(text, Completion::Heavy);
    if (!read) {
        sink = sink + read.error().display().size();
        return 0;
    }
    sink = sink + ops::wire::serialize::serialize_entities(*read).size();
    const Assembly assembly(std::move(*read));
    // Completion can carry a huge coordinate past the float range.
    auto out = cif::write::assembly_to_mmcif(assembly);
    if (!out) return 0;
    auto again = cif::read::read_mmcif(*out, Completion::Raw);
    if (!again && (again.error().message != "No atoms found in CIF" || fuzz::writes_rows(assembly))) std::abort();
    return 0;
}
