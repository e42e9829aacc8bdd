// The AtomRow class as the binding layer knows it, and the conversions edit
// lists use. The value stays in atom_row.hpp, free of Python.h, so its
// conversions to and from Atom are tested without an interpreter.
#pragma once
#include <string_view>

#include "python/atom_row.hpp"
#include "python/binding/instance.hpp"

namespace tavik::python {

template <>
struct PyClass<PyAtomRow> {
    static constexpr std::string_view name = "AtomRow";
    static PyTypeObject* type();
};

// Converter for an AtomRow item: a copy of the row (turn it into an Atom
// with into_atom()); and a new row object for an Atom read back.
inline PyAtomRow to_atom_row(PyObject* obj) { return copy_of<PyAtomRow>(obj); }
inline Ref atom_row_object(const Atom& atom) { return wrap(PyAtomRow::from_atom(atom)); }

}  // namespace tavik::python
