// mmCIF text: the fast reader, the document reader behind it when it
// declines, and for what they accept the writer and a second read. Written
// text must read back unless every row it holds is one a reader drops.
// Build: clang++ -std=c++23 -O1 -g -fsanitize=fuzzer,address,undefined -Isrc fuzz/fuzz_cif.cpp src/**/*.cpp (minus src/python)
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "adapters/cif/parse.hpp"
#include "adapters/cif/read.hpp"
#include "adapters/cif/write.hpp"
#include "assembly.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavik;
    namespace cif = adapters::cif;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)cif::parse::parse(text);
    auto read = cif::read::read_mmcif(text, Completion::Raw);
    if (!read) return 0;
    const std::string out = cif::write::assembly_to_mmcif(Assembly(std::move(*read)));
    auto again = cif::read::read_mmcif(out, Completion::Raw);
    if (!again && again.error().message != "No atoms found in CIF") std::abort();
    return 0;
}
