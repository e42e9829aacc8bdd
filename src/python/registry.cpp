// The registration table, in the module's fixed order. A row is the name
// Python sees and a maker returning the object: class_object<T> for a class,
// function_row<Spec> for a module function. Rows not yet built are listed as
// comments at their place; a new row goes exactly there.
#include "python/classes.hpp"
#include "python/module.hpp"

namespace tavik::python {

namespace {

struct Row {
    const char* attribute;
    Ref (*make)(PyObject* module);
};

template <class T>
Ref class_row(PyObject*) {
    return class_object<T>();
}

// For module functions: `{"rmsd", function_row<kRmsdSpec>}` with a
// `const FunctionSpec kRmsdSpec` declared in the function's header.
template <const FunctionSpec& S>
Ref function_row(PyObject* module) {
    return function_object(module, S);
}

const Row kRows[] = {
    // 1 pdb_to_assembly_bytes

    // 2 mmcif_to_assembly_bytes

    // 3 bcif_to_assembly_bytes

    // 4 assembly_bytes_to_pdb

    // 5 deserialize_assembly_bytes

    // 6 PyAtomTable

    // 7 rmsd

    // 8 gaussian_field

    {"Completion", class_row<PyCompletion>},  // 9

    // 10 Assembly

    // 11 Entity

    // 12 Residue

    // 13 EditList

    {"Variant", class_row<PyVariant>},  // 14

    {"AtomRow", class_row<PyAtomRow>},  // 15

    // 16 SetEntityCoordsView

    // 17 SetResidueCoordsView

    // 18 MutateResidueView

    // 19 SetVariantsView
};

}  // namespace

void register_all(PyObject* module) {
    for (const Row& row : kRows) {
        Ref value = row.make(module);
        add_to_module(module, row.attribute, value.get());
    }
}

}  // namespace tavik::python
