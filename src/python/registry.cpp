// The registration table: each row appends its name to __all__, then sets
// the attribute. Rows arrive as their classes and functions exist.
#include "python/module.hpp"

namespace tavik::python {

int register_all(PyObject* module) {
    PyObject* all = PyList_New(0);
    if (!all) return -1;
    int rc = PyModule_AddObjectRef(module, "__all__", all);
    Py_DECREF(all);
    return rc;
}

}  // namespace tavik::python
