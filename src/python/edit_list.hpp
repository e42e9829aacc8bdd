// PyEditList ("tavik.EditList"), an ordered list of typed assembly edits owned
// by value, and the four read-only edit views, each holding a copy of one
// edit so it keeps showing the edit as it was when read. Plain C++ values;
// the classes are in edit_list.cpp and edit_views.cpp.
#pragma once
#include <vector>

#include "ops/edit/edit.hpp"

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

}  // namespace tavik::python
