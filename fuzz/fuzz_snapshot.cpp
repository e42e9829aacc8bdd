// Snapshot decoder, then everything a caller runs on the decoded assembly.
#include <cstdint>

#include "exercise.hpp"
#include "ops/wire/deserialize.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto a = tavik::ops::wire::deserialize::deserialize_assembly({data, size});
    if (!a) {
        tavik::fuzz::sink = tavik::fuzz::sink + a.error().display().size();
        return 0;
    }
    tavik::fuzz::exercise(*a);
    return 0;
}
