// Assembly.apply_edits and Assembly.apply_delta. Both hold the assembly
// exclusively from before their argument converts, so Python code run by the
// conversion cannot touch the same assembly. Edits before a failing one stay
// applied (each counted in the generation); an EditList is only read.
#include "ops/edit/edit.hpp"
#include "ops/wire/delta.hpp"
#include "python/assembly_class.hpp"
#include "python/binding/class_builder.hpp"
#include "python/edit_list.hpp"

namespace tavik::python {

namespace {

constexpr Param kEditsParam[] = {arg("edits")};
constexpr Param kBytesParam[] = {arg("bytes")};
constexpr Signature kApplyEdits{"Assembly", "apply_edits", kEditsParam, true};
constexpr Signature kApplyDelta{"Assembly", "apply_delta", kBytesParam, true};

Ref apply_edits(PyObject* self, const FastCall& call) {
    auto a = bind<1>(kApplyEdits, call);
    ExclusiveAssembly assembly(self);
    Shared<PyEditList> list = a.get(0, shared_arg<PyEditList>);
    if (auto r = ops::edit::apply_edits(assembly->value, list->edits); !r) throw value_err(r.error());
    return py_none();
}

Ref apply_delta(PyObject* self, const FastCall& call) {
    auto a = bind<1>(kApplyDelta, call);
    ExclusiveAssembly assembly(self);
    const BytesArg bytes = a.get(0, to_bytes_arg);
    auto edits = ops::wire::delta::deserialize_edits(bytes.span());
    if (!edits) throw value_err(edits.error());
    if (auto r = ops::edit::apply_edits(assembly->value, *edits); !r) throw value_err(r.error());
    return py_none();
}

}  // namespace

void add_assembly_edit_methods(ClassSpec& spec) {
    spec.method(kApplyEdits, method_entry<apply_edits>,
                "Apply the edits of an EditList in order (the list is not consumed). On the first failing edit "
                "raise ValueError; the edits before it stay applied and count in the generation.")
        .method(kApplyDelta, method_entry<apply_delta>,
                "Decode delta bytes and apply their edits in order, as apply_edits does; bytes that do not "
                "decode raise ValueError and change nothing.");
}

}  // namespace tavik::python
