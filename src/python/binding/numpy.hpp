// The NumPy layer: the NumPy interface loaded on the first array call (never
// at import, so `import tavik` works without NumPy), arrays that own buffers
// the module filled, and read-only views of caller arrays through the buffer
// protocol. Only numpy.ndarray (and subclasses) are accepted as input arrays;
// element types are matched exactly (native little-endian), never converted.
//
// Output, zero copy:
//     std::vector<float> grid = ...;
//     std::size_t shape[] = {nx, ny, nz};
//     return numpy::owned_array(std::move(grid), shape);   // writable, C order
// The vector moves into a small buffer-exporting holder (a type that is not a
// module attribute); the array is numpy.frombuffer(holder, dtype).reshape(shape)
// and keeps the holder alive. Bool columns: owned_array(std::vector<std::uint8_t>
// of 0/1, shape, Dtype::Bool).
//
// Input (the checks are separate so a caller can order them as it must):
//     auto coords = numpy::ArrayRef::borrow(obj, numpy::Dtype::Float32, 2);  // TypeError: not an
//                                           // ndarray, other element type, other ndim
//     if (coords.shape(1) != 3) ...;                                         // the caller's own check
//     coords.require_contiguous();          // TypeError "The given array is not contiguous or is
//                                           // misaligned." unless empty; C or Fortran order both pass
//     float x = coords.at<float>(i, 0);     // by strides: right in either order
//     std::span<const std::int32_t> ids = column.values<std::int32_t>();  // 1-D, after the check
// An ArrayRef holds the buffer export (and so a reference to the array) until
// it is destroyed; that reference makes ndarray.resize refuse (short of
// refcheck=False, which NumPy documents as unsafe), so the memory stays put
// even if Python code runs meanwhile.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "python/binding/capi.hpp"
#include "util/fault.hpp"

namespace tavik::python::numpy {

// The loaded interface, process-wide once loaded (never released).
struct Api {
    PyObject* module = nullptr;       // `numpy`
    PyObject* frombuffer = nullptr;   // numpy.frombuffer
    PyTypeObject* ndarray = nullptr;  // from the C API table
    void** table = nullptr;           // the `_ARRAY_API` capsule's table
};

// Loads NumPy on first use: imports `numpy`, reads the major version of
// numpy.__version__, takes `_ARRAY_API` from `numpy._core.multiarray` (major
// above 1) or `numpy.core.multiarray`, and refuses the table with a
// RuntimeError (ABI version above 0x02000000, feature version below NumPy
// 1.15's, byte order not little-endian). Any import or attribute error passes
// through unchanged. A failed load is not remembered: the next call tries again.
const Api& api();

enum class Dtype : std::uint8_t { Float32, Float64, Int32, Int64, UInt8, Bool };

// The NumPy name ("float32", "int32", "bool", ...).
std::string_view dtype_name(Dtype d);
std::size_t dtype_size(Dtype d);

template <class T>
constexpr Dtype dtype_of();
template <> constexpr Dtype dtype_of<float>() { return Dtype::Float32; }
template <> constexpr Dtype dtype_of<double>() { return Dtype::Float64; }
template <> constexpr Dtype dtype_of<std::int32_t>() { return Dtype::Int32; }
template <> constexpr Dtype dtype_of<std::int64_t>() { return Dtype::Int64; }
template <> constexpr Dtype dtype_of<std::uint8_t>() { return Dtype::UInt8; }

// ---- output ------------------------------------------------------------------

// A new array of `dtype` over the bytes `keep` owns (`data`, `nbytes`),
// reshaped to `shape` when that is not one-dimensional. `nbytes` must be the
// product of `shape` times the element size.
Ref owned_array(std::shared_ptr<const void> keep, void* data, std::size_t nbytes, Dtype dtype,
                std::span<const std::size_t> shape);

template <class T>
Ref owned_array(std::vector<T> values, std::span<const std::size_t> shape, Dtype dtype = dtype_of<T>()) {
    TAVIK_REQUIRE(dtype_size(dtype) == sizeof(T), "array element type and C++ type differ in size");
    auto keep = std::make_shared<std::vector<T>>(std::move(values));
    void* data = keep->data();
    std::size_t nbytes = keep->size() * sizeof(T);
    return owned_array(std::shared_ptr<const void>(std::move(keep)), data, nbytes, dtype, shape);
}
// One-dimensional.
template <class T>
Ref owned_array(std::vector<T> values, Dtype dtype = dtype_of<T>()) {
    std::size_t n[] = {values.size()};
    return owned_array(std::move(values), std::span<const std::size_t>(n), dtype);
}

// numpy.frombuffer(buffer, dtype) for a buffer the caller made (for example a
// bytes object of fixed-width names with dtype "S4"; read-only like its bytes).
Ref frombuffer(PyObject* buffer, std::string_view dtype);

// ---- input -------------------------------------------------------------------

// TypeError "The given array is not contiguous or is misaligned.".
Raised not_contiguous();

class ArrayRef {
   public:
    // A read-only view of `obj`, which must be a numpy.ndarray of exactly
    // `dtype` (native byte order) with `ndim` dimensions; otherwise TypeError
    // ("'{}' object is not an instance of 'ndarray'", or "expected a {}-dimensional
    // {} array (got a {}-dimensional {} array)"). Loads NumPy.
    static ArrayRef borrow(PyObject* obj, Dtype dtype, int ndim);

    ArrayRef(ArrayRef&&) noexcept = default;
    ArrayRef& operator=(ArrayRef&&) noexcept = default;
    ~ArrayRef();

    int ndim() const { return view_->ndim; }
    std::size_t shape(int axis) const { return static_cast<std::size_t>(view_->shape[axis]); }
    std::size_t size() const;  // number of elements
    PyObject* object() const { return view_->obj; }

    // C- or Fortran-contiguous, and the data aligned for the element type.
    bool contiguous_and_aligned() const;
    // Raises not_contiguous() unless contiguous_and_aligned() or empty.
    void require_contiguous() const;

    // Element reads by strides (any layout).
    template <class T>
    T at(std::size_t i) const {
        return load<T>(static_cast<const char*>(view_->buf) + static_cast<Py_ssize_t>(i) * view_->strides[0]);
    }
    template <class T>
    T at(std::size_t i, std::size_t j) const {
        return load<T>(static_cast<const char*>(view_->buf) + static_cast<Py_ssize_t>(i) * view_->strides[0] +
                       static_cast<Py_ssize_t>(j) * view_->strides[1]);
    }
    // A one-dimensional array in place. Call require_contiguous() first.
    template <class T>
    std::span<const T> values() const {
        TAVIK_REQUIRE(view_->ndim == 1 && view_->itemsize == static_cast<Py_ssize_t>(sizeof(T)),
                      "array view of the wrong shape or element size");
        if (size() == 0) return {};
        TAVIK_REQUIRE(contiguous_and_aligned(), "array values read before the contiguity check");
        return std::span<const T>(static_cast<const T*>(view_->buf), size());
    }

   private:
    struct Release {
        void operator()(Py_buffer* v) const noexcept;
    };
    explicit ArrayRef(std::unique_ptr<Py_buffer, Release> v, Dtype d) : view_(std::move(v)), dtype_(d) {}
    template <class T>
    static T load(const char* p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    std::unique_ptr<Py_buffer, Release> view_;
    Dtype dtype_;
};

}  // namespace tavik::python::numpy
