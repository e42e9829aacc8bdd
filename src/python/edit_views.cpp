// The four edit view classes: read-only properties over the view's own copy
// of one edit. Every read builds new Python objects (lists, tuples, AtomRow,
// Variant), so nothing a caller does with a result reaches the view or the
// list it came from. MutateResidue atoms show position, name and element
// symbol only.
#include "python/atom_row_class.hpp"
#include "python/binding/class_builder.hpp"
#include "python/edit_list.hpp"
#include "python/variant.hpp"

namespace tavik::python {

namespace {

// Gives one tuple per point, so points (1, 2, 3) and (4, 5, 6) read as [(1.0, 2.0, 3.0), (4.0,
// 5.0, 6.0)]. Both coordinate views go through here, which keeps their shape the same.
Ref coords_list(const std::vector<Vec3>& coords) {
    return py_list(coords, [](const Vec3& p) { return py_tuple(py_float(p.x), py_float(p.y), py_float(p.z)); });
}
// Each tag becomes its own Variant, so a tag stored twice appears twice. Used by the MutateResidue
// and SetVariants views.
Ref variants_list(const std::vector<VariantTag>& tags) {
    return py_list(tags, [](const VariantTag& t) { return variant_object(t); });
}

// Works for each view type whose edit has an entity_id; all four views use it. The unnamed Shared
// lives until the end of the full expression, so the field is read while it is still held.
template <class V>
Ref entity_id(PyObject* self) {
    return py_int(Shared<V>(self)->edit.entity_id);
}
// The Python name is residue_idx while the field is residue_index. The entity coordinates view
// does not get this property.
template <class V>
Ref residue_idx(PyObject* self) {
    return py_int(Shared<V>(self)->edit.residue_index);
}
// The Shared is a named local so that it outlasts the call below: coords_list walks the vector
// inside the view by reference while it creates Python objects.
template <class V>
Ref coords(PyObject* self) {
    Shared<V> view(self);
    return coords_list(view->edit.coords);
}
// Holds the view in a local for the same reason as coords, since variants_list reads the tags by
// reference.
template <class V>
Ref variants(PyObject* self) {
    Shared<V> view(self);
    return variants_list(view->edit.variants);
}
// Hands out bytes, not str, because the name is passed on undecoded. Residue.name, by contrast,
// trims trailing white space and replaces a name that is not UTF-8 with 'UNK'.
Ref new_name(PyObject* self) { return py_bytes(Shared<PyMutateResidueView>(self)->edit.new_name.view()); }
// Not a template, unlike its neighbours, since MutateResidue is the one edit here that shows
// atoms. The view stays held until the last row is built.
Ref atoms(PyObject* self) {
    Shared<PyMutateResidueView> view(self);
    return py_list(view->edit.atoms, [](const Atom& a) { return atom_row_object(a); });
}

// These texts are shared so that a property reads the same on each class that has it.
constexpr std::string_view kEntityIdDoc = "The entity id (unsigned 32-bit).";
constexpr std::string_view kResidueIdxDoc = "The residue index in the entity's residue list (unsigned 64-bit).";
constexpr std::string_view kCoordsDoc = "A new list of (x, y, z) tuples, in atom order.";
constexpr std::string_view kVariantsDoc = "A new list of new Variant objects, in tag order.";

// Changes spec in place and returns a reference to it, so a caller may chain further properties or
// ignore the result. The nullptr leaves the property without a setter.
template <class V>
ClassSpec& add_entity_id(ClassSpec& spec) {
    return spec.property("entity_id", getter_entry<entity_id<V>>, nullptr, kEntityIdDoc);
}
template <class V>
ClassSpec& add_residue_idx(ClassSpec& spec) {
    return spec.property("residue_idx", getter_entry<residue_idx<V>>, nullptr, kResidueIdxDoc);
}

PyTypeObject* make_entity_coords_type() {
    ClassSpec spec = ClassSpec::of<PySetEntityCoordsView>("A read-only copy of one SetEntityCoords edit.");
    add_entity_id<PySetEntityCoordsView>(spec).property(
        "coords", getter_entry<coords<PySetEntityCoordsView>>, nullptr, kCoordsDoc);
    return spec.create();
}

// The result of add_entity_id can be dropped because spec itself was changed; the chain goes on
// from what add_residue_idx returns.
PyTypeObject* make_residue_coords_type() {
    ClassSpec spec = ClassSpec::of<PySetResidueCoordsView>("A read-only copy of one SetResidueCoords edit.");
    add_entity_id<PySetResidueCoordsView>(spec);
    add_residue_idx<PySetResidueCoordsView>(spec).property(
        "coords", getter_entry<coords<PySetResidueCoordsView>>, nullptr, kCoordsDoc);
    return spec.create();
}

// The widest view: the two shared index properties, then new_name and atoms, which belong to this
// class alone, then variants through the getter shared with SetVariantsView.
PyTypeObject* make_mutate_type() {
    ClassSpec spec = ClassSpec::of<PyMutateResidueView>("A read-only copy of one MutateResidue edit.");
    add_entity_id<PyMutateResidueView>(spec);
    add_residue_idx<PyMutateResidueView>(spec)
        .property("new_name", getter_entry<new_name>, nullptr, "The new residue name as 3 bytes, as given.")
        .property("atoms", getter_entry<atoms>, nullptr,
                  "A new list of new AtomRow objects (position, name, element symbol; 'X' when unknown).")
        .property("variants", getter_entry<variants<PyMutateResidueView>>, nullptr, kVariantsDoc);
    return spec.create();
}

PyTypeObject* make_variants_type() {
    ClassSpec spec = ClassSpec::of<PySetVariantsView>("A read-only copy of one SetVariants edit.");
    add_entity_id<PySetVariantsView>(spec);
    add_residue_idx<PySetVariantsView>(spec).property("variants", getter_entry<variants<PySetVariantsView>>, nullptr,
                                                       kVariantsDoc);
    return spec.create();
}

}  // namespace

// Each specialisation has its own static cache, starting at null, so the four types cannot
// overwrite one another. The maker passed to type_once must build the class for this same view
// type.
PyTypeObject* PyClass<PySetEntityCoordsView>::type() {
    static PyTypeObject* cache = nullptr;
    return type_once(cache, make_entity_coords_type);
}
PyTypeObject* PyClass<PySetResidueCoordsView>::type() {
    static PyTypeObject* cache = nullptr;
    return type_once(cache, make_residue_coords_type);
}
PyTypeObject* PyClass<PyMutateResidueView>::type() {
    static PyTypeObject* cache = nullptr;
    return type_once(cache, make_mutate_type);
}
PyTypeObject* PyClass<PySetVariantsView>::type() {
    static PyTypeObject* cache = nullptr;
    return type_once(cache, make_variants_type);
}

}  // namespace tavik::python
