// The only include of Python.h (the stable ABI of CPython 3.11), plus the two
// things every file of the binding layer stands on: `Ref`, an owning
// reference, and `Raised`, the C++ exception meaning "a Python exception is
// set; unwind to the entry guard" (see errors.hpp). Raised never leaves an
// entry point: the guard turns it into a NULL / -1 return.
#pragma once
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030B0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace tavik::python {

// Thrown after the Python error indicator has been set. Carries nothing: the
// exception itself lives in the interpreter.
struct Raised {};

// One owned (strong) reference, released on destruction.
class Ref {
   public:
    Ref() = default;
    Ref(const Ref& o) : p_(o.p_) { Py_XINCREF(p_); }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    // Takes over a new reference (may be NULL).
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
    // Adds a reference to a borrowed one (may be NULL).
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }

    PyObject* get() const noexcept { return p_; }
    // Gives the reference to the caller (a C-API return value).
    PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    explicit operator bool() const noexcept { return p_ != nullptr; }

   private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

// Owns a new reference returned by the C-API; NULL means the call failed
// with the exception set.
inline Ref own(PyObject* p) {
    if (!p) throw Raised{};
    return Ref::steal(p);
}

// A C-API status: -1 means failure with the exception set.
inline int check(int rc) {
    if (rc < 0) throw Raised{};
    return rc;
}

// The Python object of a borrowed type pointer.
inline PyObject* as_object(PyTypeObject* t) noexcept { return reinterpret_cast<PyObject*>(t); }

}  // namespace tavik::python
