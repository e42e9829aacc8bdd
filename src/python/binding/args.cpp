// Binder front ends (vectorcall and tuple/dict) over plan_binding, the
// argument converters, resolve_index and read_coords_nx3. A keyword that has
// no UTF-8 form (a lone surrogate) can match no parameter; its message shows
// it backslash-escaped.
#include "python/binding/args.hpp"

#include <algorithm>
#include <cstring>
#include <deque>

#include "python/binding/index.hpp"
#include "util/format.hpp"

namespace tavik::python {

namespace {

// UTF-8 views of the call's keyword names, in call order.
class KeywordTexts {
   public:
    // Adds exactly one view per keyword, even for a key that can't be encoded, so the k-th name
    // always belongs to the value at position nargs + k.
    void add(PyObject* key) {
        if (!PyUnicode_Check(key)) {
            // The interpreter only passes str keywords; stay safe anyway.
            views_.push_back(fallback(key));
            return;
        }
        Py_ssize_t n = 0;
        const char* s = PyUnicode_AsUTF8AndSize(key, &n);
        if (s) {
            views_.push_back(std::string_view(s, static_cast<std::size_t>(n)));
            return;
        }
        // The failed encoding left an exception set; it must go before further interpreter calls,
        // and the binder reports its own TypeError instead.
        PyErr_Clear();
        views_.push_back(fallback(key));
    }
    std::span<const std::string_view> views() const { return views_; }

   private:
    std::string_view fallback(PyObject* key) {
        Ref str = Ref::steal(PyObject_Str(key));
        Ref enc = str ? Ref::steal(PyUnicode_AsEncodedString(str.get(), "utf-8", "backslashreplace")) : Ref();
        char* p = nullptr;
        Py_ssize_t n = 0;
        if (!enc || PyBytes_AsStringAndSize(enc.get(), &p, &n) < 0) {
            PyErr_Clear();
            return owned_.emplace_back("?");
        }
        return owned_.emplace_back(p, static_cast<std::size_t>(n));
    }
    // Each view points into the key's own cached UTF-8 form or into owned_, so the keys must
    // outlive this object.
    std::vector<std::string_view> views_;
    // A deque, because adding at its end never moves the strings already stored. In a vector,
    // growth would move short strings and leave their views dangling.
    std::deque<std::string> owned_;
};

// Values holds the positional arguments first, then the keyword values in call order. The plan
// gives each parameter an index into it: with nargs = 1 and one keyword, that keyword's value is
// values[1]. Parameters left at kAbsent become null in out.
void place(const Signature& s, std::span<PyObject* const> values, std::size_t nargs, const KeywordTexts& kw,
           std::span<PyObject*> out) {
    // The plan lives on the stack to spare an allocation per call; it has room for 32 parameters.
    std::size_t slots[32];
    std::span<std::size_t> plan(slots, s.params.size());
    if (auto failure = plan_binding(s, nargs, kw.views(), plan)) throw type_err(*failure);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = plan[i] == kAbsent ? nullptr : values[plan[i]];
}

}  // namespace

// Nothing is copied here: the interpreter already lays out keyword values right behind the
// positional ones, and nargs counts only the positional ones. A null kwnames means no keywords.
void bind_into(const Signature& s, const FastCall& call, std::span<PyObject*> out) {
    KeywordTexts kw;
    std::size_t nkw = 0;
    if (call.kwnames) {
        nkw = static_cast<std::size_t>(PyTuple_Size(call.kwnames));
        for (std::size_t k = 0; k < nkw; ++k) kw.add(PyTuple_GetItem(call.kwnames, static_cast<Py_ssize_t>(k)));
    }
    auto nargs = static_cast<std::size_t>(call.nargs);
    place(s, std::span<PyObject* const>(call.args, nargs + nkw), nargs, kw, out);
}

void bind_into(const Signature& s, const TupleCall& call, std::span<PyObject*> out) {
    std::vector<PyObject*> values;
    auto nargs = static_cast<std::size_t>(PyTuple_Size(call.args));
    // The 4 is only a guess at the number of keywords; the vector grows if there are more.
    values.reserve(nargs + 4);
    for (std::size_t i = 0; i < nargs; ++i) values.push_back(PyTuple_GetItem(call.args, static_cast<Py_ssize_t>(i)));
    KeywordTexts kw;
    if (call.kwargs) {
        Py_ssize_t pos = 0;
        PyObject *key = nullptr, *value = nullptr;
        // Name and value are added in the same step, which keeps both lists in one order. The
        // references are borrowed from the dict.
        while (PyDict_Next(call.kwargs, &pos, &key, &value)) {
            kw.add(key);
            values.push_back(value);
        }
    }
    place(s, values, nargs, kw, out);
}

// ---- converters --------------------------------------------------------------

std::string_view to_text_view(PyObject* obj) {
    if (!PyUnicode_Check(obj)) throw not_an_instance(obj, "str");
    Py_ssize_t n = 0;
    // The explicit length keeps embedded zero characters in the view.
    const char* s = PyUnicode_AsUTF8AndSize(obj, &n);
    if (!s) throw Raised{};
    return std::string_view(s, static_cast<std::size_t>(n));
}

std::string to_text(PyObject* obj) { return std::string(to_text_view(obj)); }

// Sets the TypeError and returns the Raised, so the caller writes the throw itself.
Raised str_refused(std::string_view expected) {
    return type_err(fmt("expected {}, got 'str'", expected));
}

Py_ssize_t sequence_length(PyObject* obj) {
    if (!PySequence_Check(obj)) throw not_an_instance(obj, "Sequence");
    Py_ssize_t n = PySequence_Size(obj);
    if (n < 0) throw Raised{};
    return n;
}

Ref sequence_item(PyObject* seq, Py_ssize_t i) { return own(PySequence_GetItem(seq, i)); }

Raised wrong_sequence_length(std::size_t expected, std::size_t got) {
    return value_err(fmt("expected a sequence of length {} (got {})", expected, got));
}

std::vector<std::uint8_t> to_bytes(PyObject* obj) {
    if (PyBytes_Check(obj)) {
        char* p = nullptr;
        Py_ssize_t n = 0;
        // Passing a length pointer also lets bytes with embedded zeros through; without one the
        // call rejects them.
        check(PyBytes_AsStringAndSize(obj, &p, &n));
        // Same-type pointers: one block copy, not a byte-by-byte conversion.
        const auto* u = reinterpret_cast<const std::uint8_t*>(p);
        return std::vector<std::uint8_t>(u, u + n);
    }
    if (PyByteArray_Check(obj)) {
        const auto* u = reinterpret_cast<const std::uint8_t*>(PyByteArray_AsString(obj));
        Py_ssize_t n = PyByteArray_Size(obj);
        return std::vector<std::uint8_t>(u, u + n);
    }
    // A str is itself a sequence, and sequence_of would refuse it as well, but with "a sequence"
    // in the message instead of "bytes".
    if (PyUnicode_Check(obj)) throw str_refused("bytes");
    return sequence_of(to_int<std::uint8_t>)(obj);
}

BytesArg to_bytes_arg(PyObject* obj) {
    if (PyBytes_Check(obj)) {
        char* p = nullptr;
        Py_ssize_t n = 0;
        check(PyBytes_AsStringAndSize(obj, &p, &n));
        return BytesArg(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(p), std::size_t(n)));
    }
    return BytesArg(to_bytes(obj));
}

std::string_view exact_bytes_view(PyObject* obj) {
    if (!PyBytes_Check(obj)) throw not_an_instance(obj, "bytes");
    char* p = nullptr;
    Py_ssize_t n = 0;
    check(PyBytes_AsStringAndSize(obj, &p, &n));
    return std::string_view(p, static_cast<std::size_t>(n));
}

double to_f64(PyObject* obj) {
    double v = PyFloat_AsDouble(obj);
    // -1.0 is both a valid result and the error signal, so only a set exception tells them apart.
    if (v == -1.0 && PyErr_Occurred()) throw Raised{};
    return v;
}

// IEEE narrowing: out-of-range values become infinities, NaN stays NaN.
float to_f32(PyObject* obj) { return static_cast<float>(to_f64(obj)); }

std::optional<float> to_opt_f32(PyObject* obj) {
    if (obj == Py_None) return std::nullopt;
    return to_f32(obj);
}

namespace {
// Compares the type's module and name as text, so NumPy need not be imported. A subclass defined
// in another module doesn't match.
bool is_numpy_type(PyObject* obj, std::initializer_list<std::string_view> names) {
    PyObject* type = as_object(Py_TYPE(obj));
    Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
    if (!module) {
        PyErr_Clear();
        return false;
    }
    if (!PyUnicode_Check(module.get()) || PyUnicode_CompareWithASCIIString(module.get(), "numpy") != 0) return false;
    std::string name = type_name(obj);
    return std::find(names.begin(), names.end(), name) != names.end();
}
}  // namespace

bool to_bool(PyObject* obj) {
    if (PyBool_Check(obj)) return obj == Py_True;
    // NumPy's boolean scalar type goes by either name, depending on the release.
    if (is_numpy_type(obj, {"bool_", "bool"})) return check(PyObject_IsTrue(obj)) != 0;
    throw not_an_instance(obj, "bool");
}

namespace detail {

std::int64_t as_i64(PyObject* obj) {
    // Stops the build on platforms where long has 32 bits, since values would be cut to a smaller
    // range there.
    static_assert(sizeof(long) == 8, "PyLong_AsLong must give a signed 64-bit value");
    long v = PyLong_AsLong(obj);
    if (v == -1 && PyErr_Occurred()) throw Raised{};
    return v;
}

std::uint64_t as_u64(PyObject* obj) {
    // PyLong_AsUnsignedLongLong accepts only int objects, so __index__ is applied first.
    // PyLong_AsLong in as_i64 does this by itself.
    Ref index = own(PyNumber_Index(obj));
    unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw Raised{};
    return v;
}

// Reached when a value fits 64 bits but not the target, such as 300 for uint8_t. A value like
// 2**70 fails earlier, in as_i64, with the interpreter's own message.
void narrow_int_overflow() { throw overflow_err("out of range integral type conversion attempted"); }

}  // namespace detail

void check_tuple_of(PyObject* obj, std::size_t len) {
    if (!PyTuple_Check(obj)) throw not_an_instance(obj, "tuple");
    auto n = static_cast<std::size_t>(PyTuple_Size(obj));
    if (n != len) throw value_err(fmt("expected tuple of length {}, but got tuple of length {}", len, n));
}

// With len 5, index -1 gives 4, while 5 and -6 raise IndexError.
std::size_t resolve_index(std::int64_t index, std::size_t len, std::string_view name) {
    if (auto pos = resolve_position(index, len)) return *pos;
    throw index_err(index_out_of_range_text(name, index, len));
}

// ---- read_coords_nx3 ---------------------------------------------------------

namespace {

// A native little-endian float64/float32 format code of the buffer protocol.
int float_format_size(const char* format) {
    if (!format) return 0;
    std::string_view f(format);
    // A big-endian code such as ">d" keeps its prefix, matches neither letter and gives 0, which
    // sends the array to item access.
    if (!f.empty() && (f[0] == '<' || f[0] == '=' || f[0] == '@')) f.remove_prefix(1);
    if (f == "d") return 8;
    if (f == "f") return 4;
    return 0;
}

// The buffer path: only for an exact numpy.ndarray of shape (N, >=3) of
// float64/float32, where it reads exactly what item access would give.
bool read_float_array(PyObject* obj, std::vector<Vec3>& out) {
    if (!is_numpy_type(obj, {"ndarray"})) return false;
    Py_buffer view;
    if (PyObject_GetBuffer(obj, &view, PyBUF_RECORDS_RO) < 0) {
        // A refused buffer isn't an error of the call: false lets read_coords_nx3 fall back to
        // item access.
        PyErr_Clear();
        return false;
    }
    // Declared only once the buffer is held, so it is released on every later exit, exceptions
    // included.
    struct Release {
        Py_buffer* v;
        ~Release() { PyBuffer_Release(v); }
    } release{&view};
    int size = float_format_size(view.format);
    // The ndim test comes first, because shape[1] exists only with two dimensions.
    if (view.ndim != 2 || !view.shape || !view.strides || view.shape[1] < 3 || size == 0 || view.itemsize != size)
        return false;
    auto rows = static_cast<std::size_t>(view.shape[0]);
    // Broadcast arrays can report many rows over little memory.
    out.reserve(std::min(rows, kReserveLimit));
    const char* base = static_cast<const char*>(view.buf);
    for (std::size_t i = 0; i < rows; ++i) {
        util::poll(4);
        float xyz[3];
        for (int j = 0; j < 3; ++j) {
            // Strides are in bytes and may be negative, so slices and reversed arrays work too. In
            // a packed float64 (N, 3) array they are 24 and 8, which puts row 2, column 1 at byte
            // 56.
            const char* p = base + static_cast<Py_ssize_t>(i) * view.strides[0] + j * view.strides[1];
            if (size == 8) {
                double d;
                // Copied with memcpy because an array element need not be aligned for its type.
                std::memcpy(&d, p, sizeof d);
                xyz[j] = static_cast<float>(d);
            } else {
                std::memcpy(&xyz[j], p, sizeof(float));
            }
        }
        out.push_back(Vec3(xyz[0], xyz[1], xyz[2]));
    }
    return true;
}

// Uses general item access with an int key, so a mapping keyed 0, 1, 2 works here, unlike with
// sequence_item.
Ref item_at(PyObject* obj, Py_ssize_t i) {
    Ref key = own(PyLong_FromSsize_t(i));
    return own(PyObject_GetItem(obj, key.get()));
}

}  // namespace

std::vector<Vec3> read_coords_nx3(PyObject* obj) {
    std::vector<Vec3> out;
    if (read_float_array(obj, out)) return out;
    out.clear();
    Py_ssize_t n = PyObject_Size(obj);
    if (n < 0) throw Raised{};
    out.reserve(std::min(static_cast<std::size_t>(n), kReserveLimit));
    // The length is read once: rows added during the loop are ignored, and for rows removed the
    // outcome is left to item access.
    for (Py_ssize_t i = 0; i < n; ++i) {
        util::poll(128);
        Ref row = item_at(obj, i);
        float xyz[3];
        for (int j = 0; j < 3; ++j) {
            Ref item = item_at(row.get(), j);
            xyz[j] = to_f32(item.get());
        }
        out.push_back(Vec3(xyz[0], xyz[1], xyz[2]));
    }
    return out;
}

}  // namespace tavik::python
