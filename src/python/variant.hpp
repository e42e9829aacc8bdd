// PyVariant ("tavik.Variant"): one residue variant tag held by value, made only
// by its static constructors; identity equality and hash; the tag is not
// readable from Python. Plain C++ value; the class is in variant.cpp.
#pragma once
#include "chemistry/variant.hpp"

namespace tavik::python {

struct PyVariant {
    VariantTag tag;
};

}  // namespace tavik::python
