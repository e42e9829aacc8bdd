// Module execution: the registration table (registry.cpp).
#pragma once
#include "python/binding/capi.hpp"

namespace tavik::python {
// Adds every registered name to `module` in table order (each first appended
// to __all__, then set as an attribute). Raises at the first failure, leaving
// the names added so far.
void register_all(PyObject* module);
}
