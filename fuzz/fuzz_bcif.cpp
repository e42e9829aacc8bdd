// libFuzzer target for the BinaryCIF reader: any bytes, plain or gzip.
//   clang++ -std=c++23 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc fuzz/fuzz_bcif.cpp \
//       $(ls src/**/*.cpp | grep -v src/python) -lz -o build/fuzz_bcif
#include <cstddef>
#include <cstdint>
#include <span>

#include "adapters/bcif/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto r = tavik::adapters::bcif::decode::decode_to_entities(std::span(data, size), tavik::Completion::Raw);
    (void)r;
    return 0;
}
