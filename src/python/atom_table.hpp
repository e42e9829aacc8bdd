// PyAtomTable ("tavik.PyAtomTable"): one flat atom table held by value, never
// changed after construction. The class, its NumPy column exchange and its
// caller-column checks are built in atom_table.cpp.
#pragma once
#include <string_view>

#include "adapters/table.hpp"
#include "python/binding/instance.hpp"

namespace tavik::python {

struct PyAtomTable {
    adapters::AtomTable table;
};

template <>
struct PyClass<PyAtomTable> {
    static constexpr std::string_view name = "PyAtomTable";
    static PyTypeObject* type();
};

}  // namespace tavik::python
