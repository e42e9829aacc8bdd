// The class builder: the entry adapters that wrap every C++ body in the
// guard of errors.hpp, the `ClassSpec` builder behind each process-wide type
// object, module functions, and adding a name to the module (first to
// __all__, then the attribute). The object layout it builds on is in
// instance.hpp.
//
// Every class: base `object`, module `tavik`, not subclassable, no instance
// dict, no weak references, not GC-tracked (instances hold no Python
// references; a class that must hold some needs Py_TPFLAGS_HAVE_GC and
// traverse/clear slots). Without a constructor a class gets
// Py_TPFLAGS_DISALLOW_INSTANTIATION ("cannot create 'tavik.X' instances").
// Type objects and their method/property tables live for the whole process;
// a second module execution reuses them.
//
// Adding a class touches three places (variant.hpp and variant.cpp are the
// worked example): a header with the value struct and its PyClass<T>
// specialisation; a .cpp with one `constexpr Signature` per callable, bodies
// such as
//   Ref push(PyObject* self, const FastCall& call) {
//       auto a = bind<2>(kPush, call);              // 1. bind (TypeError)
//       Exclusive<PyEditList> list(self);           // 2. borrow, where the method needs it
//       auto id = a.get(0, to_int<std::uint32_t>);  // 3. convert (with the note)
//       ...
//   }
// registered with ClassSpec::of<T>(doc).method(kPush, method_entry<push>, doc)
// inside `PyClass<T>::type()` via type_once; and a row in registry.cpp.
#pragma once
#include <cstddef>
#include <memory>
#include <string_view>

#include "python/binding/args.hpp"
#include "python/binding/capi.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/instance.hpp"
#include "python/binding/signature.hpp"

namespace tavik::python {

// ---- entry adapters: C++ bodies -> C-API function pointers ------------------
// Each runs its body inside entry() (errors.hpp).

using FastFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// Methods, static methods and module functions: Ref F(PyObject* self, const FastCall&)
// (self is the class for static methods and the module for functions).
template <auto F>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return entry([&] { return F(self, FastCall{args, nargs, kwnames}); });
}
// tp_new: Ref F(PyTypeObject* type, const TupleCall&)
template <auto F>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return entry([&] { return F(type, TupleCall{args, kwargs}); });
}
// Property getter: Ref F(PyObject* self)
template <auto F>
PyObject* getter_entry(PyObject* self, void*) noexcept {
    return entry([&] { return F(self); });
}
// Property setter: void F(PyObject* self, PyObject* value). Deleting raises
// AttributeError "property has no deleter".
template <auto F>
int setter_entry(PyObject* self, PyObject* value, void*) noexcept {
    return entry([&] {
        if (!value) throw attribute_err("property has no deleter");
        F(self, value);
    });
}
// tp_repr, tp_str, nb_int and other one-object slots: Ref F(PyObject* self)
template <auto F>
PyObject* unary_entry(PyObject* self) noexcept {
    return entry([&] { return F(self); });
}
// tp_richcompare: Ref F(PyObject* self, PyObject* other, int op)
template <auto F>
PyObject* richcompare_entry(PyObject* self, PyObject* other, int op) noexcept {
    return entry([&] { return F(self, other, op); });
}
// __len__: std::size_t F(PyObject* self)
template <auto F>
Py_ssize_t length_entry(PyObject* self) noexcept {
    return entry([&]() -> Py_ssize_t {
        std::size_t n = F(self);
        if (n > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw overflow_err("length does not fit in Py_ssize_t");
        return static_cast<Py_ssize_t>(n);
    });
}
// __getitem__ with a signed 64-bit index: Ref F(PyObject* self, std::int64_t index).
// mp_subscript gets obj[i] unadjusted (negative indices reach the body as
// given, e.g. for resolve_index); sq_item serves iteration. The shared borrow
// is taken before the key's __index__ runs, so that code cannot change the
// object under the read.
template <class T, auto F>
PyObject* subscript_entry(PyObject* self, PyObject* key) noexcept {
    return entry([&] {
        Shared<T> hold(self);
        std::int64_t index = with_note("index", [&] { return to_int<std::int64_t>(key); });
        return F(self, index);
    });
}
template <auto F>
PyObject* item_entry(PyObject* self, Py_ssize_t index) noexcept {
    return entry([&] { return F(self, static_cast<std::int64_t>(index)); });
}

// ---- class builder -----------------------------------------------------------

class ClassSpec {
   public:
    // `T`'s layout and dealloc, the name "tavik." + PyClass<T>::name, and the doc.
    template <class T>
    static ClassSpec of(std::string_view doc) {
        return ClassSpec(PyClass<T>::name, static_cast<int>(sizeof(Instance<T>)), doc,
                         reinterpret_cast<void*>(&dealloc<T>));
    }
    ClassSpec(ClassSpec&&) noexcept;
    ~ClassSpec();

    // Makes the class callable; the class doc starts with the text signature
    // "Name(params)". Use new_entry<F>.
    ClassSpec& constructor(const Signature& s, newfunc fn);
    // Instance method (s.takes_self) or static method; doc gets the text
    // signature prefix. Use method_entry<F>.
    ClassSpec& method(const Signature& s, FastFn fn, std::string_view doc);
    ClassSpec& static_method(const Signature& s, FastFn fn, std::string_view doc);
    // A property; `set` NULL makes it read-only. Use getter_entry/setter_entry.
    ClassSpec& property(std::string_view name, getter get, setter set, std::string_view doc);
    // Any other slot (Py_tp_repr, Py_nb_int, Py_tp_richcompare, Py_tp_hash, ...).
    ClassSpec& slot(int id, void* fn);

    // __len__ (both mp_length and sq_length).
    template <auto F>
    ClassSpec& length() {
        slot(Py_mp_length, reinterpret_cast<void*>(&length_entry<F>));
        return slot(Py_sq_length, reinterpret_cast<void*>(&length_entry<F>));
    }
    // __getitem__ through both mp_subscript and sq_item.
    template <class T, auto F>
    ClassSpec& indexable() {
        slot(Py_mp_subscript, reinterpret_cast<void*>(&subscript_entry<T, F>));
        return slot(Py_sq_item, reinterpret_cast<void*>(&item_entry<F>));
    }

    // Creates the type object. On success the tables are kept for the life of
    // the process; the caller keeps the returned (strong) reference forever.
    PyTypeObject* create();

   private:
    struct Tables;
    ClassSpec(std::string_view name, int basicsize, std::string_view doc, void* dealloc);
    std::unique_ptr<Tables> t_;
};

// The process-wide type object: created by `make` on first use, kept forever.
inline PyTypeObject* type_once(PyTypeObject*& cache, PyTypeObject* (*make)()) {
    if (!cache) cache = make();
    return cache;
}

// ---- module functions and registration -----------------------------------------

struct FunctionSpec {
    const Signature* sig;  // owner empty: "func()" in messages
    FastFn fn;             // method_entry<F>
    std::string_view doc;
};
// A built-in function bound to `module` (its __module__ is the module's
// name); the method table is made once for each FunctionSpec and kept for the process.
Ref function_object(PyObject* module, const FunctionSpec& spec);

// Appends `name` to the module's __all__ (creating the list when the module
// has none), then sets the attribute.
void add_to_module(PyObject* module, const char* name, PyObject* value);

template <class T>
Ref class_object() {
    return Ref::borrow(as_object(PyClass<T>::type()));
}

}  // namespace tavik::python
