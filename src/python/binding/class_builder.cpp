// The class builder, module functions and module registration. Method and
// property tables (and every text they point at) are leaked on purpose once
// a type or function exists: the interpreter reads them for as long as the
// process runs.
#include "python/binding/class_builder.hpp"

#include <deque>
#include <string>
#include <vector>

#include "util/format.hpp"

namespace tavik::python {

// Collects what create() turns into a type. The method and property entries hold bare pointers
// into `texts`, so this struct must outlive the type built from it.
struct ClassSpec::Tables {
    std::string qualified_name;
    std::string doc;
    int basicsize = 0;
    bool instantiable = false;
    std::deque<std::string> texts;  // stable addresses for names and docs
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> properties;
    std::vector<PyType_Slot> slots;
    std::vector<const char*> static_names;

    // A deque leaves its elements in place as it grows, so earlier pointers stay valid; a vector
    // would move short strings together with their inline characters.
    const char* keep(std::string s) { return texts.emplace_back(std::move(s)).c_str(); }
};

ClassSpec::ClassSpec(std::string_view name, int basicsize, std::string_view doc, void* dealloc_fn)
    : t_(std::make_unique<Tables>()) {
    t_->qualified_name = "tavik." + std::string(name);
    t_->doc = std::string(doc);
    t_->basicsize = basicsize;
    t_->slots.push_back({Py_tp_dealloc, dealloc_fn});
}
// Defaulted here because destroying the unique_ptr needs the complete Tables.
ClassSpec::ClassSpec(ClassSpec&&) noexcept = default;
ClassSpec::~ClassSpec() = default;

ClassSpec& ClassSpec::constructor(const Signature& s, newfunc fn) {
    TAVIK_REQUIRE(!t_->instantiable, "a class has one constructor");
    t_->instantiable = true;
    std::string_view cls = t_->qualified_name;
    // For "tavik.Variant" the last dot is at 5, so 6 characters go and "Variant" remains.
    cls.remove_prefix(cls.rfind('.') + 1);
    t_->doc = signature_doc(cls, s, t_->doc);
    return slot(Py_tp_new, reinterpret_cast<void*>(fn));
}

namespace {
PyCFunction as_cfunction(FastFn fn) {
    // The METH_FASTCALL | METH_KEYWORDS flags stored beside the pointer make the interpreter call
    // it with FastFn's four parameters again.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn));
}
}  // namespace

ClassSpec& ClassSpec::method(const Signature& s, FastFn fn, std::string_view doc) {
    TAVIK_REQUIRE(s.takes_self, "an instance method's signature takes $self");
    t_->methods.push_back({t_->keep(std::string(s.name)), as_cfunction(fn), METH_FASTCALL | METH_KEYWORDS,
                           t_->keep(signature_doc(s.name, s, doc))});
    return *this;
}

ClassSpec& ClassSpec::static_method(const Signature& s, FastFn fn, std::string_view doc) {
    TAVIK_REQUIRE(!s.takes_self, "a static method's signature has no $self");
    const char* name = t_->keep(std::string(s.name));
    t_->methods.push_back({name, as_cfunction(fn), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
                           t_->keep(signature_doc(s.name, s, doc))});
    t_->static_names.push_back(name);
    return *this;
}

ClassSpec& ClassSpec::property(std::string_view name, getter get, setter set, std::string_view doc) {
    t_->properties.push_back({t_->keep(std::string(name)), get, set, t_->keep(std::string(doc)), nullptr});
    return *this;
}

ClassSpec& ClassSpec::slot(int id, void* fn) {
    t_->slots.push_back({id, fn});
    return *this;
}

PyTypeObject* ClassSpec::create() {
    // The slot array is read only during PyType_FromSpec, so a local copy will do, unlike the
    // method and property tables.
    std::vector<PyType_Slot> slots = t_->slots;
    if (!t_->methods.empty()) {
        // A null entry ends the table. It goes in before data() is taken, since the push may move
        // the vector.
        t_->methods.push_back({nullptr, nullptr, 0, nullptr});
        slots.push_back({Py_tp_methods, t_->methods.data()});
    }
    if (!t_->properties.empty()) {
        t_->properties.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
        slots.push_back({Py_tp_getset, t_->properties.data()});
    }
    slots.push_back({Py_tp_doc, const_cast<char*>(t_->keep(t_->doc))});
    slots.push_back({0, nullptr});

    unsigned int flags = Py_TPFLAGS_DEFAULT;
    // Otherwise the class would inherit object's tp_new, which gives an instance whose C++ value
    // was never constructed.
    if (!t_->instantiable) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    PyType_Spec spec{t_->qualified_name.c_str(), t_->basicsize, 0, flags, slots.data()};
    Ref type = own(PyType_FromSpec(&spec));
    // The interpreter makes static methods with no module; module functions have one.
    Ref module_name = own(PyUnicode_FromStringAndSize(t_->qualified_name.data(),
                                                      static_cast<Py_ssize_t>(t_->qualified_name.rfind('.'))));
    for (const char* name : t_->static_names) {
        // Looking up a static method on the type yields the stored function itself, so the
        // attribute set on it lasts.
        Ref function = own(PyObject_GetAttrString(type.get(), name));
        check(PyObject_SetAttrString(function.get(), "__module__", module_name.get()));
    }
    // Comes last, so that a throw above leaves the tables with the builder, which frees them.
    t_.release();  // the interpreter points into the tables from now on
    return reinterpret_cast<PyTypeObject*>(type.release());
}

Ref function_object(PyObject* module, const FunctionSpec& spec) {
    struct Made {
        const FunctionSpec* spec;
        PyMethodDef* def;
    };
    // Keyed by the address of the spec, not its contents: a spec must stay in place for the
    // process, or another at the same address would get its table.
    static auto* made = new std::vector<Made>();  // process lifetime
    PyMethodDef* def = nullptr;
    for (const Made& m : *made)
        if (m.spec == &spec) def = m.def;
    if (!def) {
        auto* name = new std::string(spec.sig->name);
        auto* doc = new std::string(signature_doc(spec.sig->name, *spec.sig, spec.doc));
        def = new PyMethodDef{name->c_str(), as_cfunction(spec.fn), METH_FASTCALL | METH_KEYWORDS, doc->c_str()};
        made->push_back({&spec, def});
    }
    Ref module_name = own(PyModule_GetNameObject(module));
    return own(PyCFunction_NewEx(def, module, module_name.get()));
}

void add_to_module(PyObject* module, const char* name, PyObject* value) {
    Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        // Only a missing attribute means that there is no list yet; any other error is passed on.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw Raised{};
        PyErr_Clear();
        all = own(PyList_New(0));
        // PyModule_AddObjectRef takes its own reference, so `all` can still be appended to below,
        // and `value` stays the caller's.
        check(PyModule_AddObjectRef(module, "__all__", all.get()));
    }
    Ref text = own(PyUnicode_FromString(name));
    check(PyList_Append(all.get(), text.get()));
    check(PyModule_AddObjectRef(module, name, value));
}

}  // namespace tavik::python
