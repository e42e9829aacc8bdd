// Module initialisation: the definition with its single exec slot. The exec
// function registers every name in order; the first failure fails the import.
#include "python/capi.hpp"
#include "python/module.hpp"

namespace tavik::python {
namespace {

int exec_module(PyObject* module) { return register_all(module); }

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
