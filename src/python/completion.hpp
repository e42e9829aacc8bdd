// PyCompletion ("tavik.Completion"): one completion level. Python sees three
// cached members, Raw, Heavy and AllAtom, compared by value (also with ints),
// unhashable, not callable. Plain C++ value; the class is in completion.cpp.
#pragma once
#include <string_view>

#include "chemistry/completion.hpp"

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

}  // namespace tavik::python
