// The Entity and Residue classes: getters copy out one value each; handles
// are made by sharing the entity (one reference-count increment), never by
// copying atoms. Entity item access doubles as the sequence item slot, so
// iteration stops at the first IndexError and an entity without residues is
// false in a boolean context.
#include "python/binding/class_builder.hpp"
#include "python/entity.hpp"

namespace tavik::python {

namespace {

// The empty parameter lists go with bind<0> in the two methods; a parameter added here needs the
// count there changed too.
constexpr Signature kResidues{"Entity", "residues", {}, true};
constexpr Signature kPhiPsi{"Entity", "phi_psi", {}, true};

Ref get_id(PyObject* self) { return py_int(Shared<PyEntity>(self)->entity->id()); }

Ref get_kind(PyObject* self) { return py_str(entity_kind_name(Shared<PyEntity>(self)->entity->kind())); }

Ref get_molecule_type(PyObject* self) {
    return py_str(molecule_type_name(Shared<PyEntity>(self)->entity->molecule_type()));
}

// An empty id becomes None, never an empty string, which matches the chain=None shown by the repr.
// The reference stays valid because e is held until the return.
Ref get_chain_id(PyObject* self) {
    Shared<PyEntity> e(self);
    const std::string& chain = e->entity->chain_id();
    if (chain.empty()) return py_none();
    return py_str(chain);
}

Ref get_label(PyObject* self) { return py_str(Shared<PyEntity>(self)->entity->label()); }

Ref get_atom_count(PyObject* self) { return py_int(Shared<PyEntity>(self)->entity->atoms().size()); }

Ref get_residue_count(PyObject* self) { return py_int(residue_count(*Shared<PyEntity>(self)->entity)); }

// Uses the same count as item, so len() and the accepted index range agree.
std::size_t length(PyObject* self) { return residue_count(*Shared<PyEntity>(self)->entity); }

// resolve_index yields a position below the residue count or raises, which is what residue_object
// demands. The new handle takes its own share of the entity, so it stays usable after this Entity
// object is gone.
Ref item(PyObject* self, std::int64_t index) {
    Shared<PyEntity> e(self);
    std::size_t pos = resolve_index(index, residue_count(*e->entity), "Entity");
    return residue_object(e->entity, pos);
}

// Goes through residue_object for each position, so each Residue holds its own share. An entity
// without polymer residues gives an empty list, since the loop does not run.
Ref residues(PyObject* self, const FastCall& call) {
    bind<0>(kResidues, call);
    Shared<PyEntity> e(self);
    Ref list = own(PyList_New(0));
    for (std::size_t i = 0, n = residue_count(*e->entity); i < n; ++i) {
        util::poll(64);
        Ref r = residue_object(e->entity, i);
        // PyList_Append takes its own reference, so r may release its one at the end of each
        // round. A failed append leaves by exception, and the half-built list is released with its
        // Ref.
        check(PyList_Append(list.get(), r.get()));
    }
    return list;
}

// Tests whether an angle is present, not its value: an angle of 0 is still returned as 0.0, and
// only an absent one becomes None.
Ref angle(std::optional<float> a) { return a ? py_float(*a) : py_none(); }

// An entity that is not a protein gives an empty list, not an error. For a protein, a pair with
// only its second angle present comes out as (None, psi).
Ref phi_psi(PyObject* self, const FastCall& call) {
    bind<0>(kPhiPsi, call);
    Shared<PyEntity> e(self);
    const ProteinEntity* protein = e->entity->as_protein();
    if (!protein) return own(PyList_New(0));
    return py_list(protein->phi_psi(), [](const auto& pair) { return py_tuple(angle(pair.first), angle(pair.second)); });
}

// Entity 3, a protein in chain A with 120 atoms, reads as <Entity 3 Protein chain=A 120 atoms>.
Ref entity_repr(PyObject* self) { return py_str(entity_repr_text(*Shared<PyEntity>(self)->entity)); }

// The repr function is cast to void* because type slots carry untyped pointers; the compiler
// therefore cannot check that its signature suits Py_tp_repr.
PyTypeObject* make_entity_type() {
    ClassSpec spec = ClassSpec::of<PyEntity>(
        "A read-only handle on one molecule entity of an assembly, as it was when the handle was "
        "made. len() and indexing go over its polymer residues.");
    spec.property("id", getter_entry<get_id>, nullptr, "The entity id.")
        .property("kind", getter_entry<get_kind>, nullptr,
                  "'Protein', 'NucleicAcid', 'SmallMolecule' or 'Bulk'.")
        .property("molecule_type", getter_entry<get_molecule_type>, nullptr,
                  "The molecule type: 'Protein', 'DNA', 'RNA', 'Ligand', 'Ion', 'Water', 'Lipid', "
                  "'Cofactor' or 'Solvent'.")
        .property("chain_id", getter_entry<get_chain_id>, nullptr, "The chain id, or None when it is empty.")
        .property("label", getter_entry<get_label>, nullptr, "A display label such as 'Protein A' or 'ZN Ion'.")
        .property("atom_count", getter_entry<get_atom_count>, nullptr,
                  "Atoms in the entity's columns (atoms of dropped residues included).")
        .property("residue_count", getter_entry<get_residue_count>, nullptr,
                  "Polymer residues; 0 for small molecules and bulk entities.")
        .method(kResidues, method_entry<residues>, "One Residue per polymer residue, in order.")
        .method(kPhiPsi, method_entry<phi_psi>,
                "Backbone (phi, psi) in degrees per residue of a protein, None where an angle is "
                "absent; empty for every other kind.")
        .length<length>()
        .indexable<PyEntity, item>()
        .slot(Py_tp_repr, reinterpret_cast<void*>(&unary_entry<entity_repr>));
    return spec.create();
}

// ---- Residue -------------------------------------------------------------------

Ref get_name(PyObject* self) { return py_str(residue_name_text(Shared<PyResidue>(self)->residue().name)); }

// With author number 52 and label number 48 this gives 52; without an author number it gives 48.
// An author number of 0 counts as present.
Ref get_seq_id(PyObject* self) { return py_int(seq_id(Shared<PyResidue>(self)->residue())); }

Ref get_label_seq_id(PyObject* self) { return py_int(Shared<PyResidue>(self)->residue().label_seq); }

// Codes outside 33 to 126 give None, so a stored space (32) does too, while 65 gives 'A'. The
// one-character view points at the local c and must not outlive this call.
Ref get_ins_code(PyObject* self) {
    auto c = ins_code_char(Shared<PyResidue>(self)->residue());
    if (!c) return py_none();
    return py_str(std::string_view(&*c, 1));
}

// Name, sequence number and insertion code, the last joined on without a space: ALA, 52 and A read
// as <Residue ALA 52A>.
Ref residue_repr(PyObject* self) { return py_str(residue_repr_text(Shared<PyResidue>(self)->residue())); }

PyTypeObject* make_residue_type() {
    ClassSpec spec = ClassSpec::of<PyResidue>(
        "A read-only handle on one polymer residue, as it was when the handle was made.");
    spec.property("name", getter_entry<get_name>, nullptr,
                  "The residue name, trailing white space removed ('UNK' when not UTF-8).")
        .property("seq_id", getter_entry<get_seq_id>, nullptr,
                  "The author sequence number when there is one, else the label sequence number.")
        .property("label_seq_id", getter_entry<get_label_seq_id>, nullptr, "The label sequence number.")
        .property("ins_code", getter_entry<get_ins_code>, nullptr,
                  "The insertion code (a printable ASCII character), or None.")
        .slot(Py_tp_repr, reinterpret_cast<void*>(&unary_entry<residue_repr>));
    return spec.create();
}

}  // namespace

PyTypeObject* PyClass<PyEntity>::type() {
    static PyTypeObject* cache = nullptr;
    return type_once(cache, make_entity_type);
}

// Kept apart from the Entity cache, so either type can be asked for first.
PyTypeObject* PyClass<PyResidue>::type() {
    static PyTypeObject* cache = nullptr;
    return type_once(cache, make_residue_type);
}

// Takes the share by value and moves it on, so the caller's copy is the only count increment. The
// check comes first because the getters dereference the entity without testing it.
Ref entity_object(EntityShare entity) {
    TAVIK_REQUIRE(entity != nullptr, "entity handle without an entity");
    return wrap(PyEntity{std::move(entity)});
}

// The null test must stand first, as residue_count dereferences the entity. With 5 residues,
// indexes 0 to 4 pass; without a residue list the count is 0 and each index fails.
// PyResidue::residue() relies on this, since it checks neither the list pointer nor the index.
Ref residue_object(EntityShare entity, std::size_t index) {
    TAVIK_REQUIRE(entity != nullptr && index < residue_count(*entity), "residue handle beyond the residue list");
    return wrap(PyResidue{std::move(entity), index});
}

}  // namespace tavik::python
