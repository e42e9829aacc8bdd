// The Variant class: static constructors only, one per tag kind. The name of
// a custom protonation or an "other" tag is any str, copied unchanged (empty
// and white space included, no check against the histidine forms).
#include "python/binding/class_builder.hpp"
#include "python/variant.hpp"

namespace tavik::python {

namespace {

using chemistry::CTerminus;
using chemistry::CustomProtonation;
using chemistry::Disulfide;
using chemistry::HisDelta;
using chemistry::HisDoubly;
using chemistry::HisEpsilon;
using chemistry::NTerminus;
using chemistry::OtherVariant;
using chemistry::Protonation;

// Shared by protonation_custom and other, so both take their text under the same parameter name.
constexpr Param kNameParam[] = {arg("name")};

// Shared maker for the tags without a payload: S picks the signature and Tag the type to
// default-construct. Both are template arguments, so each pair becomes a plain function with
// nothing captured.
template <const Signature& S, class Tag>
Ref make_plain(PyObject*, const FastCall& call) {
    bind<0>(S, call);
    return variant_object(Tag{});
}

// Like make_plain, but State is wrapped in Protonation, so the tag stored is a protonation holding
// a state, not the bare state.
template <const Signature& S, class State>
Ref make_protonation(PyObject*, const FastCall& call) {
    bind<0>(S, call);
    return variant_object(Protonation{State{}});
}

// The makers take these signatures by reference as template arguments, which needs static storage,
// so they stay at namespace scope. The count in bind<N> matches the list here: 0 for {}, 1 for
// kNameParam.
constexpr Signature kNTerminus{"Variant", "n_terminus", {}};
constexpr Signature kCTerminus{"Variant", "c_terminus", {}};
constexpr Signature kDisulfide{"Variant", "disulfide", {}};
constexpr Signature kHisDelta{"Variant", "protonation_his_delta", {}};
constexpr Signature kHisEpsilon{"Variant", "protonation_his_epsilon", {}};
constexpr Signature kHisDoubly{"Variant", "protonation_his_doubly", {}};
constexpr Signature kCustom{"Variant", "protonation_custom", kNameParam};
constexpr Signature kOther{"Variant", "other", kNameParam};

Ref make_custom(PyObject*, const FastCall& call) {
    auto a = bind<1>(kCustom, call);
    return variant_object(Protonation{CustomProtonation{a.get(0, to_text)}});
}

Ref make_other(PyObject*, const FastCall& call) {
    auto a = bind<1>(kOther, call);
    return variant_object(OtherVariant{a.get(0, to_text)});
}

PyTypeObject* make_type() {
    ClassSpec spec = ClassSpec::of<PyVariant>(
        "A residue variant tag, made by the static constructors. Compared and hashed by identity; "
        "its tag takes effect when an edit list holding it is applied or encoded.");
    // The plain and histidine rows name their signature twice, for the registration and inside the
    // maker. Keep the two equal, or a call would be bound against another method's signature.
    spec.static_method(kNTerminus, method_entry<make_plain<kNTerminus, NTerminus>>, "The N-terminus tag.")
        .static_method(kCTerminus, method_entry<make_plain<kCTerminus, CTerminus>>, "The C-terminus tag.")
        .static_method(kDisulfide, method_entry<make_plain<kDisulfide, Disulfide>>, "The disulfide tag.")
        .static_method(kHisDelta, method_entry<make_protonation<kHisDelta, HisDelta>>,
                       "Delta-protonated histidine.")
        .static_method(kHisEpsilon, method_entry<make_protonation<kHisEpsilon, HisEpsilon>>,
                       "Epsilon-protonated histidine.")
        .static_method(kHisDoubly, method_entry<make_protonation<kHisDoubly, HisDoubly>>,
                       "Doubly protonated histidine.")
        .static_method(kCustom, method_entry<make_custom>, "A protonation state with a custom name (any str).")
        .static_method(kOther, method_entry<make_other>, "A free-text tag (any str).");
    return spec.create();
}

}  // namespace

PyTypeObject* PyClass<PyVariant>::type() {
    // One slot shared by all calls and starting null; type_once gets it together with make_type,
    // which is passed on and not called here.
    static PyTypeObject* cache = nullptr;
    return type_once(cache, make_type);
}

}  // namespace tavik::python
