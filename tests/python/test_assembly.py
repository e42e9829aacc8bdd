"""The Assembly class on the PDB and snapshot roads: construction and its errors,
completion levels and projections, the container protocol, secondary structure
before recomputation, and covalent bonds in flat atom indices."""

import math

import pytest

import snapshot_bytes as snap
import tavik
from structures import pdb_records, pdb_text
from tavik import Assembly, Completion


def read(name, level=Completion.Heavy):
    return Assembly.from_pdb(pdb_text(name), level)


def water_rows(n, offset=0.0):
    return [snap.row(3.0 * i + offset, 0.0, 0.0, "HOH", i + 1, "O", "O") for i in range(n)]


# ---- from_pdb ---------------------------------------------------------------------

def test_default_level_is_heavy():
    text = pdb_text("3o5r")
    assert Assembly.from_pdb(text).to_assembly_bytes() == Assembly.from_pdb(text, Completion.Heavy).to_assembly_bytes()
    assert (Assembly.from_pdb(text=text, completion=Completion.Raw).to_assembly_bytes()
            == Assembly.from_pdb(text, Completion.Raw).to_assembly_bytes())


@pytest.mark.parametrize("name", ["1crn", "3o5r", "1ubq"])
def test_completion_levels_change_protein_atom_counts_only(name):
    text = pdb_text(name)
    raw, heavy, all_atom = (Assembly.from_pdb(text, level) for level in (Completion.Raw, Completion.Heavy, Completion.AllAtom))
    protein_records = [r for r in pdb_records(text) if not r.het]
    # None of these files has hydrogens: Raw keeps exactly the file's protein atoms.
    assert not any(r.element == "H" for r in protein_records)
    assert raw[0].atom_count == len(protein_records)
    assert heavy[0].atom_count >= raw[0].atom_count
    _, rows, _ = snap.read(all_atom.to_assembly_bytes())
    added_hydrogens = sum(1 for row in rows[0] if row[6] == b"H\x00")
    assert added_hydrogens > 0
    assert all_atom[0].atom_count == heavy[0].atom_count + added_hydrogens
    others = [[e.atom_count for e in list(a)[1:]] for a in (raw, heavy, all_atom)]
    assert others[0] == others[1] == others[2]


def test_3o5r_heavy_adds_missing_side_chain_atoms():
    assert read("3o5r", Completion.Raw)[0].atom_count < read("3o5r")[0].atom_count


CLASS_ARGUMENT_CASES = [
    (lambda t: Assembly.from_pdb(t, None), "'None' is not an instance of 'Completion'", "completion"),
    (lambda t: Assembly.from_pdb(t, completion=None), "'None' is not an instance of 'Completion'", "completion"),
    (lambda t: Assembly.from_pdb(t, 1), "'int' object is not an instance of 'Completion'", "completion"),
    (lambda t: Assembly.from_pdb(t, "Heavy"), "'str' object is not an instance of 'Completion'", "completion"),
    (lambda t: Assembly.from_pdb(t.encode()), "'bytes' object is not an instance of 'str'", "text"),
    (lambda t: read("1crn").complete(1), "'int' object is not an instance of 'Completion'", "level"),
    (lambda t: read("1crn").complete(level=None), "'None' is not an instance of 'Completion'", "level"),
    (lambda t: Assembly.from_assembly_bytes(t), "expected bytes, got 'str'", "bytes"),
    (lambda t: Assembly.from_assembly_bytes(None), "'None' is not an instance of 'Sequence'", "bytes"),
]


@pytest.mark.parametrize("call,text,param", CLASS_ARGUMENT_CASES)
def test_argument_kinds_are_type_errors_naming_the_parameter(call, text, param):
    with pytest.raises(TypeError) as e:
        call(pdb_text("1crn"))
    assert str(e.value) == text
    assert e.value.__notes__ == [f"while processing '{param}'"]


BINDER_CASES = [
    (lambda t: Assembly.from_pdb(), "Assembly.from_pdb() missing 1 required positional argument: 'text'"),
    (lambda t: Assembly.from_pdb(t, Completion.Raw, 3),
     "Assembly.from_pdb() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda t: Assembly.from_pdb(t, level=Completion.Raw),
     "Assembly.from_pdb() got an unexpected keyword argument 'level'"),
    (lambda t: Assembly.from_pdb(t, text=t), "Assembly.from_pdb() got multiple values for argument 'text'"),
    (lambda t: Assembly.from_assembly_bytes(), "Assembly.from_assembly_bytes() missing 1 required positional argument: 'bytes'"),
    (lambda t: read("1crn").complete(), "Assembly.complete() missing 1 required positional argument: 'level'"),
    (lambda t: read("1crn").normalize(Completion.Raw), "Assembly.normalize() takes 0 positional arguments but 1 was given"),
    (lambda t: read("1crn").entities(x=1), "Assembly.entities() got an unexpected keyword argument 'x'"),
]


@pytest.mark.parametrize("call,text", BINDER_CASES)
def test_call_shape_errors(call, text):
    with pytest.raises(TypeError) as e:
        call(pdb_text("1crn"))
    assert str(e.value) == text


def atom_line(x="   1.000", number="   1"):
    return f"ATOM      1  CA  GLY A{number}    {x}   2.000   3.000  1.00  0.00           C"


BUNDLE_HEADER = "HEADER    PDB BUNDLE".ljust(62) + "1ABC"
BUNDLE_TEXT = ("Failed to parse PDB: BeEM split PDB bundle detected; the tavik PDB adapter does not support split "
               "bundles. Use the mmCIF adapter (download https://files.rcsb.org/download/1ABC.cif.gz) instead.")

PDB_ERROR_CASES = [
    ("", "Failed to parse PDB: No atoms found in structure"),
    ("REMARK   1 nothing here\n", "Failed to parse PDB: No atoms found in structure"),
    ("MODEL        2\n" + atom_line() + "\nENDMDL\n", "Failed to parse PDB: No atoms found in structure"),
    ("ATOM\n", "Failed to parse PDB: ATOM/HETATM row too short (4 bytes); need >=54 for coordinates"),
    (atom_line()[:53] + "\n", "Failed to parse PDB: ATOM/HETATM row too short (53 bytes); need >=54 for coordinates"),
    (atom_line(number="    ") + "\n", "Failed to parse PDB: ATOM/HETATM row missing residue sequence number"),
    (atom_line(x="   abc  ") + "\n", "Failed to parse PDB: invalid coordinate: x = NaN (atom CA)"),
    (BUNDLE_HEADER + "\n" + atom_line() + "\n", BUNDLE_TEXT),
    # The refusal comes before the reader, which would fail on the short line.
    (BUNDLE_HEADER + "\nATOM\n", BUNDLE_TEXT),
]


@pytest.mark.parametrize("text,message", PDB_ERROR_CASES)
def test_pdb_reader_errors_are_value_errors_with_the_display_text(text, message):
    with pytest.raises(ValueError) as e:
        Assembly.from_pdb(text)
    assert type(e.value) is ValueError
    assert str(e.value) == message


def test_bundle_header_after_line_50_is_read_as_pdb():
    text = "REMARK   1\n" * 50 + BUNDLE_HEADER + "\n" + atom_line() + "\n"
    assert len(Assembly.from_pdb(text)) == 1
    assert tavik.pdb_to_assembly_bytes(text) == Assembly.from_pdb(text).to_assembly_bytes()


# ---- snapshot bytes ------------------------------------------------------------------

def test_snapshot_round_trip_is_byte_exact():
    data = read("1crn").to_assembly_bytes()
    again = Assembly.from_assembly_bytes(data)
    assert again.to_assembly_bytes() == data
    assert Assembly.from_assembly_bytes(bytearray(data)).to_assembly_bytes() == data
    empty = b"ASSEMBLY\x02\x00\x00\x00\x00"
    assert Assembly.from_assembly_bytes(list(empty)).to_assembly_bytes() == empty


def test_snapshot_decoding_names_force_field_terminal_oxygens():
    # GLY-ALA from crambin, the ALA ending in CHARMM's OT1/OT2; nothing is dropped on the way in.
    atoms = [("GLY", 1, "N", 20.172, 17.730, 6.217), ("GLY", 1, "CA", 21.452, 16.969, 6.513),
             ("GLY", 1, "C", 21.143, 15.478, 6.427), ("GLY", 1, "O", 20.138, 15.023, 5.878),
             ("ALA", 2, "N", 22.055, 14.701, 7.032), ("ALA", 2, "CA", 22.019, 13.242, 7.020),
             ("ALA", 2, "C", 21.944, 12.628, 8.396), ("ALA", 2, "OT1", 21.869, 11.387, 8.435),
             ("ALA", 2, "OT2", 21.965, 13.426, 9.350), ("ALA", 2, "CB", 23.246, 12.697, 6.275)]
    rows = [snap.row(x, y, z, res, number, name, name[0]) for res, number, name, x, y, z in atoms]
    assembly = Assembly.from_assembly_bytes(snap.write([[0, 0, 0, "A"]], [rows]))
    assert [r.name for r in assembly[0].residues()] == ["GLY", "ALA"]
    _, decoded, _ = snap.read(assembly.to_assembly_bytes())
    assert [row[5] for row in decoded[0][4:]] == [b"N   ", b"CA  ", b"C   ", b"O   ", b"CB  ", b"OXT "]
    assert assembly.complete(Completion.Heavy)[0].atom_count == 10


SNAPSHOT_ERROR_CASES = [
    (b"", "Invalid format: Data too short for assembly header"),
    (b"ASSEMBLY\x02\x00\x00\x00", "Invalid format: Data too short for assembly header"),
    (b"ASSEMBLX\x02\x00\x00\x00\x00", "Invalid format: Invalid magic number for assembly binary format"),
    (b"ASSEMBLY\x03\x00\x00\x00\x00", "Invalid format: Unsupported assembly wire version: 3"),
    (b"ASSEMBLY\x02\x00\x00\x00\x03" + bytes(17), "Invalid format: Entity count exceeds available data"),
    (b"ASSEMBLY\x02\x00\x00\x00\x01\x09" + bytes(10), "Invalid format: Unknown molecule type byte: 9"),
    (b"ASSEMBLY\x02\x00\x00\x00\x01\x00\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00",
     "Invalid format: Data too short for atom data"),
]


@pytest.mark.parametrize("data,message", SNAPSHOT_ERROR_CASES)
def test_snapshot_decoder_errors_are_value_errors(data, message):
    with pytest.raises(ValueError) as e:
        Assembly.from_assembly_bytes(data)
    assert str(e.value) == message


# ---- container protocol ------------------------------------------------------------

def test_len_index_repr_and_iteration():
    assembly = read("3o5r")
    assert len(assembly) == 3
    assert repr(assembly) == "<Assembly: 3 entities, gen 0>"
    assert assembly.generation == 0
    assert [e.kind for e in assembly] == ["Protein", "SmallMolecule", "Bulk"]
    assert repr(assembly[-1]) == repr(assembly[2])
    assert repr(assembly[-3]) == repr(assembly[0])
    for index in (3, -4, 2**63 - 1, -2**63):
        with pytest.raises(IndexError) as e:
            assembly[index]
        assert str(e.value) == f"Assembly index {index} out of range (len=3)"
    with pytest.raises(TypeError):
        assembly[0:1]
    first, again = assembly[0], assembly[0]
    assert first is not again
    assert [repr(e) for e in assembly.entities()] == [repr(e) for e in assembly]


def test_empty_assembly_is_false():
    empty = Assembly.from_assembly_bytes(b"ASSEMBLY\x02\x00\x00\x00\x00")
    assert (len(empty), bool(empty), list(empty), empty.entities()) == (0, False, [], [])
    assert repr(empty) == "<Assembly: 0 entities, gen 0>"
    with pytest.raises(IndexError) as e:
        empty[0]
    assert str(e.value) == "Assembly index 0 out of range (len=0)"
    assert bool(read("1crn"))
    assert "__bool__" not in dir(Assembly)


def test_class_cannot_be_called_or_subclassed():
    with pytest.raises(TypeError) as e:
        Assembly()
    assert str(e.value) == "cannot create 'tavik.Assembly' instances"
    with pytest.raises(TypeError):
        type("Derived", (Assembly,), {})
    assert (Assembly.__module__, Assembly.__name__) == ("tavik", "Assembly")
    with pytest.raises(AttributeError):
        read("1crn").generation = 3


def test_text_signatures():
    assert Assembly.from_pdb.__text_signature__ == "(text, completion=...)"
    assert Assembly.from_assembly_bytes.__text_signature__ == "(bytes)"
    assert Assembly.complete.__text_signature__ == "($self, level)"
    for name in ("to_assembly_bytes", "normalize", "to_all_atom", "secondary_structure", "entities", "covalent_bonds"):
        assert getattr(Assembly, name).__text_signature__ == "($self)"


# ---- projections ---------------------------------------------------------------------

def test_projections_make_new_assemblies_and_leave_the_source():
    source = read("3o5r", Completion.Raw)
    before = source.to_assembly_bytes()
    heavy = source.normalize()
    all_atom = source.to_all_atom()
    raw = source.complete(Completion.Raw)
    assert source.to_assembly_bytes() == before
    assert source.secondary_structure() == raw.secondary_structure()
    assert raw.to_assembly_bytes() == before
    assert heavy.to_assembly_bytes() == source.complete(Completion.Heavy).to_assembly_bytes() \
        == read("3o5r", Completion.Heavy).to_assembly_bytes()
    assert all_atom.to_assembly_bytes() == source.complete(level=Completion.AllAtom).to_assembly_bytes()
    assert len({id(source), id(heavy), id(all_atom), id(raw)}) == 4
    assert [a.generation for a in (heavy, all_atom, raw)] == [0, 0, 0]


def test_heavy_projection_of_all_atom_drops_the_hydrogens():
    assert (read("1crn", Completion.AllAtom).normalize().to_assembly_bytes()
            == read("1crn").to_assembly_bytes())


# ---- secondary structure -------------------------------------------------------------

def test_secondary_structure_before_recomputation():
    assert read("3o5r").secondary_structure() == ["C" * 128, "", ""]
    assert read("1bna").secondary_structure() == ["", "", "", ""]
    assert read("1crn").to_all_atom().secondary_structure() == ["C" * 46]


# ---- covalent bonds ------------------------------------------------------------------

def flat_atoms(assembly):
    """(name, residue number, xyz) per flat row, read from the PDB document of the
    snapshot: its records follow the canonical flat order."""
    text = tavik.assembly_bytes_to_pdb(assembly.to_assembly_bytes())
    return [(line[12:16].strip(), int(line[22:26]), (float(line[30:38]), float(line[38:46]), float(line[46:54])))
            for line in text.splitlines() if line[:6] in ("ATOM  ", "HETATM")]


def test_crambin_bonds_are_short_and_include_every_peptide_bond():
    assembly = read("1crn")
    atoms = flat_atoms(assembly)
    bonds = assembly.covalent_bonds()
    assert bonds and all(type(b) is tuple and len(b) == 2 for b in bonds)
    for i, j in bonds:
        assert 0 <= i < len(atoms) and 0 <= j < len(atoms)
        assert math.dist(atoms[i][2], atoms[j][2]) < 2.0
    peptide = {(atoms[i][1], atoms[j][1]) for i, j in bonds if (atoms[i][0], atoms[j][0]) == ("C", "N")}
    assert peptide == {(n, n + 1) for n in range(1, 46)}


def test_bonds_of_later_entities_are_shifted_by_earlier_rows():
    assembly = read("3o5r")
    n_protein, n_ligand = assembly[0].atom_count, assembly[1].atom_count
    bonds = assembly.covalent_bonds()
    inside = [(i, j) for i, j in bonds if i < n_protein and j < n_protein]
    ligand = [(i, j) for i, j in bonds if n_protein <= i < n_protein + n_ligand and n_protein <= j < n_protein + n_ligand]
    assert inside and ligand
    assert len(inside) + len(ligand) == len(bonds)
    # Inferred ligand bonds list the lower atom first.
    assert all(i < j for i, j in ligand)


def test_water_only_assembly_has_no_bonds():
    water = Assembly.from_assembly_bytes(snap.write([[5, 0, 0, "W"]], [water_rows(3)]))
    assert water[0].kind == "Bulk"
    assert water.covalent_bonds() == []


def two_atom_ligand(offset):
    return [snap.row(offset, 0.0, 0.0, "LIG", 1, "C1", "C"), snap.row(offset + 1.5, 0.0, 0.0, "LIG", 1, "C2", "C")]


def test_repeated_entity_id_maps_bonds_to_the_later_rows():
    # Water first (rows 0-2), then two ligands that share id 7 (rows 3-4 and 5-6).
    data = snap.write([[5, 0, 1, "W"], [3, 0, 7, "A"], [3, 0, 7, "B"]],
                      [water_rows(3), two_atom_ligand(0.0), two_atom_ligand(20.0)])
    assembly = Assembly.from_assembly_bytes(data)
    assert [e.id for e in assembly] == [1, 7, 7]
    assert assembly.covalent_bonds() == [(5, 6), (5, 6)]


def test_repeated_entity_id_keeps_the_earlier_rows_the_later_entity_lacks():
    # Rows 3-5: a carbon triangle; rows 6-7: two carbons under the same id 7. The
    # triangle's atoms 0 and 1 take the later rows, its atom 2 keeps row 5.
    triangle = [snap.row(x, y, 0.0, "LIG", 1, name, "C")
                for x, y, name in ((0.0, 0.0, "C1"), (1.5, 0.0, "C2"), (0.75, 1.3, "C3"))]
    data = snap.write([[5, 0, 1, "W"], [3, 0, 7, "A"], [3, 0, 7, "B"]],
                      [water_rows(3), triangle, two_atom_ligand(20.0)])
    assembly = Assembly.from_assembly_bytes(data)
    assert assembly.covalent_bonds() == [(6, 7), (6, 5), (7, 5), (6, 7)]


def test_projections_copy_the_generation_and_leave_the_source():
    source = read("1crn")
    edits = tavik.EditList()
    edits.push_set_entity_coords(0, [xyz for _, _, xyz in flat_atoms(source)])
    source.apply_edits(edits)
    before = source.to_assembly_bytes()
    projected = [source.complete(Completion.Raw), source.normalize(), source.to_all_atom()]
    assert [a.generation for a in projected] == [1, 1, 1]
    assert repr(projected[0]) == "<Assembly: 1 entities, gen 1>"
    assert source.generation == 1
    assert source.to_assembly_bytes() == before
