#pragma once
#include "python/capi.hpp"

namespace tavik::python {
// Adds every registered name to `module` in order (appending each to __all__).
int register_all(PyObject* module);
}
