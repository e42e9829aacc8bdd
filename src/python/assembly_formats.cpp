// The mmCIF and BinaryCIF members of Assembly: the two text readers behind
// one call (the document reader only when the fast one declines), the
// BinaryCIF reader, and the mmCIF writer.
#include "adapters/bcif/decode.hpp"
#include "adapters/cif/read.hpp"
#include "adapters/cif/write.hpp"
#include "python/assembly_class.hpp"
#include "python/binding/args.hpp"
#include "python/binding/class_builder.hpp"
#include "python/binding/errors.hpp"
#include "python/completion.hpp"

namespace tavik::python {

namespace {

// The positions here are the indices that from_mmcif hands to a.get and a.get_or: text is 0 and
// completion is 1, so reordering the list means changing those calls too.
constexpr Param kTextParams[] = {arg("text"), opt("completion")};
constexpr Signature kFromMmcif{"Assembly", "from_mmcif", kTextParams};
// The trailing true goes with registration through method, where self is used; the two readers
// omit it and are registered as static methods.
constexpr Signature kToMmcif{"Assembly", "to_mmcif", {}, true};
constexpr Param kBytesParams[] = {arg("bytes"), opt("completion")};
constexpr Signature kFromBcif{"Assembly", "from_bcif", kBytesParams};

Ref from_mmcif(PyObject*, const FastCall& call) {
    auto a = bind<2>(kFromMmcif, call);
    const std::string_view text = a.get(0, to_text_view);  // read in place: the reader only looks
    // Converted before the reader runs, so a bad level raises before any of the text is parsed.
    Completion level = a.get_or(1, to_completion, Completion::Heavy);
    auto entities = adapters::cif::read::read_mmcif(text, level);
    if (!entities) throw value_err(entities.error());
    return assembly_object(Assembly(std::move(*entities)));
}

Ref from_bcif(PyObject*, const FastCall& call) {
    auto a = bind<2>(kFromBcif, call);
    // The decoder works on a span taken from this object, so it stays a named local until decoding
    // has returned.
    const BytesArg bytes = a.get(0, to_bytes_arg);
    Completion level = a.get_or(1, to_completion, Completion::Heavy);
    auto entities = adapters::bcif::decode::decode_to_entities(bytes.span(), level);
    if (!entities) throw value_err(entities.error());
    return assembly_object(Assembly(std::move(*entities)));
}

Ref to_mmcif(PyObject* self, const FastCall& call) {
    bind<0>(kToMmcif, call);
    // The shared borrow lasts to the end of the function, so it covers the whole write and the
    // creation of the str.
    SharedAssembly a(self);
    auto text = adapters::cif::write::assembly_to_mmcif(a->value);
    // A failed write becomes a ValueError; no partial text is returned.
    if (!text) throw value_err(text.error());
    return py_str(*text);
}

}  // namespace

void add_assembly_format_methods(ClassSpec& spec) {
    spec.static_method(kFromMmcif, method_entry<from_mmcif>,
                       "Reads the _atom_site loop of mmCIF text (lowest model) at a completion level "
                       "(default Heavy).")
        .static_method(kFromBcif, method_entry<from_bcif>,
                       "Reads BinaryCIF bytes (gzip-compressed or not; lowest model) at a completion level "
                       "(default Heavy).")
        .method(kToMmcif, method_entry<to_mmcif>, "The assembly as one mmCIF data block with an _atom_site loop.");
}

}  // namespace tavik::python
