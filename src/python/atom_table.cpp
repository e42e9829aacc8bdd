// The PyAtomTable class: a flat atom table filled from NumPy columns or
// snapshot bytes, read back as NumPy columns in the AtomWorks conventions,
// written as snapshot bytes, and asked for the inferred bonds of its small
// molecules. Text columns take str items as they are and decode bytes-like
// items as UTF-8 with U+FFFD for invalid sequences. Reading their items runs
// caller code, which can resize or free a caller array's memory, so numeric
// columns are copied out first, each under a buffer export taken just then.
// Which molecule type a row has and which rows form an entity is decided in
// adapters/atomworks/from_columns; this file only converts.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/atomworks/columns.hpp"
#include "adapters/atomworks/from_columns.hpp"
#include "analysis/bonds/covalent.hpp"
#include "ops/wire/deserialize.hpp"
#include "ops/wire/serialize.hpp"
#include "python/atom_table.hpp"
#include "python/binding/class_builder.hpp"
#include "python/binding/numpy.hpp"
#include "util/format.hpp"
#include "util/utf8.hpp"

namespace tavik::python {

namespace atom_table {
namespace {

using adapters::AtomTable;
using numpy::ArrayRef;
using numpy::Dtype;

Raised length_mismatch(std::string_view name, std::size_t len, std::size_t n) {
    return value_err(fmt("{}: length {} != atom count {}", name, len, n));
}

void check_len(std::size_t len, std::size_t n) {
    if (len != n) throw length_mismatch("chain_ids", len, n);
}

// Invalid sequences become U+FFFD, one per maximal invalid subpart (as
// Python's "replace" error handler does).
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    for (;;) {
        auto valid = utf8::validate(bytes);
        if (valid) {
            out.append(bytes);
            return out;
        }
        const utf8::Utf8Error& e = valid.error();
        out.append(bytes.substr(0, e.valid_up_to));
        out.append("\xEF\xBF\xBD");
        if (!e.error_len) return out;
        bytes.remove_prefix(e.valid_up_to + *e.error_len);
    }
}

std::string item_text(PyObject* item) {
    if (PyUnicode_Check(item)) {
        Py_ssize_t n = 0;
        const char* s = PyUnicode_AsUTF8AndSize(item, &n);
        if (!s) throw Raised{};
        return std::string(s, static_cast<std::size_t>(n));
    }
    if (PyBytes_Check(item)) {
        char* p = nullptr;
        Py_ssize_t n = 0;
        check(PyBytes_AsStringAndSize(item, &p, &n));
        return lossy_utf8(std::string_view(p, static_cast<std::size_t>(n)));
    }
    const std::vector<std::uint8_t> bytes = to_bytes(item);
    return lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// An exact one-dimensional ndarray of native UCS4 texts ('U') or, when
// `bytes_too`, byte strings ('S'), read from its buffer with the result item
// access would give (items lose their trailing NULs). None when the array is
// anything else. NumPy is loaded by the coords check before any text column
// is read.
class TextArray {
   public:
    static std::optional<TextArray> of(PyObject* values, bool bytes_too) {
        if (Py_TYPE(values) != numpy::api().ndarray) return std::nullopt;
        TextArray t;
        if (PyObject_GetBuffer(values, &t.view_, PyBUF_RECORDS_RO) < 0) {
            PyErr_Clear();
            return std::nullopt;
        }
        t.held_ = true;
        const Py_buffer& v = t.view_;
        if (v.ndim != 1 || v.itemsize <= 0 || !v.format) return std::nullopt;
        std::string_view format(v.format);
        if (!format.empty() && (format[0] == '<' || format[0] == '=' || format[0] == '@')) format.remove_prefix(1);
        if (format.empty()) return std::nullopt;
        t.kind_ = format.back();
        format.remove_suffix(1);
        if (format != std::to_string(t.kind_ == 'w' ? v.itemsize / 4 : v.itemsize) ||
            !(t.kind_ == 'w' || (t.kind_ == 's' && bytes_too)))
            return std::nullopt;
        return t;
    }

    TextArray(TextArray&& o) noexcept : view_(o.view_), held_(std::exchange(o.held_, false)), kind_(o.kind_) {}
    TextArray& operator=(TextArray&&) = delete;
    ~TextArray() {
        if (held_) PyBuffer_Release(&view_);
    }

    std::size_t size() const { return static_cast<std::size_t>(view_.shape[0]); }

    // The items; None when one holds a code point that no str can carry into
    // UTF-8 (item access decides then).
    std::optional<std::vector<std::string>> items() const {
        std::vector<std::string> out;
        out.reserve(size());
        if (!each([&](std::string&& text) { out.push_back(std::move(text)); })) return std::nullopt;
        return out;
    }
    // Whether items() would give them, without making any.
    bool convertible() const {
        if (kind_ == 's') return true;
        const std::size_t count = static_cast<std::size_t>(view_.itemsize) / 4;
        for (std::size_t i = 0; i < size(); ++i) {
            util::poll(16 + count);
            const char* p = static_cast<const char*>(view_.buf) + static_cast<Py_ssize_t>(i) * view_.strides[0];
            for (std::size_t k = 0; k < count; ++k) {
                std::uint32_t cp;
                std::memcpy(&cp, p + 4 * k, 4);
                if (!valid_code_point(cp)) return false;
            }
        }
        return true;
    }

   private:
    TextArray() = default;

    static bool valid_code_point(std::uint32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

    template <class Sink>
    bool each(Sink&& sink) const {
        const auto width = static_cast<std::size_t>(view_.itemsize);
        for (std::size_t i = 0; i < size(); ++i) {
            util::poll(16 + width);
            const char* p = static_cast<const char*>(view_.buf) + static_cast<Py_ssize_t>(i) * view_.strides[0];
            if (kind_ == 's') {
                std::size_t len = width;
                while (len > 0 && p[len - 1] == '\0') --len;
                sink(lossy_utf8(std::string_view(p, len)));
                continue;
            }
            std::size_t count = width / 4;
            auto code_at = [&](std::size_t k) {
                std::uint32_t cp;
                std::memcpy(&cp, p + 4 * k, 4);
                return cp;
            };
            while (count > 0 && code_at(count - 1) == 0) --count;
            std::string text;
            text.reserve(count);
            for (std::size_t k = 0; k < count; ++k) {
                const std::uint32_t cp = code_at(k);
                if (!valid_code_point(cp)) return false;
                utf8::append_utf8(text, char32_t(cp));
            }
            sink(std::move(text));
        }
        return true;
    }

    Py_buffer view_{};
    bool held_ = false;
    char kind_ = 0;
};

// len(values), then values[0 .. n-1]; errors of len and item access pass
// through with the column's note. `n` rows of coordinates already exist, so
// reserving n is safe once the length matched.
std::vector<std::string> read_str_column(PyObject* values, std::size_t n, std::string_view name) {
    if (auto array = TextArray::of(values, true); array && array->size() == n)
        if (auto items = array->items()) return std::move(*items);
    const auto len = with_note(name, [&] {
        const Py_ssize_t l = PyObject_Size(values);
        if (l < 0) throw Raised{};
        return static_cast<std::size_t>(l);
    });
    if (len != n) throw length_mismatch(name, len, n);
    return with_note(name, [&] {
        // For a non-negative index the sequence slot and the subscript agree;
        // the sequence slot spares an int object per row.
        const bool sequence = PySequence_Check(values) != 0;
        std::vector<std::string> out;
        out.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            util::poll(64);
            Ref item;
            if (sequence) {
                item = own(PySequence_GetItem(values, static_cast<Py_ssize_t>(i)));
            } else {
                Ref key = py_int(i);
                item = own(PyObject_GetItem(values, key.get()));
            }
            out.push_back(item_text(item.get()));
        }
        return out;
    });
}

// A caller's numeric column as it was when copied; its length and layout are
// checked later, in their turn.
template <class T>
struct CopiedColumn {
    std::vector<T> values;  // empty unless laid out and of the expected length
    std::size_t size = 0;
    bool laid_out = true;  // contiguous and aligned, or empty
};

template <class T>
CopiedColumn<T> copy_column(const ArrayRef& array, std::size_t n) {
    CopiedColumn<T> c;
    c.size = array.size();
    c.laid_out = c.size == 0 || array.contiguous_and_aligned();
    if (c.laid_out && c.size == n) {
        const std::span<const T> v = array.values<T>();
        c.values.assign(v.begin(), v.end());
    }
    return c;
}

template <class T>
std::span<const T> checked_slice(const CopiedColumn<T>& c, std::size_t n, std::string_view name) {
    if (!c.laid_out) throw numpy::not_contiguous();
    if (c.size != n) throw length_mismatch(name, c.size, n);
    return c.values;
}

// The NumPy array of a list of texts, as numpy.array chooses its type; runs
// of one text share one str object.
Ref str_array(const std::vector<std::string>& texts) {
    const numpy::Api& np = numpy::api();
    Ref list = own(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    Ref previous;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        util::poll(32);
        if (!previous || texts[i] != texts[i - 1]) previous = py_str(texts[i]);
        check(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), Ref(previous).release()));
    }
    Ref array = own(PyObject_GetAttrString(np.module, "array"));
    return own(PyObject_CallFunctionObjArgs(array.get(), list.get(), nullptr));
}

// An "S{N}" array over a bytes object of N bytes per name, trailing spaces
// turned into zero bytes so the items read without them.
template <std::size_t N>
Ref names_array(const std::vector<chemistry::FixedName<N>>& names, std::string_view dtype) {
    Ref bytes = own(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(names.size() * N)));
    char* out = PyBytes_AsString(bytes.get());
    if (!out) throw Raised{};
    for (const auto& name : names) {
        std::copy(name.bytes.begin(), name.bytes.end(), out);
        for (std::size_t j = N; j > 0 && out[j - 1] == ' '; --j) out[j - 1] = '\0';
        out += N;
    }
    return numpy::frombuffer(bytes.get(), dtype);
}

}  // namespace
}  // namespace atom_table

namespace {

using namespace atom_table;
namespace aw = adapters::atomworks;
using adapters::AtomTable;
using numpy::ArrayRef;
using numpy::Dtype;

constexpr Param kFromColumnsParams[] = {
    arg("coords"),
    arg("atom_names"),
    arg("elements"),
    arg("res_ids"),
    arg("res_names"),
    arg("chain_ids"),
    opt("occupancies", "None"),
    opt("b_factors", "None"),
    opt("mol_types", "None"),
    opt("chain_types", "None"),
    opt("entity_ids", "None"),
    opt("observed", "None"),
};
enum Column : std::size_t {
    kCoords, kAtomNames, kElements, kResIds, kResNames, kChainIds,
    kOccupancies, kBFactors, kMolTypes, kChainTypes, kEntityIds, kObserved,
};
constexpr Param kBytesParams[] = {arg("bytes")};

constexpr Signature kFromColumns{"PyAtomTable", "from_columns", kFromColumnsParams};
constexpr Signature kFromAssemblyBytes{"PyAtomTable", "from_assembly_bytes", kBytesParams};
constexpr Signature kToAssemblyBytes{"PyAtomTable", "to_assembly_bytes", {}, true};
constexpr Signature kBonds{"PyAtomTable", "bonds", {}, true};

using Table = Shared<PyAtomTable>;
using Call = Args<std::size(kFromColumnsParams)>;

bool present(const Call& a, std::size_t i) { return a.given(i) && a[i] != Py_None; }

template <Dtype D, int Ndim>
ArrayRef array_of(PyObject* obj) {
    return ArrayRef::borrow(obj, D, Ndim);
}

// The type check alone: the export is released at once.
template <Dtype D>
void check_column_type(const Call& a, std::size_t i) {
    if (present(a, i)) a.get(i, array_of<D, 1>);
}

template <class T, Dtype D>
std::optional<CopiedColumn<T>> optional_copy(const Call& a, std::size_t i, std::size_t n) {
    if (!present(a, i)) return std::nullopt;
    return copy_column<T>(a.get(i, array_of<D, 1>), n);
}

template <class T>
std::optional<std::span<const T>> optional_slice(const std::optional<CopiedColumn<T>>& column, std::size_t n,
                                                 std::string_view name) {
    if (!column) return std::nullopt;
    return checked_slice<T>(*column, n, name);
}

// chain_ids, read only when its length is the expected row count; otherwise
// its items are only type-checked, and the count is refused in its turn.
struct ChainIds {
    std::vector<std::string> items;
    std::size_t size = 0;
    bool read = false;
};

// A sequence (not a str) of str items; a 'U' array is read from its buffer.
ChainIds read_chain_ids(PyObject* obj, std::size_t expected) {
    if (auto array = TextArray::of(obj, false)) {
        if (array->size() != expected && array->convertible()) return {{}, array->size(), false};
        if (array->size() == expected)
            if (auto items = array->items()) return {std::move(*items), expected, true};
    }
    if (PyUnicode_Check(obj)) throw str_refused("a sequence");
    const auto len = static_cast<std::size_t>(sequence_length(obj));
    ChainIds out{{}, len, len == expected};
    if (out.read) out.items.reserve(len);
    for (std::size_t i = 0; i < len; ++i) {
        util::poll(64);
        Ref item = sequence_item(obj, static_cast<Py_ssize_t>(i));
        std::string text = to_text(item.get());
        if (out.read) out.items.push_back(std::move(text));
    }
    return out;
}

// The numeric columns, copied while no caller code runs; each export is
// taken afresh, after every caller call before it.
struct Numbers {
    std::size_t n = 0;
    std::vector<Vec3> coords;
    CopiedColumn<std::int32_t> res_ids;
    std::optional<CopiedColumn<float>> occupancies, b_factors;
    std::optional<CopiedColumn<std::int32_t>> chain_types, entity_ids;
    std::optional<CopiedColumn<std::uint8_t>> observed;  // bool read as bytes
};

Numbers copy_numbers(const Call& a) {
    Numbers out;
    {
        const ArrayRef coords = a.get(kCoords, array_of<Dtype::Float32, 2>);
        if (coords.shape(1) != 3)
            throw value_err(fmt("coords must be (N, 3); got [{}, {}]", coords.shape(0), coords.shape(1)));
        out.n = coords.shape(0);
        coords.require_contiguous();
        out.coords.reserve(out.n);
        for (std::size_t i = 0; i < out.n; ++i)
            out.coords.emplace_back(coords.at<float>(i, 0), coords.at<float>(i, 1), coords.at<float>(i, 2));
    }
    const std::size_t n = out.n;
    out.res_ids = copy_column<std::int32_t>(a.get(kResIds, array_of<Dtype::Int32, 1>), n);
    out.occupancies = optional_copy<float, Dtype::Float32>(a, kOccupancies, n);
    out.b_factors = optional_copy<float, Dtype::Float32>(a, kBFactors, n);
    out.chain_types = optional_copy<std::int32_t, Dtype::Int32>(a, kChainTypes, n);
    out.entity_ids = optional_copy<std::int32_t, Dtype::Int32>(a, kEntityIds, n);
    out.observed = optional_copy<std::uint8_t, Dtype::Bool>(a, kObserved, n);
    return out;
}

Ref from_columns(PyObject*, const FastCall& call) {
    auto a = bind<std::size(kFromColumnsParams)>(kFromColumns, call);
    // Types first, in this order; nothing is read before all of them pass.
    const std::size_t rows = a.get(kCoords, array_of<Dtype::Float32, 2>).shape(0);
    a.get(kResIds, array_of<Dtype::Int32, 1>);
    ChainIds chain_ids = a.get(kChainIds, [&](PyObject* obj) { return read_chain_ids(obj, rows); });
    check_column_type<Dtype::Float32>(a, kOccupancies);
    check_column_type<Dtype::Float32>(a, kBFactors);
    check_column_type<Dtype::Int32>(a, kChainTypes);
    check_column_type<Dtype::Int32>(a, kEntityIds);
    check_column_type<Dtype::Bool>(a, kObserved);

    const Numbers numbers = copy_numbers(a);
    const std::size_t n = numbers.n;

    const std::vector<std::string> atom_names = read_str_column(a[kAtomNames], n, "atom_names");
    const std::vector<std::string> elements = read_str_column(a[kElements], n, "elements");
    const std::vector<std::string> res_names = read_str_column(a[kResNames], n, "res_names");
    std::optional<std::vector<std::string>> mol_types;
    if (present(a, kMolTypes)) mol_types = read_str_column(a[kMolTypes], n, "mol_types");
    check_len(chain_ids.size, n);
    if (!chain_ids.read) {  // caller code brought the coords to the count of chain_ids
        chain_ids = a.get(kChainIds, [&](PyObject* obj) { return read_chain_ids(obj, n); });
        check_len(chain_ids.size, n);
    }

    const auto res_ids = checked_slice<std::int32_t>(numbers.res_ids, n, "res_ids");
    const auto occupancies = optional_slice<float>(numbers.occupancies, n, "occupancies");
    const auto b_factors = optional_slice<float>(numbers.b_factors, n, "b_factors");
    const auto chain_types = optional_slice<std::int32_t>(numbers.chain_types, n, "chain_types");
    // Bool columns are read as bytes: any non-zero byte is true.
    const auto observed = optional_slice<std::uint8_t>(numbers.observed, n, "observed");

    const std::vector<std::uint8_t> types = aw::classify_mol_types(n, chain_types, mol_types, res_names);

    aw::Groups groups;
    if (const auto ids = optional_slice<std::int32_t>(numbers.entity_ids, n, "entity_ids"))
        groups = aw::unique_in_order<std::int32_t>(n, [&](std::size_t i) { return (*ids)[i]; });
    else
        groups = aw::synthesize_entity_ids(chain_ids.items, types);

    const aw::ColumnRows columns{.coords = numbers.coords,
                                 .atom_names = atom_names,
                                 .elements = elements,
                                 .res_names = res_names,
                                 .chain_ids = chain_ids.items,
                                 .res_ids = res_ids,
                                 .occupancies = occupancies,
                                 .b_factors = b_factors,
                                 .observed = observed};
    AtomTable table = aw::table_from_columns(columns, types, groups);
    return wrap(PyAtomTable{std::move(table)});
}

Ref from_assembly_bytes(PyObject*, const FastCall& call) {
    auto a = bind<1>(kFromAssemblyBytes, call);
    const std::string_view bytes = a.get(0, exact_bytes_view);
    auto assembly = ops::wire::deserialize::deserialize_assembly(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!assembly) throw value_err(assembly.error());
    return wrap(PyAtomTable{AtomTable::from_entities(assembly->entities())});
}

Ref to_assembly_bytes(PyObject* self, const FastCall& call) {
    bind<0>(kToAssemblyBytes, call);
    Table t(self);
    const std::vector<MoleculeEntity> entities = AtomTable::into_entities(t->table);
    return py_bytes_written([&](const auto& place) { ops::wire::serialize::serialize_entities_into(entities, place); });
}

// Bond order value + 1: 1 single, 2 double (3 triple and 4 aromatic are never inferred).
Ref bonds(PyObject* self, const FastCall& call) {
    bind<0>(kBonds, call);
    Table t(self);
    const std::vector<MoleculeEntity> entities = AtomTable::into_entities(t->table);
    Ref list = own(PyList_New(0));
    std::size_t offset = 0;
    for (const MoleculeEntity& e : entities) {
        const std::size_t count = adapters::table::flat_row_count(e);
        const MoleculeType type = e.molecule_type();
        const bool considered = e.as_small() && count >= 2 && count <= 500 &&
                                (type == MoleculeType::Ligand || type == MoleculeType::Ion ||
                                 type == MoleculeType::Cofactor);
        if (considered) {
            const std::vector<Atom> atoms = e.atoms().to_atoms();
            for (const analysis::bonds::InferredBond& b : analysis::bonds::infer_bonds(atoms, 0.4f)) {
                util::poll(64);
                Ref item = py_tuple(py_int(offset + b.i), py_int(offset + b.j),
                                    py_int(unsigned(std::uint8_t(b.order)) + 1u));
                check(PyList_Append(list.get(), item.get()));
            }
        }
        offset += count;
    }
    return list;
}

Ref get_coords(PyObject* self) {
    Table t(self);
    const std::size_t n = t->table.size();
    const std::size_t shape[] = {n, 3};
    return numpy::owned_array(adapters::atomworks::columns::coords_flat(t->table, 0, n), shape);
}

Ref get_atom_names(PyObject* self) { return names_array(Table(self)->table.atom_name, "S4"); }
Ref get_res_names(PyObject* self) { return names_array(Table(self)->table.res_name, "S3"); }

template <auto View>
Ref text_column(PyObject* self) {
    Table t(self);
    return str_array(View(t->table, 0, t->table.size()));
}

template <auto View>
Ref number_column(PyObject* self) {
    Table t(self);
    return numpy::owned_array(View(t->table, 0, t->table.size()));
}

Ref get_observed_mask(PyObject* self) {
    Table t(self);
    return numpy::owned_array(std::vector<std::uint8_t>(t->table.observed), Dtype::Bool);
}

std::size_t length(PyObject* self) { return Table(self)->table.size(); }

Ref repr(PyObject* self) { return py_str(fmt("<PyAtomTable: {} atoms>", Table(self)->table.size())); }

PyTypeObject* make_type() {
    namespace cols = adapters::atomworks::columns;
    ClassSpec spec = ClassSpec::of<PyAtomTable>(
        "A flat per-atom table exchanged with NumPy in the AtomWorks column conventions. Made by "
        "from_columns or from_assembly_bytes; never changed afterwards. Every column read is a new array.");
    spec.static_method(kFromColumns, method_entry<from_columns>,
                       "A table from per-atom columns: coords float32 (N, 3); res_ids int32; atom_names, "
                       "elements, res_names (and mol_types) sequences of str or bytes; chain_ids a "
                       "sequence of str; optional float32 occupancies and b_factors, int32 chain_types "
                       "and entity_ids, bool observed. Arrays must have exactly these types (no "
                       "conversion). Rows are grouped by entity in first-appearance order and renumbered "
                       "0, 1, 2, ...; without entity_ids the groups are the (chain id, molecule type) pairs.")
        .static_method(kFromAssemblyBytes, method_entry<from_assembly_bytes>,
                       "A table from snapshot (ASSEMBLY) bytes, in canonical flat atom order.")
        .method(kToAssemblyBytes, method_entry<to_assembly_bytes>,
                "Snapshot (ASSEMBLY) bytes of the entities the rows make (runs of equal entity ids; "
                "polymers rebuilt at level Raw).")
        .method(kBonds, method_entry<bonds>,
                "Distance-inferred bonds of the ligand, ion and cofactor entities of 2 to 500 atoms, as "
                "(i, j, order) with order 1 single or 2 double.")
        .property("coords", getter_entry<get_coords>, nullptr, "float32 (N, 3) positions in Angstrom.")
        .property("atom_names", getter_entry<get_atom_names>, nullptr,
                  "Read-only S4 array of atom names, trailing spaces dropped.")
        .property("res_names", getter_entry<get_res_names>, nullptr,
                  "Read-only S3 array of residue names, trailing spaces dropped.")
        .property("elements", getter_entry<text_column<cols::elements>>, nullptr,
                  "Element symbols ('X' when unknown).")
        .property("chain_ids", getter_entry<text_column<cols::chain_ids>>, nullptr,
                  "Chain ids; an empty chain id reads 'A'.")
        .property("mol_types", getter_entry<text_column<cols::mol_types>>, nullptr,
                  "AtomWorks molecule-type words (protein, dna, rna, ligand, ion, water).")
        .property("res_ids", getter_entry<number_column<cols::res_ids>>, nullptr, "int32 residue numbers.")
        .property("entity_ids", getter_entry<number_column<cols::entity_ids>>, nullptr, "int32 entity ids.")
        .property("chain_types", getter_entry<number_column<cols::chain_types>>, nullptr,
                  "int32 AtomWorks chain-type codes.")
        .property("occupancies", getter_entry<number_column<cols::occupancies>>, nullptr, "float32 occupancies.")
        .property("b_factors", getter_entry<number_column<cols::b_factors>>, nullptr, "float32 B-factors.")
        .property("observed_mask", getter_entry<get_observed_mask>, nullptr,
                  "bool: true for atoms read from input, false for atoms placed by completion.")
        .length<length>()
        .slot(Py_tp_repr, reinterpret_cast<void*>(&unary_entry<repr>));
    return spec.create();
}

}  // namespace

PyTypeObject* PyClass<PyAtomTable>::type() {
    static PyTypeObject* cache = nullptr;
    return type_once(cache, make_type);
}

}  // namespace tavik::python
