// Module initialisation: PyInit_tavik only hands out the definition (empty
// docstring, no state, no method table, one exec slot). The exec slot
// registers every name in order; the first failure fails the import.
#include "python/binding/errors.hpp"
#include "python/module.hpp"

namespace tavik::python {
namespace {

int exec_module(PyObject* module) {
    return entry([&] { register_all(module); });
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_module)},
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "tavik",
    "",
    0,
    nullptr,
    kSlots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace tavik::python

extern "C" __attribute__((visibility("default"))) PyObject* PyInit_tavik(void) {
    return PyModuleDef_Init(&tavik::python::kModule);
}
