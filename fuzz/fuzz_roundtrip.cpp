// Re-encoding is a fixed point after one trip: with y = encode(decode(x)),
// encode(decode(y)) must equal y byte for byte, for snapshots and deltas.
// A difference aborts with the first differing offset.
//
// One difference is the format's own and is let through: when the reader
// drops a residue (incomplete backbone) between two residues with the same
// number, their rows become neighbours in y, and the next read, splitting
// only where the number changes, merges them into one residue.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ops/wire/delta.hpp"
#include "ops/wire/deserialize.hpp"
#include "ops/wire/serialize.hpp"

namespace {
using tavik::ops::wire::Bytes;

void require_same(const Bytes& y, const Bytes& y2, const char* what) {
    if (y == y2) return;
    std::size_t k = 0;
    while (k < y.size() && k < y2.size() && y[k] == y2[k]) ++k;
    std::fprintf(stderr, "%s round trip is not a fixed point: %zu vs %zu bytes, first difference at offset %zu\n",
                 what, y.size(), y2.size(), k);
    std::abort();
}

// Two neighbouring residues of one polymer with the same number.
bool has_merging_neighbours(const tavik::Assembly& a) {
    for (const auto& h : a.entities())
        if (const auto* rs = h->residues())
            for (std::size_t k = 1; k < rs->size(); ++k)
                if ((*rs)[k].label_seq == (*rs)[k - 1].label_seq) return true;
    return false;
}

void snapshot(const std::uint8_t* data, std::size_t size) {
    using namespace tavik::ops::wire;
    auto a = deserialize::deserialize_assembly({data, size});
    if (!a) return;
    const Bytes y = serialize::serialize_assembly(*a);
    auto b = deserialize::deserialize_assembly(y);
    if (!b) {
        std::fprintf(stderr, "re-encoded snapshot does not decode: %s\n", b.error().display().c_str());
        std::abort();
    }
    if (has_merging_neighbours(*a)) return;
    require_same(y, serialize::serialize_assembly(*b), "snapshot");
}

void delta(const std::uint8_t* data, std::size_t size) {
    using namespace tavik::ops::wire;
    auto e = delta::deserialize_edits({data, size});
    if (!e) return;
    auto y = delta::serialize_edits(*e);
    if (!y) std::abort();
    auto f = delta::deserialize_edits(*y);
    if (!f) {
        std::fprintf(stderr, "re-encoded delta does not decode: %s\n", f.error().display().c_str());
        std::abort();
    }
    auto y2 = delta::serialize_edits(*f);
    if (!y2) std::abort();
    require_same(*y, *y2, "delta");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size >= 5 && std::memcmp(data, "DELTA", 5) == 0) delta(data, size);
    else snapshot(data, size);
    return 0;
}
