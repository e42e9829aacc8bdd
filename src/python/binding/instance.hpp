// The object layout of every class of the module (`Instance<T>`: the header,
// a borrow flag, one C++ value), the borrow guards, and making, reaching and
// freeing instances. Every class declares its `PyClass<T>` specialisation in
// its own header (see class_builder.hpp for adding a class).
#pragma once
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "python/binding/borrow.hpp"
#include "python/binding/capi.hpp"
#include "python/binding/errors.hpp"

namespace tavik::python {

// Specialised once per class, in the class's own header:
//   static constexpr std::string_view name;  // the Python class name
//   static PyTypeObject* type();              // created on first use; raises on failure
template <class T>
struct PyClass;

template <class T>
struct Instance {
    PyObject ob_base;
    BorrowFlag borrow;
    alignas(T) unsigned char storage[sizeof(T)];
    T& value() noexcept { return *std::launder(reinterpret_cast<T*>(storage)); }
};

template <class T>
Instance<T>* instance(PyObject* obj) noexcept {
    return reinterpret_cast<Instance<T>*>(obj);
}

template <class T>
bool is_instance(PyObject* obj) {
    return Py_TYPE(obj) == PyClass<T>::type();
}

// The argument kind "an instance of a module class": exactly that class, or
// TypeError "'{}' object is not an instance of '{}'" (None and ints included).
template <class T>
Instance<T>* expect(PyObject* obj) {
    if (!is_instance<T>(obj)) throw not_an_instance(obj, PyClass<T>::name);
    return instance<T>(obj);
}

// Borrow guards: held for the rest of the call, released on every exit.
// RuntimeError "Already mutably borrowed" / "Already borrowed" on conflict.
template <class T>
class Shared {
   public:
    explicit Shared(PyObject* obj) : inst_(instance<T>(obj)) {
        if (!inst_->borrow.try_shared()) throw runtime_err(kAlreadyMutablyBorrowed);
    }
    ~Shared() { inst_->borrow.release_shared(); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    const T& operator*() const noexcept { return inst_->value(); }
    const T* operator->() const noexcept { return &inst_->value(); }

   private:
    Instance<T>* inst_;
};

template <class T>
class Exclusive {
   public:
    explicit Exclusive(PyObject* obj) : inst_(instance<T>(obj)) {
        if (!inst_->borrow.try_exclusive()) throw runtime_err(kAlreadyBorrowed);
    }
    ~Exclusive() { inst_->borrow.release_exclusive(); }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    T& operator*() const noexcept { return inst_->value(); }
    T* operator->() const noexcept { return &inst_->value(); }

   private:
    Instance<T>* inst_;
};

// An argument that is an instance of a module class, borrowed shared while it
// is read: `auto list = shared_arg<PyEditList>(a[0]);`.
template <class T>
Shared<T> shared_arg(PyObject* obj) {
    expect<T>(obj);
    return Shared<T>(obj);
}
// Converter: a copy of the value, read under a shared borrow.
template <class T>
T copy_of(PyObject* obj) {
    Shared<T> s = shared_arg<T>(obj);
    return *s;
}

// A new instance of `type` holding `value` (no tp_new involved, so it works
// for classes that cannot be called).
template <class T>
Ref new_instance(PyTypeObject* type, T value) {
    static_assert(std::is_nothrow_move_constructible_v<T>);
    auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(type, Py_tp_alloc));
    Ref obj = own(alloc(type, 0));
    Instance<T>* inst = instance<T>(obj.get());
    new (&inst->borrow) BorrowFlag();
    new (inst->storage) T(std::move(value));
    return obj;
}
template <class T>
Ref wrap(T value) {
    return new_instance<T>(PyClass<T>::type(), std::move(value));
}

template <class T>
void dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    instance<T>(self)->value().~T();
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);
}

}  // namespace tavik::python
