// PyCompletion ("tavik.Completion"): one completion level. Python sees three
// cached members, Raw, Heavy and AllAtom, compared by value (also with ints),
// unhashable, not callable. The class is built in completion.cpp.
#pragma once
#include <string_view>

#include "chemistry/completion.hpp"
#include "python/binding/instance.hpp"

namespace tavik::python {

struct PyCompletion {
    Completion level = Completion::Heavy;
};

// "Raw", "Heavy", "AllAtom".
constexpr std::string_view completion_member_name(Completion c) {
    switch (c) {
        case Completion::Raw: return "Raw";
        case Completion::Heavy: return "Heavy";
        case Completion::AllAtom: return "AllAtom";
    }
    return "Heavy";
}

template <>
struct PyClass<PyCompletion> {
    static constexpr std::string_view name = "Completion";
    static PyTypeObject* type();
};

// The cached member for a level (a new reference to it).
Ref completion_object(Completion level);
// Converter for `completion`/`level` arguments: a Completion member only
// (ints, although they compare equal, and None are TypeErrors).
inline Completion to_completion(PyObject* obj) { return copy_of<PyCompletion>(obj).level; }

}  // namespace tavik::python
