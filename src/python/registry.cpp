// The registration table, in the module's fixed order. A row is the name
// Python sees and a maker returning the object: class_object<T> for a class,
// function_row<Spec> for a module function. The order is the module's
// attribute order and its __all__.
#include "python/assembly_class.hpp"
#include "python/atom_row_class.hpp"
#include "python/atom_table.hpp"
#include "python/binding/class_builder.hpp"
#include "python/completion.hpp"
#include "python/edit_list.hpp"
#include "python/entity.hpp"
#include "python/format_functions.hpp"
#include "python/module.hpp"
#include "python/numeric_functions.hpp"
#include "python/variant.hpp"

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
    {"pdb_to_assembly_bytes", function_row<kPdbToAssemblyBytes>},  // 1

    {"mmcif_to_assembly_bytes", function_row<kMmcifToAssemblyBytes>},  // 2

    {"bcif_to_assembly_bytes", function_row<kBcifToAssemblyBytes>},  // 3

    {"assembly_bytes_to_pdb", function_row<kAssemblyBytesToPdb>},  // 4

    {"deserialize_assembly_bytes", function_row<kDeserializeAssemblyBytes>},  // 5

    {"PyAtomTable", class_row<PyAtomTable>},  // 6

    {"rmsd", function_row<kRmsdSpec>},  // 7

    {"gaussian_field", function_row<kGaussianFieldSpec>},  // 8

    {"Completion", class_row<PyCompletion>},  // 9

    {"Assembly", class_row<PyAssembly>},  // 10

    {"Entity", class_row<PyEntity>},  // 11

    {"Residue", class_row<PyResidue>},  // 12

    {"EditList", class_row<PyEditList>},  // 13

    {"Variant", class_row<PyVariant>},  // 14

    {"AtomRow", class_row<PyAtomRow>},  // 15

    {"SetEntityCoordsView", class_row<PySetEntityCoordsView>},  // 16

    {"SetResidueCoordsView", class_row<PySetResidueCoordsView>},  // 17

    {"MutateResidueView", class_row<PyMutateResidueView>},  // 18

    {"SetVariantsView", class_row<PySetVariantsView>},  // 19
};

}  // namespace

void register_all(PyObject* module) {
    for (const Row& row : kRows) {
        Ref value = row.make(module);
        add_to_module(module, row.attribute, value.get());
    }
}

}  // namespace tavik::python
