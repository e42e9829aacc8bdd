// The AtomRow class: AtomRow(position_x, position_y, position_z, name, element)
// with five read-write properties. A write converts exactly as the
// constructor does, before the exclusive borrow is taken (so a bad value is
// reported even while the row is borrowed elsewhere). Positions beyond the
// float range become infinities.
#include "python/atom_row_class.hpp"
#include "python/binding/class_builder.hpp"

namespace tavik::python {

namespace {

constexpr Param kFields[] = {arg("position_x"), arg("position_y"), arg("position_z"), arg("name"), arg("element")};
constexpr Signature kNew{"AtomRow", "__new__", kFields};

// Used by both the constructor and the name setter, so they accept the same input: b'CA  ' fits
// the four bytes, while b'CA' is too short.
AtomName to_atom_name(PyObject* obj) {
    AtomName n;
    n.bytes = to_fixed_bytes<4>(obj);
    return n;
}

// Fills a plain local row first and creates the Python object last, so a failed conversion leaves
// no half-built instance. Arguments convert in index order, which must match kFields.
Ref construct(PyTypeObject* type, const TupleCall& call) {
    auto a = bind<5>(kNew, call);
    PyAtomRow row;
    row.position_x = a.get(0, to_f32);
    row.position_y = a.get(1, to_f32);
    row.position_z = a.get(2, to_f32);
    row.name = a.get(3, to_atom_name);
    row.element = a.get(4, to_text);
    return new_instance(type, std::move(row));
}

template <float PyAtomRow::*Field>
Ref get_position(PyObject* self) {
    // The temporary borrow lives until the end of the full expression, so it still holds while the
    // float is read. The explicit operator*() is needed because a member pointer cannot be applied
    // through an overloaded arrow.
    return py_float(Shared<PyAtomRow>(self).operator*().*Field);
}

// Name is a template argument, so it must be an array with static storage such as kX; a string
// literal is not allowed there.
template <float PyAtomRow::*Field, const char* Name>
void set_position(PyObject* self, PyObject* value) {
    float v = with_note(Name, [&] { return to_f32(value); });
    Exclusive<PyAtomRow> row(self);
    (*row).*Field = v;
}

Ref get_name(PyObject* self) { return py_bytes(Shared<PyAtomRow>(self)->name.view()); }

void set_name(PyObject* self, PyObject* value) {
    AtomName n = with_note("name", [&] { return to_atom_name(value); });
    Exclusive<PyAtomRow> row(self);
    row->name = n;
}

Ref get_element(PyObject* self) {
    // A named borrow keeps the element text in place until py_str has returned.
    Shared<PyAtomRow> row(self);
    return py_str(row->element);
}

void set_element(PyObject* self, PyObject* value) {
    // Symbols are not checked here: an unknown one is stored without error and becomes
    // Element::Unknown in into_atom.
    std::string e = with_note("element", [&] { return to_text(value); });
    Exclusive<PyAtomRow> row(self);
    row->element = std::move(e);
}

// Each constant serves as both the property name and the note on a failed write, so the two cannot
// drift apart. The constructor's names in kFields are separate literals and must be kept in step
// by hand.
constexpr char kX[] = "position_x";
constexpr char kY[] = "position_y";
constexpr char kZ[] = "position_z";

PyTypeObject* make_type() {
    ClassSpec spec = ClassSpec::of<PyAtomRow>(
        "One replacement atom: position (32-bit floats, Angstrom), a 4-byte name stored as given, "
        "and an element symbol text (parsed only when the row becomes an atom).");
    spec.constructor(kNew, new_entry<construct>)
        .property(kX, getter_entry<get_position<&PyAtomRow::position_x>>,
                  setter_entry<set_position<&PyAtomRow::position_x, kX>>, "x in Angstrom (32-bit float).")
        .property(kY, getter_entry<get_position<&PyAtomRow::position_y>>,
                  setter_entry<set_position<&PyAtomRow::position_y, kY>>, "y in Angstrom (32-bit float).")
        .property(kZ, getter_entry<get_position<&PyAtomRow::position_z>>,
                  setter_entry<set_position<&PyAtomRow::position_z, kZ>>, "z in Angstrom (32-bit float).")
        .property("name", getter_entry<get_name>, setter_entry<set_name>,
                  "The atom name: exactly 4 bytes, stored as given (b'CA  ', not b'CA').")
        .property("element", getter_entry<get_element>, setter_entry<set_element>,
                  "The element symbol text, kept as given.");
    return spec.create();
}

}  // namespace

PyTypeObject* PyClass<PyAtomRow>::type() {
    static PyTypeObject* cache = nullptr;
    // The function itself is passed, not its result, so building the type is left to type_once;
    // the static pointer keeps its value between calls.
    return type_once(cache, make_type);
}

}  // namespace tavik::python
