// The EditList class: push_* build edits (each holds the list exclusively
// while its arguments convert, so a push either appends one whole edit or
// leaves the list as it was), kind_at and the four *_at readers hand out
// copies as views, to_delta/from_delta encode and decode delta bytes.
// Nothing here looks at an assembly: ids, indices and counts are only
// checked when the list is applied.
#include "ops/wire/delta.hpp"
#include "python/atom_row_class.hpp"
#include "python/binding/class_builder.hpp"
#include "python/edit_list.hpp"
#include "python/variant.hpp"
#include "util/format.hpp"

namespace tavik::python {

namespace {

using ops::edit::AssemblyEdit;
using ops::edit::MutateResidue;
using ops::edit::SetEntityCoords;
using ops::edit::SetResidueCoords;
using ops::edit::SetVariants;

// An empty parameter table makes the constructor refuse arguments: EditList(1) fails with
// "EditList.__new__() takes 0 positional arguments but 1 was given".
constexpr Signature kNew{"EditList", "__new__", {}};

// The position of a name in these tables is its slot number, which the functions below pass to
// a.get(). Reordering a table without renumbering those calls would convert the wrong argument.
constexpr Param kEntityCoordsParams[] = {arg("entity_id"), arg("coords")};
constexpr Param kResidueCoordsParams[] = {arg("entity_id"), arg("residue_idx"), arg("coords")};
constexpr Param kMutateParams[] = {arg("entity_id"), arg("residue_idx"), arg("new_name"), arg("atoms"),
                                   arg("variants")};
constexpr Param kVariantsParams[] = {arg("entity_id"), arg("residue_idx"), arg("variants")};
constexpr Param kIndexParam[] = {arg("index")};
constexpr Param kBytesParam[] = {arg("bytes")};

// The trailing true puts "$self" first in the text signature, here "($self, entity_id, coords)".
// It does not count as a parameter when arguments are bound.
constexpr Signature kPushEntityCoords{"EditList", "push_set_entity_coords", kEntityCoordsParams, true};
constexpr Signature kPushResidueCoords{"EditList", "push_set_residue_coords", kResidueCoordsParams, true};
constexpr Signature kPushMutate{"EditList", "push_mutate_residue", kMutateParams, true};
constexpr Signature kPushVariants{"EditList", "push_set_variants", kVariantsParams, true};
constexpr Signature kKindAt{"EditList", "kind_at", kIndexParam, true};
constexpr Signature kEntityCoordsAt{"EditList", "set_entity_coords_at", kIndexParam, true};
constexpr Signature kResidueCoordsAt{"EditList", "set_residue_coords_at", kIndexParam, true};
constexpr Signature kMutateAt{"EditList", "mutate_residue_at", kIndexParam, true};
constexpr Signature kVariantsAt{"EditList", "set_variants_at", kIndexParam, true};
constexpr Signature kToDelta{"EditList", "to_delta", {}, true};
// This one is registered as a static method, so takes_self stays false and the text signature is
// "(bytes)".
constexpr Signature kFromDelta{"EditList", "from_delta", kBytesParam};

// ---- argument converters -------------------------------------------------------

// A tuple of exactly three real numbers; lists and array rows are refused.
Vec3 to_position(PyObject* obj) {
    // The coordinates are narrowed to 32-bit floats here, so a Python float may lose digits before
    // it is stored.
    auto xyz = tuple3(to_f32)(obj);
    return Vec3(xyz[0], xyz[1], xyz[2]);
}
const auto to_positions = sequence_of(to_position);

ResName to_res_name(PyObject* obj) {
    ResName n;
    n.bytes = to_fixed_bytes<3>(obj);
    return n;
}

// Each row is copied under its own shared borrow and becomes an Atom at once,
// so later changes to the row objects do not reach the edit.
Atom row_to_atom(PyObject* obj) { return to_atom_row(obj).into_atom(); }
// One item that fails to convert makes the whole sequence fail, so an edit does not get part of
// its rows.
const auto to_atoms = sequence_of(row_to_atom);
const auto to_variant_tags = sequence_of(to_variant_tag);

// ---- construction and pushing ----------------------------------------------------

Ref construct(PyTypeObject* type, const TupleCall& call) {
    // Called only for its check; there are no slots to read, so the result is dropped.
    bind<0>(kNew, call);
    return new_instance(type, PyEditList{});
}

std::size_t edit_count(PyObject* self) { return Shared<PyEditList>(self)->edits.size(); }

Ref push_set_entity_coords(PyObject* self, const FastCall& call) {
    // Names and counts are checked before the list is borrowed; values are converted only by the
    // a.get() calls further down.
    auto a = bind<2>(kPushEntityCoords, call);
    // Converting an argument can run Python code, such as an __index__ method or a sequence's own
    // iteration. Taking the exclusive borrow first keeps that code from reading or changing this
    // list through another method in the meantime.
    Exclusive<PyEditList> list(self);
    // The edit is built in a local and moved in last, so an exception from a conversion leaves
    // nothing to undo.
    SetEntityCoords e;
    e.entity_id = a.get(0, to_int<EntityId>);
    e.coords = a.get(1, to_positions);
    list->edits.emplace_back(std::move(e));
    return py_none();
}

Ref push_set_residue_coords(PyObject* self, const FastCall& call) {
    auto a = bind<3>(kPushResidueCoords, call);
    Exclusive<PyEditList> list(self);
    SetResidueCoords e;
    e.entity_id = a.get(0, to_int<EntityId>);
    // The index is unsigned, so -1 does not mean the last residue as it would in Python indexing.
    e.residue_index = a.get(1, to_int<std::uint64_t>);
    e.coords = a.get(2, to_positions);
    list->edits.emplace_back(std::move(e));
    return py_none();
}

Ref push_mutate_residue(PyObject* self, const FastCall& call) {
    auto a = bind<5>(kPushMutate, call);
    Exclusive<PyEditList> list(self);
    MutateResidue e;
    e.entity_id = a.get(0, to_int<EntityId>);
    e.residue_index = a.get(1, to_int<std::uint64_t>);
    // Arguments convert in parameter order, so a bad name is reported before an atom row is
    // copied.
    e.new_name = a.get(2, to_res_name);
    e.atoms = a.get(3, to_atoms);
    e.variants = a.get(4, to_variant_tags);
    list->edits.emplace_back(std::move(e));
    return py_none();
}

Ref push_set_variants(PyObject* self, const FastCall& call) {
    auto a = bind<3>(kPushVariants, call);
    Exclusive<PyEditList> list(self);
    SetVariants e;
    e.entity_id = a.get(0, to_int<EntityId>);
    e.residue_index = a.get(1, to_int<std::uint64_t>);
    // The length is not tested: an empty sequence still appends an edit, one with no tags.
    e.variants = a.get(2, to_variant_tags);
    list->edits.emplace_back(std::move(e));
    return py_none();
}

// ---- reading back ------------------------------------------------------------------

// The edit at the `index` argument, or IndexError naming the reader.
const AssemblyEdit& edit_at(const PyEditList& list, const Signature& reader, std::uint64_t index) {
    // The comparison is made in 64 bits, before the cast below, so a huge index cannot be cut down
    // to a valid one. With three edits, index 3 gives "index 3 out of range (len=3)"; an empty
    // list refuses index 0 too.
    if (index >= list.edits.size())
        throw index_err(fmt("EditList.{}: index {} out of range (len={})", reader.name, index, list.edits.size()));
    // The reference points into the list's own vector, where a later push could reallocate.
    // Callers must keep their borrow until they have finished with it.
    return list.edits[static_cast<std::size_t>(index)];
}

Ref kind_at(PyObject* self, const FastCall& call) {
    auto a = bind<1>(kKindAt, call);
    // Borrowed before the index converts, so an __index__ method cannot push to the list between
    // the conversion and the read.
    Shared<PyEditList> list(self);
    std::uint64_t index = a.get(0, to_int<std::uint64_t>);
    return py_int(ops::edit::edit_kind(edit_at(*list, kKindAt, index)));
}

// Maps an edit type to its view class and the name used in errors. The primary template is left
// undefined, so view_at does not compile for an edit type without a specialisation.
template <class Edit>
struct ViewOf;
template <>
struct ViewOf<SetEntityCoords> {
    using type = PySetEntityCoordsView;
    static constexpr std::string_view kind = "SetEntityCoords";
};
template <>
struct ViewOf<SetResidueCoords> {
    using type = PySetResidueCoordsView;
    static constexpr std::string_view kind = "SetResidueCoords";
};
template <>
struct ViewOf<MutateResidue> {
    using type = PyMutateResidueView;
    static constexpr std::string_view kind = "MutateResidue";
};
template <>
struct ViewOf<SetVariants> {
    using type = PySetVariantsView;
    static constexpr std::string_view kind = "SetVariants";
};

// One body serves the four *_at readers. The signature is a template parameter, so each reader is
// a separate function that method_entry can take and its errors carry its own name.
template <class Edit, const Signature& S>
Ref view_at(PyObject* self, const FastCall& call) {
    auto a = bind<1>(S, call);
    Shared<PyEditList> list(self);
    std::uint64_t index = a.get(0, to_int<std::uint64_t>);
    // The range check in edit_at comes first, then get_if gives null for another kind. For a list
    // holding one SetVariants, mutate_residue_at(0) is a ValueError, "edit at index 0 is not
    // MutateResidue", while mutate_residue_at(1) is an IndexError.
    const Edit* e = std::get_if<Edit>(&edit_at(*list, S, index));
    if (!e) throw value_err(fmt("EditList.{}: edit at index {} is not {}", S.name, index, ViewOf<Edit>::kind));
    // The edit is copied while the shared borrow is still held, so the view owes nothing to the
    // list afterwards.
    return wrap(typename ViewOf<Edit>::type{*e});
}

// ---- delta bytes -----------------------------------------------------------------------

Ref to_delta(PyObject* self, const FastCall& call) {
    bind<0>(kToDelta, call);
    // Held during encoding, which reads the edits in place.
    Shared<PyEditList> list(self);
    auto bytes = ops::wire::delta::serialize_edits(list->edits);
    if (!bytes) throw value_err(bytes.error());
    return py_bytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Ref from_delta(PyObject*, const FastCall& call) {
    auto a = bind<1>(kFromDelta, call);
    // Kept in a named local so that the span taken from it stays valid while decoding runs.
    const BytesArg bytes = a.get(0, to_bytes_arg);
    auto edits = ops::wire::delta::deserialize_edits(bytes.span());
    if (!edits) throw value_err(edits.error());
    // Reached only after decoding succeeded, so malformed input raises ValueError and creates no
    // list. The decoded edits are moved, not copied.
    return wrap(PyEditList{std::move(*edits)});
}

PyTypeObject* make_type() {
    ClassSpec spec = ClassSpec::of<PyEditList>(
        "An ordered list of assembly edits. Build it with the push_* methods or from_delta, read edits back "
        "as views, encode it with to_delta and apply it with Assembly.apply_edits (which does not consume it).");
    // The signature given here supplies the published text signature, while the function binds
    // with the one it names itself. The two must be the same table, as with kMutateAt, which
    // appears both as the first argument and inside view_at.
    spec.constructor(kNew, new_entry<construct>)
        .length<edit_count>()
        .method(kPushEntityCoords, method_entry<push_set_entity_coords>,
                "Append new coordinates for every atom of an entity: coords is a sequence of (x, y, z) tuples.")
        .method(kPushResidueCoords, method_entry<push_set_residue_coords>,
                "Append new coordinates for the atoms of one residue: coords is a sequence of (x, y, z) tuples.")
        .method(kPushMutate, method_entry<push_mutate_residue>,
                "Append a residue mutation: a 3-byte name, a sequence of AtomRow placed as given, and a sequence "
                "of Variant.")
        .method(kPushVariants, method_entry<push_set_variants>,
                "Append a replacement of one residue's variant tags (a sequence of Variant; empty clears them).")
        .method(kKindAt, method_entry<kind_at>,
                "The kind number of the edit at index: 1 SetEntityCoords, 2 SetResidueCoords, 3 MutateResidue, "
                "4 SetVariants.")
        .method(kEntityCoordsAt, method_entry<view_at<SetEntityCoords, kEntityCoordsAt>>,
                "A SetEntityCoordsView copy of the edit at index.")
        .method(kResidueCoordsAt, method_entry<view_at<SetResidueCoords, kResidueCoordsAt>>,
                "A SetResidueCoordsView copy of the edit at index.")
        .method(kMutateAt, method_entry<view_at<MutateResidue, kMutateAt>>,
                "A MutateResidueView copy of the edit at index.")
        .method(kVariantsAt, method_entry<view_at<SetVariants, kVariantsAt>>,
                "A SetVariantsView copy of the edit at index.")
        .method(kToDelta, method_entry<to_delta>, "The list as delta bytes (version 2).")
        .static_method(kFromDelta, method_entry<from_delta>, "A new EditList decoded from delta bytes (version 1 or 2).");
    return spec.create();
}

}  // namespace

PyTypeObject* PyClass<PyEditList>::type() {
    // The pointer is static so that later calls can return the same type object; instance checks
    // depend on there being just one.
    static PyTypeObject* cache = nullptr;
    return type_once(cache, make_type);
}

}  // namespace tavik::python
