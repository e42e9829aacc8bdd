// Errors at the Python boundary, in one place: the entry guard every function,
// method, getter, setter, slot and tp_new runs inside; the exception class for
// internal faults (derived directly from BaseException, so `except Exception`
// does not catch it; its text also goes to standard error); the raising
// helpers; `value_err` for error values of the model; and exception notes.
//
// Convention: a helper that raises sets the Python exception and returns (or
// throws) `Raised`, so a failure site reads `throw value_err(e);`.
//
// Why a C++ exception, where CPython's example module returns NULL from each
// call: a failure deep in a conversion unwinds straight to the one guard at
// the entry point, which maps every kind of failure the same way (Raised,
// tavik::InternalFault, std::bad_alloc, anything else), and destructors
// release borrows and references on the way. A caller that forgets to test
// a NULL cannot carry on with an exception set, because there is no NULL to
// forget. The cost is that no C++ exception may cross into the interpreter:
// every function pointer handed to it is made by an entry adapter.
//
// Every call also polls for signals: the guard installs `check_signals` as
// the core's poll hook (util/poll.hpp) for its duration, so a long loop runs
// pending signal handlers every few milliseconds and a handler that raises
// (Ctrl-C: KeyboardInterrupt) abandons the call with its exception.
#pragma once
#include <concepts>
#include <string>
#include <string_view>

#include "ops/error.hpp"
#include "python/binding/capi.hpp"
#include "util/poll.hpp"

namespace tavik::python {

// Maps the C++ exception being handled to a Python exception: Raised keeps
// the one already set; std::bad_alloc and std::length_error become
// MemoryError; tavik::InternalFault and anything else the internal-fault
// exception. Call only from inside a catch block.
void set_error_from_current_exception() noexcept;

// The poll hook: runs pending signal handlers; throws Raised when one raises.
void check_signals();

// The entry guard. `body` returns Ref (-> PyObject*, NULL on failure), void
// (-> 0 / -1), or an integer (-> itself / -1). No C++ exception gets past it.
template <class F>
auto entry(F&& body) noexcept {
    using R = decltype(body());
    if constexpr (std::same_as<R, Ref>) {
        try {
            util::PollScope polling(check_signals);
            return body().release();
        } catch (...) {
            set_error_from_current_exception();
            return static_cast<PyObject*>(nullptr);
        }
    } else if constexpr (std::same_as<R, void>) {
        try {
            util::PollScope polling(check_signals);
            body();
            return 0;
        } catch (...) {
            set_error_from_current_exception();
            return -1;
        }
    } else {
        try {
            util::PollScope polling(check_signals);
            return body();
        } catch (...) {
            set_error_from_current_exception();
            return static_cast<R>(-1);
        }
    }
}

// The exception class for internal faults ("tavik.InternalFault"), created
// once per process on first use.
PyObject* internal_fault_type();
// Sets the internal-fault exception with `description`, after writing it to
// standard error.
void raise_internal_fault(std::string_view description) noexcept;

// Sets `type` with a UTF-8 message (invalid bytes are replaced, never lost).
Raised raise(PyObject* type, std::string_view message);
inline Raised type_err(std::string_view m) { return raise(PyExc_TypeError, m); }
inline Raised index_err(std::string_view m) { return raise(PyExc_IndexError, m); }
inline Raised overflow_err(std::string_view m) { return raise(PyExc_OverflowError, m); }
inline Raised runtime_err(std::string_view m) { return raise(PyExc_RuntimeError, m); }
inline Raised attribute_err(std::string_view m) { return raise(PyExc_AttributeError, m); }

// TypeError "'{}' object is not an instance of '{}'" (the object's type name,
// `expected`); for None: "'None' is not an instance of '{}'".
Raised not_an_instance(PyObject* obj, std::string_view expected);

// The type name Python shows for `obj` (type(obj).__name__).
std::string type_name(PyObject* obj);

// ValueError with an error value's display text. One overload per error type
// of the model; any type with `std::string display() const` is covered by the
// template, so a later error type needs no new code here.
inline Raised value_err(std::string_view message) { return raise(PyExc_ValueError, message); }
inline Raised value_err(const AdapterError& e) { return value_err(e.display()); }
template <class E>
    requires requires(const E& e) {
        { e.display() } -> std::convertible_to<std::string>;
    }
Raised value_err(const E& e) {
    return value_err(std::string(e.display()));
}

// Adds `note` to the exception currently set (fetch, normalise, add_note,
// restore; 3.11 has no C API for notes). The exception stays set.
void add_note(std::string_view note);

// Runs `convert`; if it raises, the exception gets the note
// "while processing '{name}'" and is passed on.
template <class F>
auto with_note(std::string_view name, F&& convert) -> decltype(convert()) {
    try {
        return convert();
    } catch (const Raised&) {
        add_note(std::string("while processing '").append(name).append("'"));
        throw;
    }
}

}  // namespace tavik::python
