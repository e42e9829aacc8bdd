// mmCIF text as the callers read it (completion Heavy): the fast reader, and
// the document reader on the same text when the fast one declines. Accepted
// input is written as a snapshot like mmcif_to_assembly_bytes does.
#include <cstdint>
#include <string_view>

#include "adapters/cif/read.hpp"
#include "ops/wire/serialize.hpp"

namespace {
volatile std::size_t sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavik;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto entities = adapters::cif::read::read_mmcif(text, Completion::Heavy);
    if (!entities) {
        sink = sink + entities.error().display().size();
        return 0;
    }
    sink = sink + ops::wire::serialize::serialize_entities(*entities).size();
    return 0;
}
