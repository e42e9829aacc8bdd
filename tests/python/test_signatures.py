"""What every class and function shows of itself: the text signature of each
function, method, static method and constructor, which members are properties,
the full member list of each class, and the callable name that argument errors
use. One table drives all of it."""

import inspect

import pytest

import snapshot_bytes as snap
import tavik

# (dotted name, text signature). "Class" alone is the constructor of a class
# that can be called.
SIGNATURES = [
    ("pdb_to_assembly_bytes", "(pdb_str)"),
    ("mmcif_to_assembly_bytes", "(cif_str)"),
    ("bcif_to_assembly_bytes", "(bytes)"),
    ("assembly_bytes_to_pdb", "(bytes)"),
    ("deserialize_assembly_bytes", "(bytes)"),
    ("rmsd", "(a, b)"),
    ("gaussian_field",
     "(positions, radii, dims, origin, spacing, *, sigma_scale=0.7, amplitude=None, quadratic_tail=False)"),

    ("Assembly.from_pdb", "(text, completion=...)"),
    ("Assembly.from_mmcif", "(text, completion=...)"),
    ("Assembly.from_bcif", "(bytes, completion=...)"),
    ("Assembly.from_assembly_bytes", "(bytes)"),
    ("Assembly.to_assembly_bytes", "($self)"),
    ("Assembly.to_mmcif", "($self)"),
    ("Assembly.complete", "($self, level)"),
    ("Assembly.normalize", "($self)"),
    ("Assembly.to_all_atom", "($self)"),
    ("Assembly.apply_edits", "($self, edits)"),
    ("Assembly.apply_delta", "($self, bytes)"),
    ("Assembly.recompute_ss", "($self)"),
    ("Assembly.secondary_structure", "($self)"),
    ("Assembly.sasa", "($self, probe_radius=..., n_points=...)"),
    ("Assembly.entities", "($self)"),
    ("Assembly.covalent_bonds", "($self)"),
    ("Assembly.disulfides", "($self)"),

    ("Entity.residues", "($self)"),
    ("Entity.phi_psi", "($self)"),

    ("Variant.n_terminus", "()"),
    ("Variant.c_terminus", "()"),
    ("Variant.disulfide", "()"),
    ("Variant.protonation_his_delta", "()"),
    ("Variant.protonation_his_epsilon", "()"),
    ("Variant.protonation_his_doubly", "()"),
    ("Variant.protonation_custom", "(name)"),
    ("Variant.other", "(name)"),

    ("AtomRow", "(position_x, position_y, position_z, name, element)"),

    ("EditList", "()"),
    ("EditList.push_set_entity_coords", "($self, entity_id, coords)"),
    ("EditList.push_set_residue_coords", "($self, entity_id, residue_idx, coords)"),
    ("EditList.push_mutate_residue", "($self, entity_id, residue_idx, new_name, atoms, variants)"),
    ("EditList.push_set_variants", "($self, entity_id, residue_idx, variants)"),
    ("EditList.kind_at", "($self, index)"),
    ("EditList.set_entity_coords_at", "($self, index)"),
    ("EditList.set_residue_coords_at", "($self, index)"),
    ("EditList.mutate_residue_at", "($self, index)"),
    ("EditList.set_variants_at", "($self, index)"),
    ("EditList.to_delta", "($self)"),
    ("EditList.from_delta", "(bytes)"),

    ("PyAtomTable.from_columns",
     "(coords, atom_names, elements, res_ids, res_names, chain_ids, occupancies=None, b_factors=None, "
     "mol_types=None, chain_types=None, entity_ids=None, observed=None)"),
    ("PyAtomTable.from_assembly_bytes", "(bytes)"),
    ("PyAtomTable.to_assembly_bytes", "($self)"),
    ("PyAtomTable.bonds", "($self)"),
]

# Read-only or read-write attributes: properties, never methods.
PROPERTIES = {
    "Assembly": ["generation"],
    "Entity": ["id", "kind", "molecule_type", "chain_id", "label", "atom_count", "residue_count"],
    "Residue": ["name", "seq_id", "label_seq_id", "ins_code"],
    "AtomRow": ["position_x", "position_y", "position_z", "name", "element"],
    "SetEntityCoordsView": ["entity_id", "coords"],
    "SetResidueCoordsView": ["entity_id", "residue_idx", "coords"],
    "MutateResidueView": ["entity_id", "residue_idx", "new_name", "atoms", "variants"],
    "SetVariantsView": ["entity_id", "residue_idx", "variants"],
    "PyAtomTable": ["coords", "atom_names", "res_names", "elements", "chain_ids", "mol_types", "res_ids",
                    "entity_ids", "chain_types", "occupancies", "b_factors", "observed_mask"],
}

CLASS_ATTRIBUTES = {"Completion": ["Raw", "Heavy", "AllAtom"]}

CLASSES = [n for n in tavik.__all__ if isinstance(getattr(tavik, n), type)]
CALLABLE_CLASSES = {"AtomRow", "EditList"}


def resolve(dotted):
    obj = tavik
    for part in dotted.split("."):
        obj = getattr(obj, part)
    return obj


def methods_of(cls_name):
    return [d.split(".")[1] for d, _ in SIGNATURES if d.startswith(cls_name + ".")]


@pytest.mark.parametrize("dotted,signature", SIGNATURES, ids=[d for d, _ in SIGNATURES])
def test_text_signature(dotted, signature):
    obj = resolve(dotted)
    assert obj.__text_signature__ == signature
    # The signature prefix is not part of the visible docstring, and tools can read it.
    shown = dotted.split(".")[-1]
    assert obj.__doc__ and not obj.__doc__.startswith(shown + "(")
    inspect.signature(obj)


@pytest.mark.parametrize("cls_name", CLASSES)
def test_members_are_those_listed(cls_name):
    cls = getattr(tavik, cls_name)
    public = {k for k in vars(cls) if not k.startswith("__")}
    expected = set(methods_of(cls_name)) | set(PROPERTIES.get(cls_name, [])) | set(CLASS_ATTRIBUTES.get(cls_name, []))
    assert public == expected


@pytest.mark.parametrize("cls_name", [c for c in CLASSES if c in PROPERTIES])
def test_properties_have_no_signature(cls_name):
    cls = getattr(tavik, cls_name)
    for name in PROPERTIES[cls_name]:
        descriptor = vars(cls)[name]
        assert inspect.isdatadescriptor(descriptor) and not callable(descriptor), name
        assert getattr(descriptor, "__text_signature__", None) is None, name


@pytest.mark.parametrize("cls_name", CLASSES)
def test_only_callable_classes_show_a_constructor_signature(cls_name):
    cls = getattr(tavik, cls_name)
    if cls_name in CALLABLE_CLASSES:
        assert cls.__text_signature__ == dict(SIGNATURES)[cls_name]
    else:
        assert cls.__text_signature__ is None


def instances():
    rows = [snap.row(0.0, 0.0, 0.0, "GLY", 1, "N", "N"), snap.row(1.458, 0.0, 0.0, "GLY", 1, "CA", "C"),
            snap.row(2.009, 1.42, 0.0, "GLY", 1, "C", "C"), snap.row(1.251, 2.39, 0.0, "GLY", 1, "O", "O")]
    data = snap.write([[0, 0, 0, "A"]], [rows])
    assembly = tavik.Assembly.from_assembly_bytes(data)
    return {
        "Assembly": assembly,
        "Entity": assembly[0],
        "EditList": tavik.EditList(),
        "PyAtomTable": tavik.PyAtomTable.from_assembly_bytes(data),
    }


def owner_and_call(dotted, objects):
    """The name argument errors use for this callable, and the callable as a user reaches it."""
    parts = dotted.split(".")
    if len(parts) == 1 and dotted in CALLABLE_CLASSES:
        return f"{dotted}.__new__()", resolve(dotted)
    if len(parts) == 1:
        return f"{dotted}()", resolve(dotted)
    cls_name, member = parts
    signature = dict(SIGNATURES)[dotted]
    holder = objects[cls_name] if signature.startswith("($self") else getattr(tavik, cls_name)
    return f"{dotted}()", getattr(holder, member)


@pytest.mark.parametrize("dotted", [d for d, _ in SIGNATURES])
def test_argument_errors_name_the_callable(dotted):
    name, call = owner_and_call(dotted, instances())
    # Keywords are checked first, so this is the answer whatever else is missing.
    with pytest.raises(TypeError) as e:
        call(zz=1)
    assert str(e.value) == f"{name} got an unexpected keyword argument 'zz'"
