// Argument binding and conversion, and results back to Python.
//
// A call goes through three separate steps, so each method can put its
// borrow where it must: (1) bind: `bind<N>(signature, call)` places the
// arguments into the table's slots or raises the interpreter-style TypeError;
// (2) borrow (instance.hpp); (3) convert: `args.get(i, converter)` converts slot i
// and, on failure, adds the note "while processing '<name>'" to the exception
// (type and message unchanged). Converters are plain functions
// `T (PyObject*)` that raise; compose them with triple(), tuple3(),
// sequence_of(). Errors raised by Python code we call (item access, len,
// __float__, __index__) pass through unchanged.
//
// Sequences are those of the interpreter's sequence protocol
// (PySequence_Check: lists, tuples, str, bytes, NumPy arrays, classes with
// __getitem__; not dicts), read item by item. A length a caller object
// reports never reserves more than kReserveLimit items up front.
#pragma once
#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/binding/capi.hpp"
#include "python/binding/errors.hpp"
#include "python/binding/signature.hpp"
#include "util/vec3.hpp"

namespace tavik::python {

inline constexpr std::size_t kReserveLimit = 4096;

// ---- binding ---------------------------------------------------------------

// A METH_FASTCALL | METH_KEYWORDS call: positional args, then keyword values
// named by the kwnames tuple.
struct FastCall {
    PyObject* const* args;
    Py_ssize_t nargs;
    PyObject* kwnames;
};
// A tp_new call: the args tuple and the kwargs dict (may be NULL).
struct TupleCall {
    PyObject* args;
    PyObject* kwargs;
};

// Fill `out` (one borrowed pointer per parameter, NULL when omitted) or raise.
void bind_into(const Signature& s, const FastCall& call, std::span<PyObject*> out);
void bind_into(const Signature& s, const TupleCall& call, std::span<PyObject*> out);

template <std::size_t N>
class Args {
   public:
    explicit Args(const Signature& s) : sig_(&s) {}

    PyObject* operator[](std::size_t i) const { return items_[i]; }  // borrowed; NULL when omitted
    bool given(std::size_t i) const { return items_[i] != nullptr; }

    // Converts argument i (it must be present: required, or checked given()).
    template <class F>
    auto get(std::size_t i, F&& convert) const -> std::invoke_result_t<F&, PyObject*> {
        PyObject* obj = items_[i];
        TAVIK_REQUIRE(obj != nullptr, "required argument absent after binding");
        return with_note(sig_->params[i].name, [&] { return convert(obj); });
    }
    // Converts argument i, or gives `fallback` when it was omitted.
    template <class F, class T>
    auto get_or(std::size_t i, F&& convert, T&& fallback) const -> std::invoke_result_t<F&, PyObject*> {
        if (!items_[i]) return std::forward<T>(fallback);
        return get(i, convert);
    }

    std::span<PyObject*> slots() { return items_; }

   private:
    const Signature* sig_;
    std::array<PyObject*, N> items_{};
};

template <std::size_t N, class Call>
Args<N> bind(const Signature& s, const Call& call) {
    TAVIK_REQUIRE(s.params.size() == N, "signature table and Args<N> disagree");
    Args<N> a(s);
    bind_into(s, call, a.slots());
    return a;
}

// ---- converters (PyObject* -> C++) -----------------------------------------

// str (and subclasses) as a UTF-8 copy; a lone surrogate raises the
// interpreter's encoding error.
std::string to_text(PyObject* obj);
// The same text read in place: the interpreter keeps a str's UTF-8 form with
// the object and a str never changes, so the view holds while `obj` lives
// (an argument lives for the whole call). For readers that only look.
std::string_view to_text_view(PyObject* obj);
// bytes or bytearray (copied), or any other sequence of integers 0..255; a str
// is refused with TypeError.
std::vector<std::uint8_t> to_bytes(PyObject* obj);
// What to_bytes gives, read in place where that is safe: a bytes object never
// changes and an argument lives for the whole call. A bytearray is copied,
// since a signal handler run by a poll during the call could resize it, and
// so is a sequence of integers.
class BytesArg {
public:
    explicit BytesArg(std::span<const std::uint8_t> in_place) : view_(in_place), in_place_(true) {}
    explicit BytesArg(std::vector<std::uint8_t> copy) : copy_(std::move(copy)) {}
    std::span<const std::uint8_t> span() const { return in_place_ ? view_ : std::span<const std::uint8_t>(copy_); }

private:
    std::vector<std::uint8_t> copy_;
    std::span<const std::uint8_t> view_;
    bool in_place_ = false;
};
BytesArg to_bytes_arg(PyObject* obj);
// Exactly a bytes object (or subclass), read in place: valid while `obj` lives.
std::string_view exact_bytes_view(PyObject* obj);
// The interpreter's float conversion (float, int, __float__, __index__).
double to_f64(PyObject* obj);
// The same, narrowed to 32 bits (out-of-range values become infinities).
float to_f32(PyObject* obj);
// None -> absent.
std::optional<float> to_opt_f32(PyObject* obj);
// True, False and NumPy booleans; anything else is a TypeError.
bool to_bool(PyObject* obj);

namespace detail {
std::int64_t as_i64(PyObject* obj);   // the interpreter's messages
std::uint64_t as_u64(PyObject* obj);  // the interpreter's messages
[[noreturn]] void narrow_int_overflow();
}  // namespace detail

// Integers: 64-bit targets keep the interpreter's TypeError/OverflowError
// texts; narrower ones go through a signed 64-bit value and are then
// range-checked ("out of range integral type conversion attempted").
template <std::integral T>
    requires(!std::same_as<T, bool>)
T to_int(PyObject* obj) {
    if constexpr (sizeof(T) == 8 && std::is_unsigned_v<T>) {
        return static_cast<T>(detail::as_u64(obj));
    } else if constexpr (sizeof(T) == 8) {
        return static_cast<T>(detail::as_i64(obj));
    } else {
        std::int64_t v = detail::as_i64(obj);
        if (!std::in_range<T>(v)) detail::narrow_int_overflow();
        return static_cast<T>(v);
    }
}

// The sequence protocol, or TypeError "'{}' object is not an instance of 'Sequence'".
Py_ssize_t sequence_length(PyObject* obj);
Ref sequence_item(PyObject* seq, Py_ssize_t i);
// ValueError "expected a sequence of length {} (got {})".
Raised wrong_sequence_length(std::size_t expected, std::size_t got);
// TypeError for a str given where bytes or a sequence of items is expected.
Raised str_refused(std::string_view expected);

// Exactly N bytes: a sequence of N items, each an integer 0..255 (so a str of
// length N fails on its first item, one of another length on the length).
// Stored as given: no padding, no trimming.
template <std::size_t N>
std::array<char, N> to_fixed_bytes(PyObject* obj) {
    Py_ssize_t n = sequence_length(obj);
    if (static_cast<std::size_t>(n) != N) throw wrong_sequence_length(N, static_cast<std::size_t>(n));
    std::array<char, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        Ref item = sequence_item(obj, static_cast<Py_ssize_t>(i));
        out[i] = static_cast<char>(to_int<std::uint8_t>(item.get()));
    }
    return out;
}

// Any sequence of exactly three items, each converted by `conv`.
template <class F>
auto triple(F conv) {
    return [conv](PyObject* obj) {
        using R = std::invoke_result_t<const F&, PyObject*>;
        Py_ssize_t n = sequence_length(obj);
        if (n != 3) throw wrong_sequence_length(3, static_cast<std::size_t>(n));
        Ref a = sequence_item(obj, 0);
        R x = conv(a.get());
        Ref b = sequence_item(obj, 1);
        R y = conv(b.get());
        Ref c = sequence_item(obj, 2);
        R z = conv(c.get());
        return std::array<R, 3>{std::move(x), std::move(y), std::move(z)};
    };
}

// A tuple (or subclass) of exactly three items; lists and arrays are refused.
// ValueError "expected tuple of length {}, but got tuple of length {}".
void check_tuple_of(PyObject* obj, std::size_t len);
template <class F>
auto tuple3(F conv) {
    return [conv](PyObject* obj) {
        using R = std::invoke_result_t<const F&, PyObject*>;
        check_tuple_of(obj, 3);
        R x = conv(PyTuple_GetItem(obj, 0));
        R y = conv(PyTuple_GetItem(obj, 1));
        R z = conv(PyTuple_GetItem(obj, 2));
        return std::array<R, 3>{std::move(x), std::move(y), std::move(z)};
    };
}

// Any sequence except a str, each item converted by `conv`, in order.
template <class F>
auto sequence_of(F conv) {
    return [conv](PyObject* obj) {
        using R = std::invoke_result_t<const F&, PyObject*>;
        if (PyUnicode_Check(obj)) throw str_refused("a sequence");
        Py_ssize_t n = sequence_length(obj);
        std::vector<R> out;
        out.reserve(std::min(static_cast<std::size_t>(n), kReserveLimit));
        for (Py_ssize_t i = 0; i < n; ++i) {
            util::poll(64);
            Ref item = sequence_item(obj, i);
            out.push_back(conv(item.get()));
        }
        return out;
    };
}

// Position `index` (negative counts from the end) of a sequence of `len`, or
// IndexError "{name} index {index} out of range (len={len})".
std::size_t resolve_index(std::int64_t index, std::size_t len, std::string_view name);

// An (N, 3) array-like: len(obj), then obj[i] and obj[i][0..2] by item access,
// each item through the float conversion; items after the third are ignored.
// Raises nothing of its own: the first error of len, item access or float
// conversion passes through. Exact numpy.ndarray of float64/float32 with at
// least three columns is read through the buffer protocol with the same
// result (NumPy is never imported).
std::vector<Vec3> read_coords_nx3(PyObject* obj);

// ---- results (C++ -> new Python objects) -----------------------------------

inline Ref py_float(double v) { return own(PyFloat_FromDouble(v)); }
template <std::integral T>
Ref py_int(T v) {
    if constexpr (std::same_as<T, bool>) return Ref::borrow(v ? Py_True : Py_False);
    else if constexpr (std::is_signed_v<T>) return own(PyLong_FromLongLong(static_cast<long long>(v)));
    else return own(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v)));
}
inline Ref py_bool(bool v) { return Ref::borrow(v ? Py_True : Py_False); }
inline Ref py_none() { return Ref::borrow(Py_None); }
// `text` must be UTF-8; invalid bytes raise UnicodeDecodeError.
inline Ref py_str(std::string_view text) {
    return own(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}
inline Ref py_bytes(std::string_view bytes) {
    return own(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}
inline Ref py_bytes(std::span<const std::uint8_t> bytes) {
    return py_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// A new bytes object that `write(place)` fills where it lives: place(size),
// called once, makes the object and gives its buffer, so nothing is copied.
template <class Write>
Ref py_bytes_written(Write&& write) {
    Ref out;
    write([&out](std::size_t size) -> std::uint8_t* {
        out = own(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
        char* buffer = PyBytes_AsString(out.get());
        if (!buffer) throw Raised{};
        return reinterpret_cast<std::uint8_t*>(buffer);
    });
    return out;
}
// A new list: one item per element of `range`, made by `to_item` (-> Ref).
template <class Range, class F>
Ref py_list(const Range& range, F&& to_item) {
    Ref list = own(PyList_New(0));
    for (const auto& e : range) {
        util::poll(64);
        Ref item = to_item(e);
        check(PyList_Append(list.get(), item.get()));
    }
    return list;
}
// A new tuple of the given items.
template <class... R>
Ref py_tuple(R&&... items) {
    Ref t = own(PyTuple_New(sizeof...(R)));
    Py_ssize_t i = 0;
    // PyTuple_SetItem steals, so hand over each Ref.
    ((check(PyTuple_SetItem(t.get(), i++, Ref(std::forward<R>(items)).release()))), ...);
    return t;
}

}  // namespace tavik::python
