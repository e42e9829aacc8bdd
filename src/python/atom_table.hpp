// PyAtomTable ("tavik.PyAtomTable"): one flat atom table held by value, never
// changed after construction. Plain C++ value; the class, its NumPy column
// exchange and its caller-column checks are in atom_table.cpp.
#pragma once
#include "adapters/table.hpp"

namespace tavik::python {

struct PyAtomTable {
    adapters::AtomTable table;
};

}  // namespace tavik::python
