// Delta decoder, then the edits applied to a fixed assembly (whose handles
// stay shared with the fixture, so every edit copies first) and the analyses
// on the result. A decoded list must always be writable again.
#include <cstdint>
#include <cstdlib>

#include "exercise.hpp"
#include "fixture.hpp"
#include "ops/edit/edit.hpp"
#include "ops/wire/delta.hpp"

namespace {
const tavik::Assembly& fixture() {
    static const tavik::Assembly a = [] {
        auto f = tavik::fuzz::fixture_assembly();
        (void)tavik::analysis::recompute_ss(f);
        return f;
    }();
    return a;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavik;
    auto edits = ops::wire::delta::deserialize_edits({data, size});
    if (!edits) {
        fuzz::sink = fuzz::sink + edits.error().display().size();
        return 0;
    }
    if (!ops::wire::delta::serialize_edits(*edits)) std::abort();
    Assembly a = fixture();
    auto applied = ops::edit::apply_edits(a, *edits);
    if (!applied) fuzz::sink = fuzz::sink + applied.error().display().size();
    fuzz::exercise(a);
    return 0;
}
