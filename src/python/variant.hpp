// PyVariant ("tavik.Variant"): one residue variant tag held by value, made only
// by its static constructors; identity equality and hash; the tag is not
// readable from Python. The class is built in variant.cpp.
#pragma once
#include <string_view>

#include "chemistry/variant.hpp"
#include "python/binding/instance.hpp"

namespace tavik::python {

struct PyVariant {
    VariantTag tag;
};

template <>
struct PyClass<PyVariant> {
    static constexpr std::string_view name = "Variant";
    static PyTypeObject* type();
};

// Converter for a Variant item: the tag, copied out under a shared borrow.
inline VariantTag to_variant_tag(PyObject* obj) { return copy_of<PyVariant>(obj).tag; }
inline Ref variant_object(VariantTag tag) { return wrap(PyVariant{std::move(tag)}); }

}  // namespace tavik::python
