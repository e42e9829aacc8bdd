// The Completion class: three members made with the type and cached for the
// process (so `Completion.Raw is Completion.Raw`). == and != compare with a
// member or with anything that converts to a signed 64-bit integer; every
// other comparison is NotImplemented, so ordering raises TypeError and an
// unrelated object falls back to identity. Errors of an operand's own
// __index__ other than TypeError and OverflowError propagate. __hash__ is None.
#include <array>

#include "python/binding/class_builder.hpp"
#include "python/completion.hpp"
#include "util/format.hpp"

namespace tavik::python {

namespace {

constexpr std::array<Completion, 3> kLevels = {Completion::Raw, Completion::Heavy, Completion::AllAtom};
std::array<PyObject*, 3> g_members{};  // strong references, kept for the process

Ref repr(PyObject* self) {
    Completion c = Shared<PyCompletion>(self)->level;
    return py_str(fmt("Completion.{}", completion_member_name(c)));
}

Ref as_int(PyObject* self) { return py_int(static_cast<int>(Shared<PyCompletion>(self)->level)); }

Ref not_implemented() { return Ref::borrow(Py_NotImplemented); }

Ref richcompare(PyObject* self, PyObject* other, int op) {
    if (op != Py_EQ && op != Py_NE) return not_implemented();
    std::int64_t mine = static_cast<std::int64_t>(Shared<PyCompletion>(self)->level);
    std::int64_t theirs = 0;
    if (is_instance<PyCompletion>(other)) {
        theirs = static_cast<std::int64_t>(Shared<PyCompletion>(other)->level);
    } else {
        try {
            theirs = to_int<std::int64_t>(other);
        } catch (const Raised&) {
            // Not an integer, or out of range; anything else (an __index__
            // that raised, an interrupt) belongs to the caller.
            if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_OverflowError)) throw;
            PyErr_Clear();
            return not_implemented();
        }
    }
    return py_bool(op == Py_EQ ? mine == theirs : mine != theirs);
}

PyTypeObject* make_type() {
    ClassSpec spec = ClassSpec::of<PyCompletion>(
        "A completion level: Raw (no atom added), Heavy (missing heavy template atoms added; the "
        "default) or AllAtom (template hydrogens as well). int() gives 0, 1 or 2.");
    spec.slot(Py_tp_repr, reinterpret_cast<void*>(&unary_entry<repr>));
    spec.slot(Py_nb_int, reinterpret_cast<void*>(&unary_entry<as_int>));
    spec.slot(Py_tp_richcompare, reinterpret_cast<void*>(&richcompare_entry<richcompare>));
    spec.slot(Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented));
    PyTypeObject* type = spec.create();
    Ref keep = Ref::steal(as_object(type));  // dropped again if a member cannot be made
    std::array<Ref, 3> members;
    for (std::size_t i = 0; i < kLevels.size(); ++i) {
        members[i] = new_instance(type, PyCompletion{kLevels[i]});
        std::string name(completion_member_name(kLevels[i]));
        check(PyObject_SetAttrString(as_object(type), name.c_str(), members[i].get()));
    }
    for (std::size_t i = 0; i < kLevels.size(); ++i) g_members[i] = members[i].release();
    return reinterpret_cast<PyTypeObject*>(keep.release());
}

}  // namespace

PyTypeObject* PyClass<PyCompletion>::type() {
    static PyTypeObject* cache = nullptr;
    return type_once(cache, make_type);
}

Ref completion_object(Completion level) {
    PyClass<PyCompletion>::type();
    auto i = static_cast<std::size_t>(level);
    TAVIK_REQUIRE(i < g_members.size() && g_members[i], "completion level without a member");
    return Ref::borrow(g_members[i]);
}

}  // namespace tavik::python
