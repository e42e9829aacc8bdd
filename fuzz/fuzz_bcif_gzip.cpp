// BinaryCIF behind gzip: the input is compressed here into a valid gzip
// stream and read, so mutations reach the document through the inflater;
// the result must equal reading the plain input (same snapshot bytes, or
// the same error text).
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapters/bcif/decode.hpp"
#include "ops/wire/serialize.hpp"

namespace {
using namespace tavik;

std::vector<std::uint8_t> gzip(const std::uint8_t* data, std::size_t size) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::vector<std::uint8_t> out(deflateBound(&z, uLong(size)) + 32);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string outcome(std::span<const std::uint8_t> bytes) {
    auto entities = adapters::bcif::decode::decode_to_entities(bytes, Completion::Heavy);
    if (!entities) return "error: " + entities.error().display();
    auto b = ops::wire::serialize::serialize_entities(*entities);
    return std::string(b.begin(), b.end());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto packed = gzip(data, size);
    const std::string via_gzip = outcome(packed);
    if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) return 0;  // plain read would inflate it
    if (via_gzip != outcome({data, size})) {
        std::fprintf(stderr, "gzip and plain reads of the same document differ\n");
        std::abort();
    }
    return 0;
}
