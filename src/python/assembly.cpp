// The Assembly class: the PDB and snapshot constructors, snapshot bytes out,
// the completion projections, entity access and the bond and secondary-
// structure queries; the edit, analysis and format groups join through their
// hooks while the type is built. Item access doubles as the sequence item
// slot, so iteration stops at the first IndexError; truth comes from
// __len__ (no nb_bool). Readers' entities are moved in, never copied.
#include <cstdint>

#include "adapters/pdb/document.hpp"
#include "ops/wire/deserialize.hpp"
#include "ops/wire/serialize.hpp"
#include "python/assembly_class.hpp"
#include "python/binding/class_builder.hpp"
#include "python/completion.hpp"
#include "python/entity.hpp"
#include "util/format.hpp"

namespace tavik::python {

namespace {

constexpr Param kPdbParams[] = {arg("text"), opt("completion")};
constexpr Param kBytesParams[] = {arg("bytes")};
constexpr Param kLevelParams[] = {arg("level")};

// The trailing true marks the signatures whose functions work on self; the two without it are
// registered as static methods in make_type.
constexpr Signature kFromPdb{"Assembly", "from_pdb", kPdbParams};
constexpr Signature kFromAssemblyBytes{"Assembly", "from_assembly_bytes", kBytesParams};
constexpr Signature kToAssemblyBytes{"Assembly", "to_assembly_bytes", {}, true};
constexpr Signature kComplete{"Assembly", "complete", kLevelParams, true};
constexpr Signature kNormalize{"Assembly", "normalize", {}, true};
constexpr Signature kToAllAtom{"Assembly", "to_all_atom", {}, true};
constexpr Signature kSecondaryStructure{"Assembly", "secondary_structure", {}, true};
constexpr Signature kEntities{"Assembly", "entities", {}, true};
constexpr Signature kCovalentBonds{"Assembly", "covalent_bonds", {}, true};

// Parses text into entities and wraps them in a new Assembly. The self argument is unnamed because
// a static method has no instance to use. A reader error is thrown as a ValueError.
Ref from_pdb(PyObject*, const FastCall& call) {
    auto a = bind<2>(kFromPdb, call);
    const std::string_view text = a.get(0, to_text_view);  // read in place: the reader only looks
    Completion level = a.get_or(1, to_completion, Completion::Heavy);
    auto entities = adapters::pdb::read_pdb(text, level);
    if (!entities) throw value_err(entities.error());
    return assembly_object(Assembly(std::move(*entities)));
}

Ref from_assembly_bytes(PyObject*, const FastCall& call) {
    auto a = bind<1>(kFromAssemblyBytes, call);
    // Kept as a named local so that the span handed to the decoder stays backed until decoding has
    // finished.
    const BytesArg bytes = a.get(0, to_bytes_arg);
    auto assembly = ops::wire::deserialize::deserialize_assembly(bytes.span());
    if (!assembly) throw value_err(assembly.error());
    return assembly_object(std::move(*assembly));
}

// The serializer calls place once with the full size and writes straight into the memory it gets,
// so no intermediate buffer is built. The shared borrow is held until the write is done.
Ref to_assembly_bytes(PyObject* self, const FastCall& call) {
    bind<0>(kToAssemblyBytes, call);
    SharedAssembly a(self);
    return py_bytes_written([&](const auto& place) { ops::wire::serialize::serialize_assembly_into(a->value, place); });
}

Ref complete(PyObject* self, const FastCall& call) {
    auto args = bind<1>(kComplete, call);
    SharedAssembly a(self);
    // Converted after the borrow is taken, so an edit of this assembly attempted during the
    // conversion conflicts instead of changing the value midway.
    Completion level = args.get(0, to_completion);
    return assembly_object(a->value.complete(level));
}

// One body for the projections with a fixed level: project<kNormalize, Completion::Heavy> does
// what complete does when given Heavy. The signature is a template parameter so that each
// instantiation binds its arguments under its own method name.
template <const Signature& S, Completion Level>
Ref project(PyObject* self, const FastCall& call) {
    bind<0>(S, call);
    SharedAssembly a(self);
    return assembly_object(a->value.complete(Level));
}

Ref secondary_structure(PyObject* self, const FastCall& call) {
    bind<0>(kSecondaryStructure, call);
    SharedAssembly a(self);
    // The model returns one string per entity, so list positions line up with those of entities().
    return py_list(a->value.secondary_structure(), [](const std::string& s) { return py_str(s); });
}

Ref entities(PyObject* self, const FastCall& call) {
    bind<0>(kEntities, call);
    SharedAssembly a(self);
    // Wraps the same handles through entity_object as item does, so entities()[i] and indexing
    // with i refer to the same entity.
    return py_list(a->value.entities(), [](const Assembly::Handle& h) { return entity_object(h); });
}

// Collects views of the stored bond lists and lets flat_bond_pairs turn their ends into row
// numbers. The views point into the entities, so the borrow has to last until the pairs are built.
// A bond with an end that has no flat row is left out, so the result can be shorter than the
// stored lists together.
Ref covalent_bonds(PyObject* self, const FastCall& call) {
    bind<0>(kCovalentBonds, call);
    SharedAssembly a(self);
    // Each entity's stored list, in entity order: Assembly::covalent_bonds without the copy.
    std::vector<std::span<const CovalentBond>> lists;
    // Entities without a bond list are skipped, so positions in lists need not match entity
    // positions. That does no harm, as each bond end carries its own entity id.
    for (const Assembly::Handle& h : a->value.entities())
        if (const auto* bonds = h->bonds()) lists.emplace_back(*bonds);
    return flat_bond_pairs(a->value, lists);
}

// The temporary borrow lives until the end of the full expression, so it covers both the read and
// the conversion to a Python int.
Ref get_generation(PyObject* self) { return py_int(SharedAssembly(self)->value.generation()); }

std::size_t length(PyObject* self) { return SharedAssembly(self)->value.size(); }

Ref item(PyObject* self, std::int64_t index) {
    SharedAssembly a(self);
    const auto& handles = a->value.entities();
    // Must come before the subscript: it turns the Python index into a position within the handles
    // or raises the IndexError that ends iteration.
    std::size_t pos = resolve_index(index, handles.size(), "Assembly");
    return entity_object(handles[pos]);
}

// Both numbers are read under one borrow and so describe the same state. Two entities at
// generation 3 give "<Assembly: 2 entities, gen 3>".
Ref repr(PyObject* self) {
    SharedAssembly a(self);
    return py_str(fmt("<Assembly: {} entities, gen {}>", a->value.size(), a->value.generation()));
}

// Collects the whole class description in a ClassSpec and creates the type from it as the last
// step.
PyTypeObject* make_type() {
    ClassSpec spec = ClassSpec::of<PyAssembly>(
        "An assembly of molecule entities: made by the static constructors, projected to other "
        "completion levels, changed only by edits. len() and indexing go over its entities.");
    // Each signature registered here should be the one its function passes to bind, since the two
    // are paired only by hand. For the projections, the same signature therefore appears both as
    // the argument and inside the template arguments.
    spec.static_method(kFromPdb, method_entry<from_pdb>,
                       "Reads the ATOM/HETATM records of model 1 of PDB text at a completion level "
                       "(default Completion.Heavy). Split PDB bundles are refused.")
        .static_method(kFromAssemblyBytes, method_entry<from_assembly_bytes>,
                       "Decodes snapshot (ASSEMBLY) bytes; entities are rebuilt at level Raw.")
        .method(kToAssemblyBytes, method_entry<to_assembly_bytes>, "The snapshot (ASSEMBLY) bytes, version 2.")
        .method(kComplete, method_entry<complete>,
                "A new assembly completed to `level` (a Completion); this one is left as it is.")
        .method(kNormalize, method_entry<project<kNormalize, Completion::Heavy>>,
                "A new assembly at level Heavy; this one is left as it is.")
        .method(kToAllAtom, method_entry<project<kToAllAtom, Completion::AllAtom>>,
                "A new assembly at level AllAtom; this one is left as it is.")
        .method(kSecondaryStructure, method_entry<secondary_structure>,
                "One text per entity: an H/E/C letter per protein residue, empty for other kinds.")
        .method(kEntities, method_entry<entities>, "One Entity handle per entity, in order.")
        .method(kCovalentBonds, method_entry<covalent_bonds>,
                "The stored bonds of every entity as (i, j) pairs of flat atom indices.")
        .property("generation", getter_entry<get_generation>, nullptr, "The number of edits applied so far.")
        .length<length>()
        .indexable<PyAssembly, item>()
        .slot(Py_tp_repr, reinterpret_cast<void*>(&unary_entry<repr>));
    // The hooks add their methods to the same spec, so they have to run before create() turns it
    // into a type.
    add_assembly_edit_methods(spec);
    add_assembly_analysis_methods(spec);
    add_assembly_format_methods(spec);
    return spec.create();
}

}  // namespace

PyTypeObject* PyClass<PyAssembly>::type() {
    // Keeps the type across calls, so all Assembly objects share one type object. make_type is
    // passed uncalled, which leaves it to type_once to run it when the cache is still empty.
    static PyTypeObject* cache = nullptr;
    return type_once(cache, make_type);
}

// Takes the assembly by value and moves it into the new object, so callers that pass a temporary
// or a moved value hand over its entities without a copy.
Ref assembly_object(Assembly value) { return wrap(PyAssembly{std::move(value)}); }

}  // namespace tavik::python
