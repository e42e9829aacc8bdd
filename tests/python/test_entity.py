"""Entity and Residue handles over real structures: kinds, labels, counts, residue
names and numbers, insertion codes, torsion angles, indexing and what a handle
keeps seeing."""

import gc
import math

import pytest

import snapshot_bytes as snap
from structures import pdb_records, pdb_text, residues_in_order
from tavik import Assembly, Completion, Entity, Residue


def read(name, level=Completion.Heavy):
    return Assembly.from_pdb(pdb_text(name), level)


def summary(assembly):
    return [(e.id, e.kind, e.molecule_type, e.chain_id, e.label, e.atom_count, e.residue_count) for e in assembly]


# ---- kinds, labels and counts of real files ---------------------------------------

def test_crambin_is_one_protein_chain():
    records = pdb_records(pdb_text("1crn"))
    assert summary(read("1crn", Completion.Raw)) == [
        (0, "Protein", "Protein", "A", "Protein A", len(records), len(residues_in_order(records)))]


def test_dna_dodecamer_two_strands_and_water_per_chain():
    records = pdb_records(pdb_text("1bna"))
    strand = {c: [r for r in records if not r.het and r.chain == c] for c in "AB"}
    water = {c: [r for r in records if r.residue == "HOH" and r.chain == c] for c in "AB"}
    assert summary(read("1bna", Completion.Raw)) == [
        (0, "NucleicAcid", "DNA", "A", "DNA A", len(strand["A"]), 12),
        (1, "NucleicAcid", "DNA", "B", "DNA B", len(strand["B"]), 12),
        (2, "Bulk", "Water", "A", f"Water ({len(water['A'])} molecules)", len(water["A"]), 0),
        (3, "Bulk", "Water", "B", f"Water ({len(water['B'])} molecules)", len(water["B"]), 0),
    ]


def test_dna_residue_names_follow_the_file():
    records = pdb_records(pdb_text("1bna"))
    entity = read("1bna")[0]
    expected = [(name, number) for chain, name, number, _ in residues_in_order(records) if chain == "A" and name != "HOH"]
    assert [(r.name, r.seq_id) for r in entity.residues()] == expected
    assert entity.phi_psi() == []


def test_riboswitch_rna_ligands_ions_and_one_water():
    records = pdb_records(pdb_text("4gxy"))
    assembly = read("4gxy")
    kinds = [(e.kind, e.molecule_type, e.label) for e in assembly]
    assert kinds[0] == ("NucleicAcid", "RNA", "RNA A")
    b1z = [r for r in records if r.residue == "B1Z"]
    b1z_sizes = [sum(1 for r in b1z if r.number == n) for n in dict.fromkeys(r.number for r in b1z)]
    ligands = [e for e in assembly if e.kind == "SmallMolecule" and e.molecule_type == "Ligand"]
    assert [e.label for e in ligands] == ["Ligand (B1Z)"] * 2 + ["Ligand (IRI)"] * 7
    assert [e.atom_count for e in ligands[:2]] == b1z_sizes
    ions = [e for e in assembly if e.molecule_type == "Ion"]
    assert [(e.kind, e.label, e.atom_count, e.residue_count, len(e)) for e in ions] == [("SmallMolecule", "MG Ion", 1, 0, 0)] * 2
    assert kinds[-1] == ("Bulk", "Water", "Water (1 molecules)")
    assert [e.id for e in assembly] == list(range(len(assembly)))
    assert sum(e.atom_count for e in list(assembly)[1:]) == sum(
        1 for r in records if r.residue in ("B1Z", "IRI", "MG", "HOH"))


def test_ligand_and_waters_of_3o5r():
    records = pdb_records(pdb_text("3o5r"))
    s = summary(read("3o5r"))
    assert [row[:5] for row in s] == [(0, "Protein", "Protein", "A", "Protein A"),
                                      (1, "SmallMolecule", "Ligand", "A", "Ligand (FK5)"),
                                      (2, "Bulk", "Water", "A", "Water (287 molecules)")]
    assert s[1][5] == sum(1 for r in records if r.residue == "FK5")
    assert s[2][5] == sum(1 for r in records if r.residue == "HOH") == 287
    assert s[1][6] == s[2][6] == 0


def test_insertion_codes_of_1dix():
    records = pdb_records(pdb_text("1dix"))
    inserted = [(name, number, code) for chain, name, number, code in residues_in_order(records)
                if code != " " and name != "HOH"]
    assert len(inserted) == 4
    residues = read("1dix")[0].residues()
    got = [(r.name, r.seq_id, r.ins_code) for r in residues if r.ins_code is not None]
    assert got == inserted
    first = next(r for r in residues if r.ins_code is not None)
    assert repr(first) == f"<Residue {first.name} {first.seq_id}{first.ins_code}>"
    # PDB input has no author numbers besides the residue number.
    assert all(r.seq_id == r.label_seq_id for r in residues)
    assert repr(residues[-1]).endswith(f" {residues[-1].seq_id}>")


# ---- small molecule, nucleic acid and bulk handles --------------------------------

def test_small_molecule_handle_has_no_residues():
    ligand = read("3o5r")[1]
    assert ligand.atom_count > 0
    assert (len(ligand), ligand.residue_count, ligand.residues(), ligand.phi_psi()) == (0, 0, [], [])
    assert list(ligand) == []
    assert not ligand
    with pytest.raises(IndexError) as e:
        ligand[0]
    assert str(e.value) == "Entity index 0 out of range (len=0)"


def test_bulk_and_nucleic_acid_handles():
    assembly = read("1bna")
    water = assembly[2]
    assert (water.kind, water.molecule_type, water.residue_count, len(water.residues())) == ("Bulk", "Water", 0, 0)
    dna = assembly[0]
    assert (dna.kind, dna.molecule_type, len(dna.residues()), dna.phi_psi()) == ("NucleicAcid", "DNA", 12, [])
    assert repr(dna) == f"<Entity 0 NucleicAcid chain=A {dna.atom_count} atoms>"


# ---- torsion angles ----------------------------------------------------------------

def dihedral(p0, p1, p2, p3):
    b1 = [p1[i] - p0[i] for i in range(3)]
    b2 = [p2[i] - p1[i] for i in range(3)]
    b3 = [p3[i] - p2[i] for i in range(3)]

    def cross(u, v):
        return [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]

    def dot(u, v):
        return sum(a * b for a, b in zip(u, v))

    c1, c2 = cross(b1, b2), cross(b2, b3)
    norm = math.sqrt(dot(b2, b2))
    return math.degrees(math.atan2(norm * dot(b1, c2), dot(c1, c2)))


def test_phi_psi_of_crambin_against_the_file_geometry():
    records = pdb_records(pdb_text("1crn"))
    backbone = {}
    for r in records:
        backbone.setdefault(r.number, {})[r.name] = r.xyz
    numbers = sorted(backbone)
    angles = read("1crn")[0].phi_psi()
    assert len(angles) == len(numbers) == 46
    assert angles[0][0] is None and angles[-1][1] is None
    for i, (phi, psi) in enumerate(angles):
        here = backbone[numbers[i]]
        if i > 0:
            before = backbone[numbers[i - 1]]
            assert phi == pytest.approx(dihedral(before["C"], here["N"], here["CA"], here["C"]), abs=1e-3)
        if i + 1 < len(numbers):
            after = backbone[numbers[i + 1]]
            assert psi == pytest.approx(dihedral(here["N"], here["CA"], here["C"], after["N"]), abs=1e-3)
    assert all(isinstance(a, float) for pair in angles[1:-1] for a in pair)


def single_residue_protein():
    rows = [snap.row(0.0, 0.0, 0.0, "GLY", 1, "N", "N"), snap.row(1.458, 0.0, 0.0, "GLY", 1, "CA", "C"),
            snap.row(2.009, 1.42, 0.0, "GLY", 1, "C", "C"), snap.row(1.251, 2.39, 0.0, "GLY", 1, "O", "O")]
    return Assembly.from_assembly_bytes(snap.write([[0, 0, 0, "A"]], [rows]))


def test_one_residue_protein_has_neither_angle():
    assert single_residue_protein()[0].phi_psi() == [(None, None)]


# ---- indexing ---------------------------------------------------------------------

def test_entity_indexing_at_the_boundaries():
    entity = read("1crn")[0]
    n = len(entity)
    assert repr(entity[-1]) == repr(entity[n - 1]) == "<Residue ASN 46>"
    assert repr(entity[-n]) == repr(entity[0]) == "<Residue THR 1>"
    for index in (n, -n - 1, 2**63 - 1, -2**63):
        with pytest.raises(IndexError) as e:
            entity[index]
        assert str(e.value) == f"Entity index {index} out of range (len={n})"
    with pytest.raises(OverflowError):
        entity[2**63]
    with pytest.raises(TypeError):
        entity[0:2]
    with pytest.raises(TypeError):
        entity["0"]


def test_iteration_yields_new_residues_in_order():
    entity = read("1crn")[0]
    residues = list(entity)
    assert [repr(r) for r in residues] == [repr(r) for r in entity.residues()]
    assert residues[0] is not entity[0]
    assert all(type(r) is Residue for r in residues)


# ---- names, chain ids and insertion codes from crafted snapshots --------------------

def one_residue_snapshot(residue=b"GLY", chain="A"):
    rows = [snap.row(0.0, 0.0, 0.0, "GLY", 5, "N", "N"), snap.row(1.458, 0.0, 0.0, "GLY", 5, "CA", "C"),
            snap.row(2.009, 1.42, 0.0, "GLY", 5, "C", "C"), snap.row(1.251, 2.39, 0.0, "GLY", 5, "O", "O")]
    for r in rows:
        r[3] = residue
    return Assembly.from_assembly_bytes(snap.write([[0, 0, 9, chain]], [rows]))


@pytest.mark.parametrize("stored,name", [(b"A  ", "A"), (b" AB", " AB"), (b"\xff\xfeA", "UNK"), (b"G\xc3\xa9", "Gé"),
                                         (b"G\t ", "G"), (b"G\xc2\xa0", "G")])
def test_residue_name_trims_trailing_white_space_only(stored, name):
    assert one_residue_snapshot(residue=stored)[0][0].name == name


def test_empty_chain_id_reads_none():
    entity = one_residue_snapshot(chain="")[0]
    assert entity.chain_id is None
    assert entity.label == "Protein"
    assert repr(entity) == "<Entity 9 Protein chain=None 4 atoms>"


def crafted_pdb_line(chain=" ", ins=" ", name=" CA ", residue="GLY", number=1, xyz=(1.0, 2.0, 3.0)):
    return ("ATOM      1 " + name + " " + residue + " " + chain + f"{number:>4}" + ins + "   "
            + "".join(f"{v:8.3f}" for v in xyz) + "  1.00  0.00           C")


def gly_pdb(chain=" ", ins=" ", number=1):
    atoms = [(" N  ", (0.0, 0.0, 0.0)), (" CA ", (1.458, 0.0, 0.0)), (" C  ", (2.009, 1.42, 0.0)),
             (" O  ", (1.251, 2.39, 0.0))]
    return "\n".join(crafted_pdb_line(chain, ins, n, "GLY", number, xyz) for n, xyz in atoms) + "\n"


def test_blank_chain_column_is_a_space_not_none():
    entity = Assembly.from_pdb(gly_pdb(), Completion.Raw)[0]
    assert entity.chain_id == " "
    assert repr(entity) == "<Entity 0 Protein chain=  4 atoms>"


@pytest.mark.parametrize("code,expected", [(" ", None), ("\x7f", None), ("A", "A"), ("!", "!"), ("~", "~")])
def test_insertion_code_reads_printable_ascii_only(code, expected):
    residue = Assembly.from_pdb(gly_pdb(chain="A", ins=code, number=7), Completion.Raw)[0][0]
    assert residue.ins_code == expected
    assert repr(residue) == "<Residue GLY 7" + (expected or "") + ">"


def test_insertion_code_byte_above_127_reads_none():
    # The two UTF-8 bytes of "é" stand in columns 27 and 28, so later columns keep their place.
    lines = [line[:26] + "é" + line[28:] for line in gly_pdb(chain="A").splitlines()]
    residue = Assembly.from_pdb("\n".join(lines) + "\n", Completion.Raw)[0][0]
    assert residue.ins_code is None
    assert repr(residue) == "<Residue GLY 1>"


# ---- what a handle keeps seeing ------------------------------------------------------

def test_handles_outlive_their_assembly():
    assembly = read("1crn")
    entity = assembly[0]
    residue = entity[3]
    before = (repr(entity), entity.label, repr(residue))
    del assembly
    gc.collect()
    assert (repr(entity), entity.label, repr(residue)) == before
    assert len(entity.residues()) == 46


def test_projection_leaves_earlier_handles_alone():
    assembly = read("1crn")
    entity = assembly[0]
    all_atom = assembly.to_all_atom()
    assert all_atom[0].atom_count > entity.atom_count == assembly[0].atom_count


def test_handle_classes_cannot_be_called_or_subclassed():
    for cls in (Entity, Residue):
        with pytest.raises(TypeError) as e:
            cls()
        assert str(e.value) == f"cannot create 'tavik.{cls.__name__}' instances"
        with pytest.raises(TypeError):
            type("Derived", (cls,), {})
        assert cls.__module__ == "tavik"


def test_handles_are_read_only():
    entity = read("1crn")[0]
    for attr in ("id", "kind", "molecule_type", "chain_id", "label", "atom_count", "residue_count"):
        with pytest.raises(AttributeError):
            setattr(entity, attr, 1)
    with pytest.raises(AttributeError):
        entity[0].name = "ALA"


def test_entity_taken_before_an_edit_keeps_the_old_atoms():
    import tavik

    assembly = read("1crn")
    old = assembly[0]
    old_bytes = assembly.to_assembly_bytes()
    edits = tavik.EditList()
    edits.push_set_entity_coords(0, [(0.0, 0.0, float(i)) for i in range(old.atom_count)])
    assembly.apply_edits(edits)
    assert assembly.generation == 1
    assert old.phi_psi() == Assembly.from_assembly_bytes(old_bytes)[0].phi_psi()
    assert assembly[0].phi_psi() != old.phi_psi()
