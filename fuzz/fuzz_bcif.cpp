// BinaryCIF reader as the callers run it (completion Heavy), on the raw
// bytes: input beginning 1F 8B goes through the gzip decoder as it is.
// Accepted input is written as a snapshot like bcif_to_assembly_bytes does.
#include <cstdint>

#include "adapters/bcif/decode.hpp"
#include "ops/wire/serialize.hpp"

namespace {
volatile std::size_t sink = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavik;
    auto entities = adapters::bcif::decode::decode_to_entities(std::span<const std::uint8_t>(data, size),
                                                               Completion::Heavy);
    if (!entities) {
        sink = sink + entities.error().display().size();
        return 0;
    }
    sink = sink + ops::wire::serialize::serialize_entities(*entities).size();
    return 0;
}
