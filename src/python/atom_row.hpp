// PyAtomRow ("tavik.AtomRow"): one replacement atom as Python builds it, and
// its two conversions to and from the model's Atom (used by edit lists).
// The name is stored byte for byte (never padded or trimmed); the element
// text is kept as given and only parsed by into_atom, where an unknown
// symbol is Element::Unknown. Plain C++ value (atom_row_class.hpp declares
// the class, atom_row.cpp builds it).
#pragma once
#include <string>

#include "entity/molecule/atom.hpp"

namespace tavik::python {

struct PyAtomRow {
    float position_x = 0.0f;  // Angstrom
    float position_y = 0.0f;
    float position_z = 0.0f;
    AtomName name;
    std::string element;  // a symbol text, not validated here

    // Occupancy 1.0, B-factor 0.0, formal charge 0, observed; the element is
    // the symbol with white space trimmed (Element::from_symbol trims).
    Atom into_atom() const {
        Atom a;
        a.position = Vec3(position_x, position_y, position_z);
        a.name = name;
        a.element = Element::from_symbol(element);
        a.occupancy = 1.0f;
        a.b_factor = 0.0f;
        a.formal_charge = 0;
        a.observed = true;
        return a;
    }

    // Position, name and element symbol ("X" for Unknown); nothing else.
    static PyAtomRow from_atom(const Atom& a) {
        return PyAtomRow{a.position.x, a.position.y, a.position.z, a.name, std::string(a.element.symbol())};
    }
};

}  // namespace tavik::python
