// PyEditList ("tavik.EditList"), an ordered list of typed assembly edits owned
// by value, and the four read-only edit views, each holding a copy of one
// edit so it keeps showing the edit as it was when read. The classes are
// built in edit_list.cpp and edit_views.cpp.
#pragma once
#include <string_view>
#include <vector>

#include "ops/edit/edit.hpp"
#include "python/binding/instance.hpp"

namespace tavik::python {

// Only the four per-entity and per-residue kinds ever enter: nothing on the
// Python side builds a topology edit and the delta reader refuses them.
struct PyEditList {
    std::vector<ops::edit::AssemblyEdit> edits;
};

struct PySetEntityCoordsView {
    ops::edit::SetEntityCoords edit;
};
struct PySetResidueCoordsView {
    ops::edit::SetResidueCoords edit;
};
struct PyMutateResidueView {
    ops::edit::MutateResidue edit;
};
struct PySetVariantsView {
    ops::edit::SetVariants edit;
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

}  // namespace tavik::python
