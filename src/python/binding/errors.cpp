// The entry guard's exception mapping, the internal-fault exception, and the
// raising helpers. The internal-fault text is written to the process's
// standard error (not sys.stderr), so it survives a replaced sys.stderr.
#include "python/binding/errors.hpp"

#include <cstdio>
#include <exception>
#include <new>
#include <stdexcept>

#include "util/fault.hpp"

namespace tavik::python {

PyObject* internal_fault_type() {
    // Stays null when creation fails, so the next call tries again.
    static PyObject* type = nullptr;
    if (!type) {
        type = PyErr_NewExceptionWithDoc(
            "tavik.InternalFault",
            "A broken internal invariant of tavik (a bug). Derived directly from BaseException, "
            "so `except Exception` does not catch it.",
            PyExc_BaseException, nullptr);
    }
    return type;
}

void raise_internal_fault(std::string_view description) noexcept {
    // The view need not end in a null, hence the explicit length. Printed before any Python call,
    // so the text gets out even if those fail.
    std::fprintf(stderr, "tavik: internal fault: %.*s\n", static_cast<int>(description.size()), description.data());
    std::fflush(stderr);
    PyObject* type = internal_fault_type();
    if (!type) {
        // Could not even make the class (out of memory): keep the error that says so.
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "tavik: internal fault");
        return;
    }
    PyObject* text = PyUnicode_DecodeUTF8(description.data(), static_cast<Py_ssize_t>(description.size()), "replace");
    // The decoding error stays set, so the caller still has an exception.
    if (!text) return;
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

void set_error_from_current_exception() noexcept {
    try {
        // Rethrows the exception being handled so that the clauses can sort it by type; with none
        // in flight this would terminate the process.
        throw;
    } catch (const Raised&) {
        // Raised promises that an exception is set; returning NULL without one would make the
        // interpreter raise SystemError.
        if (!PyErr_Occurred()) raise_internal_fault("a failure was reported without a Python exception");
    } catch (const std::bad_alloc&) {
        // bad_alloc and length_error derive from std::exception, so they must be caught before it
        // or they would be reported as internal faults.
        PyErr_NoMemory();
    } catch (const std::length_error&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_internal_fault(e.what());
    } catch (...) {
        raise_internal_fault("unknown C++ exception");
    }
}

void check_signals() {
    if (PyErr_CheckSignals() < 0) throw Raised{};
}

Raised raise(PyObject* type, std::string_view message) {
    Ref text = own(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
    PyErr_SetObject(type, text.get());
    return Raised{};
}

std::string type_name(PyObject* obj) {
    Ref name = Ref::steal(PyType_GetName(Py_TYPE(obj)));
    Py_ssize_t n = 0;
    const char* s = name ? PyUnicode_AsUTF8AndSize(name.get(), &n) : nullptr;
    if (!s) {
        // This runs while another error message is being built, so its own failure must not stay
        // set.
        PyErr_Clear();
        return "?";
    }
    // `s` points into `name`, so the text is copied before that reference goes.
    return std::string(s, static_cast<std::size_t>(n));
}

Raised not_an_instance(PyObject* obj, std::string_view expected) {
    if (obj == Py_None) return type_err(std::string("'None' is not an instance of '").append(expected).append("'"));
    return type_err(std::string("'").append(type_name(obj)).append("' object is not an instance of '").append(expected).append("'"));
}

void add_note(std::string_view note) {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    // Fetching clears the error indicator, so the method call below runs with no exception set.
    PyErr_Fetch(&type, &value, &tb);
    if (!type) return;
    // Until normalised, `value` may be null or a bare argument rather than an exception object
    // with `add_note`.
    PyErr_NormalizeException(&type, &value, &tb);
    if (tb && value) PyException_SetTraceback(value, tb);
    if (value) {
        PyObject* r = PyObject_CallMethod(value, "add_note", "s#", note.data(), static_cast<Py_ssize_t>(note.size()));
        // A note that cannot be added is dropped; the original exception matters more.
        if (r) Py_DECREF(r);
        else PyErr_Clear();
    }
    // Takes over all three references, so none is released here.
    PyErr_Restore(type, value, tb);
}

}  // namespace tavik::python
