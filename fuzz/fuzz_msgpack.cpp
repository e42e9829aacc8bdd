// MessagePack reader: the whole input as one value, read into a tree and
// skipped (both must agree on where a well-formed value ends), the header
// readers, and the column decoders on every map of the tree, so encodings
// get exercised outside the three categories the BinaryCIF reader keeps.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "adapters/bcif/codec.hpp"

namespace {
using namespace tavik::adapters::bcif::codec;

volatile std::size_t sink = 0;

void decode_maps(const MsgVal& v, DecodeBudget& budget) {
    if (const auto* m = v.as_map()) {
        auto col = decode_column(v, ColumnContext{"fuzz", budget});
        sink = sink + (col ? std::size_t(col->kind()) : col.error().display().size());
        for (const auto& p : *m) decode_maps(p.value, budget);
    } else if (const auto* a = v.as_array()) {
        for (const auto& e : *a) decode_maps(e, budget);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Reader read(bytes);
    auto value = read_value(read);
    Reader skip(bytes);
    auto skipped = skip_value(skip);
    if (value) {
        // Skipping checks less than reading, never more.
        if (!skipped || skip.pos != read.pos) std::abort();
        DecodeBudget budget;
        decode_maps(*value, budget);
    } else {
        sink = sink + value.error().display().size();
    }
    Reader headers(bytes);
    if (auto n = read_map_len(headers)) sink = sink + *n;
    Reader arrays(bytes);
    if (auto n = read_array_len(arrays)) sink = sink + *n;
    Reader strings(bytes);
    if (auto s = read_str(strings)) sink = sink + s->size();
    return 0;
}
