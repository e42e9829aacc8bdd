// The NumPy layer: lazy loading of the C API table with its refusals, the
// buffer holder behind returned arrays, and caller-array views. The holder
// exports its bytes as a plain writable byte buffer; NumPy reinterprets them
// with the dtype given to frombuffer, so one holder type serves every dtype.
#include "python/binding/numpy.hpp"

#include "python/binding/args.hpp"
#include "python/binding/class_builder.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/numpy_abi.hpp"
#include "util/format.hpp"

namespace tavik::python {

namespace numpy {
// The C++ value behind an exported buffer. `keep` owns the memory that `data` points into; an
// array holds the buffer object, which holds `keep`, so the memory lasts as long as an array uses
// it.
struct ArrayBuffer {
    std::shared_ptr<const void> keep;
    void* data = nullptr;
    Py_ssize_t nbytes = 0;
};
}  // namespace numpy

// Declared ahead of the code that needs it through wrap and ClassSpec::of; type() is defined at
// the end, where make_buffer_type is known.
template <>
struct PyClass<numpy::ArrayBuffer> {
    static constexpr std::string_view name = "_ArrayBuffer";
    static PyTypeObject* type();
};

namespace numpy {

namespace {

Api* g_api = nullptr;  // set once the load succeeded; kept for the process

Ref import(const char* name) { return own(PyImport_ImportModule(name)); }

std::uint32_t numpy_major(PyObject* module) {
    Ref version = own(PyObject_GetAttrString(module, "__version__"));
    std::optional<std::uint32_t> major;
    if (PyUnicode_Check(version.get())) {
        Py_ssize_t n = 0;
        const char* s = PyUnicode_AsUTF8AndSize(version.get(), &n);
        if (!s) throw Raised{};
        major = major_version(std::string_view(s, static_cast<std::size_t>(n)));
    }
    if (!major) throw runtime_err("cannot read a major version from numpy.__version__");
    return *major;
}

// Each step depends on the one before: the version selects the package, the package holds the
// capsule, the capsule holds the table. References are handed to `api` only after every check has
// passed, so a refusal leaks nothing.
Api load() {
    Api api;
    Ref module = import("numpy");
    const std::uint32_t major = numpy_major(module.get());
    std::string multiarray(core_package(major));
    multiarray.append(".multiarray");
    Ref core = import(multiarray.c_str());
    Ref capsule = own(PyObject_GetAttrString(core.get(), "_ARRAY_API"));
    // A null name matches only a capsule that has none; for any other object this returns 0
    // without setting an exception, so one is raised here.
    if (!PyCapsule_IsValid(capsule.get(), nullptr))
        throw runtime_err(fmt("{}._ARRAY_API is not a NumPy C API capsule", multiarray));
    auto** table = static_cast<void**>(PyCapsule_GetPointer(capsule.get(), nullptr));
    if (!table) throw Raised{};

    auto abi = reinterpret_cast<unsigned int (*)()>(table[kSlotAbiVersion]);
    auto feature = reinterpret_cast<unsigned int (*)()>(table[kSlotFeatureVersion]);
    auto endianness = reinterpret_cast<int (*)()>(table[kSlotEndianness]);
    // The ABI version first: a newer table may not have the other two slots.
    const std::uint32_t abi_version = abi();
    // The minimum feature version and little-endian order are passed here so that the other two
    // slots are not called until the ABI is accepted.
    if (auto refusal = api_refusal(abi_version, kMinFeatureVersion, kCpuLittleEndian)) throw runtime_err(*refusal);
    if (auto refusal = api_refusal(abi_version, feature(), endianness())) throw runtime_err(*refusal);

    if (!table[kSlotArrayType]) throw runtime_err(fmt("{}._ARRAY_API has no array type", multiarray));

    Ref frombuffer = own(PyObject_GetAttrString(module.get(), "frombuffer"));
    api.table = table;
    api.ndarray = static_cast<PyTypeObject*>(table[kSlotArrayType]);
    api.module = module.release();
    api.frombuffer = frombuffer.release();
    // The table lives inside NumPy's extension module, which is never unloaded;
    // holding the capsule as well keeps that explicit.
    capsule.release();
    return api;
}

// ---- the buffer holder --------------------------------------------------------

unsigned char g_empty_byte = 0;  // a valid address for empty buffers

// PyBuffer_FillInfo stores a new reference to self in the view, which keeps the memory alive while
// the view is held. The 0 marks the memory writable, so arrays over it can be written too.
int get_buffer(PyObject* self, Py_buffer* view, int flags) noexcept {
    const ArrayBuffer& b = instance<ArrayBuffer>(self)->value();
    return PyBuffer_FillInfo(view, self, b.data, b.nbytes, 0, flags);
}

PyTypeObject* make_buffer_type() {
    ClassSpec spec = ClassSpec::of<ArrayBuffer>("Memory filled by tavik behind a NumPy array.");
    spec.slot(Py_bf_getbuffer, reinterpret_cast<void*>(&get_buffer));
    return spec.create();
}

Ref new_buffer(std::shared_ptr<const void> keep, void* data, std::size_t nbytes) {
    if (nbytes > static_cast<std::size_t>(PY_SSIZE_T_MAX)) throw std::bad_alloc();
    if (nbytes == 0) data = &g_empty_byte;
    return wrap(ArrayBuffer{std::move(keep), data, static_cast<Py_ssize_t>(nbytes)});
}

Ref shape_tuple(std::span<const std::size_t> shape) {
    Ref t = own(PyTuple_New(static_cast<Py_ssize_t>(shape.size())));
    // PyTuple_SetItem takes over the reference even when it fails, hence release().
    for (std::size_t i = 0; i < shape.size(); ++i)
        check(PyTuple_SetItem(t.get(), static_cast<Py_ssize_t>(i), py_int(shape[i]).release()));
    return t;
}

bool format_is(const char* format, char code) {
    // In the buffer protocol a missing format means unsigned bytes.
    if (!format) return code == 'B';
    std::string_view f(format);
    // "<f" becomes "f" and matches 'f'; ">f" keeps both characters and fails, so big-endian arrays
    // are refused.
    if (f.size() == 2 && (f[0] == '<' || f[0] == '=' || f[0] == '@')) f.remove_prefix(1);
    return f.size() == 1 && f[0] == code;
}

bool format_matches(const char* format, Dtype d) {
    switch (d) {
        case Dtype::Float32: return format_is(format, 'f');
        case Dtype::Float64: return format_is(format, 'd');
        // C `long` has 4 bytes on Windows and 8 on 64-bit Linux, so 'l' counts as whichever width
        // it has on this platform.
        case Dtype::Int32: return format_is(format, 'i') || (sizeof(long) == 4 && format_is(format, 'l'));
        case Dtype::Int64:
            return format_is(format, 'q') || (sizeof(long) == 8 && format_is(format, 'l'));
        case Dtype::UInt8: return format_is(format, 'B');
        case Dtype::Bool: return format_is(format, '?');
    }
    return false;
}

// str(obj.dtype), or "?" when even that fails.
std::string dtype_text(PyObject* obj) {
    Ref dtype = Ref::steal(PyObject_GetAttrString(obj, "dtype"));
    Ref text = dtype ? Ref::steal(PyObject_Str(dtype.get())) : Ref();
    Py_ssize_t n = 0;
    const char* s = text ? PyUnicode_AsUTF8AndSize(text.get(), &n) : nullptr;
    if (!s) {
        PyErr_Clear();
        return "?";
    }
    return std::string(s, static_cast<std::size_t>(n));
}

long ndim_of(PyObject* obj) {
    Ref ndim = Ref::steal(PyObject_GetAttrString(obj, "ndim"));
    long v = ndim ? PyLong_AsLong(ndim.get()) : -1;
    // An array never has -1 dimensions, so -1 marks failure; clearing when no error is set does
    // nothing.
    if (v == -1) PyErr_Clear();
    return v;
}

// For a flat float64 array where a 2-D float32 one is wanted: "expected a 2-dimensional float32
// array (got a 1-dimensional float64 array)". Both helpers clear their own errors, so this
// TypeError is the one that shows.
Raised wrong_array(PyObject* obj, Dtype dtype, int ndim) {
    return type_err(fmt("expected a {}-dimensional {} array (got a {}-dimensional {} array)", ndim,
                        dtype_name(dtype), ndim_of(obj), dtype_text(obj)));
}

}  // namespace

const Api& api() {
    // g_api is assigned only after load() returns; if it throws, the next call starts over.
    if (!g_api) g_api = new Api(load());
    return *g_api;
}

std::string_view dtype_name(Dtype d) {
    switch (d) {
        case Dtype::Float32: return "float32";
        case Dtype::Float64: return "float64";
        case Dtype::Int32: return "int32";
        case Dtype::Int64: return "int64";
        case Dtype::UInt8: return "uint8";
        case Dtype::Bool: return "bool";
    }
    return "?";
}

std::size_t dtype_size(Dtype d) {
    switch (d) {
        case Dtype::Float32: return 4;
        case Dtype::Float64: return 8;
        case Dtype::Int32: return 4;
        case Dtype::Int64: return 8;
        case Dtype::UInt8: return 1;
        case Dtype::Bool: return 1;
    }
    return 0;
}

Ref owned_array(std::shared_ptr<const void> keep, void* data, std::size_t nbytes, Dtype dtype,
                std::span<const std::size_t> shape) {
    // Starts at 1, so an empty shape counts one element. Shape {2, 3} of float32 gives 6 * 4 = 24
    // bytes.
    std::size_t count = 1;
    for (std::size_t n : shape) count *= n;
    TAVIK_REQUIRE(count * dtype_size(dtype) == nbytes, "array shape does not cover its buffer");
    const Api& np = api();
    Ref buffer = new_buffer(std::move(keep), data, nbytes);
    Ref name = py_str(dtype_name(dtype));
    Ref flat = own(PyObject_CallFunctionObjArgs(np.frombuffer, buffer.get(), name.get(), nullptr));
    if (shape.size() == 1) return flat;
    Ref dims = shape_tuple(shape);
    Ref reshape = own(PyObject_GetAttrString(flat.get(), "reshape"));
    // Reshaping contiguous data gives a view, so nothing is copied and the result still keeps the
    // buffer alive.
    return own(PyObject_CallFunctionObjArgs(reshape.get(), dims.get(), nullptr));
}

Ref frombuffer(PyObject* buffer, std::string_view dtype) {
    const Api& np = api();
    Ref name = py_str(dtype);
    return own(PyObject_CallFunctionObjArgs(np.frombuffer, buffer, name.get(), nullptr));
}

Raised not_contiguous() { return type_err("The given array is not contiguous or is misaligned."); }

void ArrayRef::Release::operator()(Py_buffer* v) const noexcept {
    // Gives the view back to the exporter, dropping its reference to the array, before freeing the
    // struct that borrow() allocated.
    PyBuffer_Release(v);
    delete v;
}

ArrayRef::~ArrayRef() = default;

ArrayRef ArrayRef::borrow(PyObject* obj, Dtype dtype, int ndim) {
    const Api& np = api();
    if (!PyObject_TypeCheck(obj, np.ndarray)) throw not_an_instance(obj, "ndarray");
    auto* raw = new Py_buffer;
    // Asks for format and strides but not for write access, so sliced, transposed and read-only
    // arrays get through; layout is left to require_contiguous(). The view gets its releasing
    // owner only after success, because a failed request leaves nothing to release.
    if (PyObject_GetBuffer(obj, raw, PyBUF_RECORDS_RO) < 0) {
        // Element types without a buffer format (object, datetime, ...).
        delete raw;
        PyErr_Clear();
        throw wrong_array(obj, dtype, ndim);
    }
    std::unique_ptr<Py_buffer, Release> view(raw);
    if (view->ndim != ndim || view->itemsize != static_cast<Py_ssize_t>(dtype_size(dtype)) ||
        !format_matches(view->format, dtype))
        throw wrong_array(obj, dtype, ndim);
    return ArrayRef(std::move(view), dtype);
}

std::size_t ArrayRef::size() const {
    // A zero-dimensional array has one element; any zero extent makes the product 0.
    std::size_t n = 1;
    for (int i = 0; i < view_->ndim; ++i) n *= static_cast<std::size_t>(view_->shape[i]);
    return n;
}

bool ArrayRef::contiguous_and_aligned() const {
    // Either order passes, so a caller that reads straight through must know which one it has.
    const bool contiguous = PyBuffer_IsContiguous(view_.get(), 'C') || PyBuffer_IsContiguous(view_.get(), 'F');
    const auto address = reinterpret_cast<std::uintptr_t>(view_->buf);
    // The start must be a multiple of the element size: float64 at address 4100 leaves 4 and
    // fails.
    return contiguous && address % dtype_size(dtype_) == 0;
}

void ArrayRef::require_contiguous() const {
    // An empty array has no elements to read, so its address and strides do not matter.
    if (size() != 0 && !contiguous_and_aligned()) throw not_contiguous();
}

}  // namespace numpy

PyTypeObject* PyClass<numpy::ArrayBuffer>::type() {
    static PyTypeObject* cache = nullptr;
    return type_once(cache, numpy::make_buffer_type);
}

}  // namespace tavik::python
