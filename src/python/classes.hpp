// The classes of the module as the binding layer knows them: one PyClass
// specialisation per class (its Python name and process-wide type object),
// and the conversions other classes use to take or hand out their values.
// A new class adds its specialisation here; its type() lives in its own file.
#pragma once
#include <string_view>

#include "python/assembly_class.hpp"
#include "python/atom_row.hpp"
#include "python/atom_table.hpp"
#include "python/completion.hpp"
#include "python/edit_list.hpp"
#include "python/entity.hpp"
#include "python/types.hpp"
#include "python/variant.hpp"

namespace tavik::python {

template <>
struct PyClass<PyAtomTable> {
    static constexpr std::string_view name = "PyAtomTable";
    static PyTypeObject* type();
};
template <>
struct PyClass<PyCompletion> {
    static constexpr std::string_view name = "Completion";
    static PyTypeObject* type();
};
template <>
struct PyClass<PyAssembly> {
    static constexpr std::string_view name = "Assembly";
    static PyTypeObject* type();
};
template <>
struct PyClass<PyEntity> {
    static constexpr std::string_view name = "Entity";
    static PyTypeObject* type();
};
template <>
struct PyClass<PyResidue> {
    static constexpr std::string_view name = "Residue";
    static PyTypeObject* type();
};
template <>
struct PyClass<PyVariant> {
    static constexpr std::string_view name = "Variant";
    static PyTypeObject* type();
};
template <>
struct PyClass<PyAtomRow> {
    static constexpr std::string_view name = "AtomRow";
    static PyTypeObject* type();
};

template <>
struct PyClass<PyEditList> {
    static constexpr std::string_view name = "EditList";
    static PyTypeObject* type();
};
template <>
struct PyClass<PySetEntityCoordsView> {
    static constexpr std::string_view name = "SetEntityCoordsView";
    static PyTypeObject* type();
};
template <>
struct PyClass<PySetResidueCoordsView> {
    static constexpr std::string_view name = "SetResidueCoordsView";
    static PyTypeObject* type();
};
template <>
struct PyClass<PyMutateResidueView> {
    static constexpr std::string_view name = "MutateResidueView";
    static PyTypeObject* type();
};
template <>
struct PyClass<PySetVariantsView> {
    static constexpr std::string_view name = "SetVariantsView";
    static PyTypeObject* type();
};

// Completion: the cached member for a level (a new reference to it).
Ref completion_object(Completion level);
// Converter for `completion`/`level` arguments: a Completion member only
// (ints, although they compare equal, and None are TypeErrors).
inline Completion to_completion(PyObject* obj) { return copy_of<PyCompletion>(obj).level; }

// Entity and Residue handles sharing `entity` (no atoms copied). The residue
// index must be below the residue count (an internal fault otherwise).
Ref entity_object(EntityShare entity);
Ref residue_object(EntityShare entity, std::size_t index);

// Converter for a Variant item: the tag, copied out under a shared borrow.
inline VariantTag to_variant_tag(PyObject* obj) { return copy_of<PyVariant>(obj).tag; }
inline Ref variant_object(VariantTag tag) { return wrap(PyVariant{std::move(tag)}); }

// Converter for an AtomRow item: a copy of the row (turn it into an Atom
// with into_atom()); and a new row object for an Atom read back.
inline PyAtomRow to_atom_row(PyObject* obj) { return copy_of<PyAtomRow>(obj); }
inline Ref atom_row_object(const Atom& atom) { return wrap(PyAtomRow::from_atom(atom)); }

}  // namespace tavik::python
