"""Assembly.apply_edits and Assembly.apply_delta on crambin (1crn) and on
ubiquitin with its waters (1ubq): ordered application, the generation after a
failure, copy on write seen through earlier Entity handles, borrows."""

import pathlib
import struct

import pytest

from tavik import Assembly, AtomRow, Completion, EditList, Variant

DATA = pathlib.Path(__file__).resolve().parents[1] / "data"


@pytest.fixture(scope="module")
def crambin_text():
    return (DATA / "1crn.pdb").read_text()


@pytest.fixture
def crambin(crambin_text):
    return Assembly.from_pdb(crambin_text)


@pytest.fixture(scope="module")
def ubiquitin_text():
    return (DATA / "1ubq.pdb").read_text()


# ---- reading a snapshot back, to see what an edit did ------------------------------

def read_tag(data, at):
    b = data[at]
    if b in (1, 2, 3):
        return ("NTerminus", "CTerminus", "Disulfide")[b - 1], at + 1
    if b == 4:
        sub = data[at + 1]
        if sub == 0xFF:
            n = struct.unpack_from(">H", data, at + 2)[0]
            return ("Custom", data[at + 4:at + 4 + n].decode()), at + 4 + n
        return ("HisDelta", "HisEpsilon", "HisDoubly")[sub - 1], at + 2
    assert b == 0xFE
    n = struct.unpack_from(">H", data, at + 1)[0]
    return ("Other", data[at + 3:at + 3 + n].decode()), at + 3 + n


def snapshot(assembly):
    """Entities of assembly.to_assembly_bytes(): header fields, rows, variant records."""
    data = assembly.to_assembly_bytes()
    assert data[:9] == b"ASSEMBLY\x02"
    (count,) = struct.unpack_from(">I", data, 9)
    at = 13
    entities = []
    for _ in range(count):
        mtype, natoms, eid, nchain = struct.unpack_from(">BIIH", data, at)
        at += 11
        chain = data[at:at + nchain].decode()
        at += nchain
        entities.append({"type": mtype, "id": eid, "chain": chain, "natoms": natoms, "rows": [], "variants": {}})
    for e in entities:
        for _ in range(e["natoms"]):
            x, y, z = struct.unpack_from(">3f", data, at)
            res = data[at + 12:at + 15]
            (resnum,) = struct.unpack_from(">i", data, at + 15)
            name = data[at + 19:at + 23]
            elem = data[at + 23:at + 25].rstrip(b"\0").decode()
            b, occ = struct.unpack_from(">2f", data, at + 25)
            e["rows"].append({"xyz": (x, y, z), "res": res, "resnum": resnum, "name": name, "element": elem,
                              "b": b, "occ": occ})
            at += 33
    for e in entities:
        (records,) = struct.unpack_from(">I", data, at)
        at += 4
        for _ in range(records):
            seq, ntags = struct.unpack_from(">iI", data, at)
            at += 8
            tags = []
            for _ in range(ntags):
                tag, at = read_tag(data, at)
                tags.append(tag)
            e["variants"][seq] = tags
    return entities


def residue_rows(entity, seq):
    return [r for r in entity["rows"] if r["resnum"] == seq]


def mirrored(rows):
    return [(-r["xyz"][0], r["xyz"][1], r["xyz"][2]) for r in rows]


# ---- applying lists ------------------------------------------------------------------

def test_empty_list_changes_nothing(crambin):
    before = crambin.to_assembly_bytes()
    assert crambin.apply_edits(EditList()) is None
    assert crambin.generation == 0
    assert crambin.to_assembly_bytes() == before


def test_one_edit_of_each_kind(crambin):
    entity = crambin[0]
    first = entity[0]
    snap = snapshot(crambin)[0]
    residue1 = residue_rows(snap, entity[1].label_seq_id)
    el = EditList()
    el.push_set_entity_coords(entity.id, mirrored(snap["rows"]))
    el.push_set_residue_coords(entity.id, 1, [(1.0, 2.0, float(i)) for i in range(len(residue1))])
    el.push_mutate_residue(entity.id, 2, b"GLY",
                           [AtomRow(5, 6, 7, b" N  ", "N"), AtomRow(8, 9, 10, b" CA ", " c ")],
                           [Variant.c_terminus()])
    el.push_set_variants(entity.id, 0, [Variant.n_terminus(), Variant.protonation_custom("HIP")])
    assert crambin.apply_edits(el) is None
    assert crambin.generation == 4

    after = snapshot(crambin)[0]
    old = snap["rows"]
    third = len(residue_rows(snap, entity[2].label_seq_id))
    assert after["natoms"] == snap["natoms"] - third + 2
    # residue 0: mirrored coordinates, names kept, tags replaced
    n0 = len(residue_rows(snap, first.label_seq_id))
    assert [r["xyz"] for r in after["rows"][:n0]] == mirrored(old[:n0])
    assert [r["name"] for r in after["rows"][:n0]] == [r["name"] for r in old[:n0]]
    assert after["variants"][first.label_seq_id] == ["NTerminus", ("Custom", "HIP")]
    # residue 1: its own coordinates
    rows1 = residue_rows(after, entity[1].label_seq_id)
    assert [r["xyz"] for r in rows1] == [(1.0, 2.0, float(i)) for i in range(len(residue1))]
    # residue 2: the two new atoms as given, occupancy 1 and B-factor 0
    rows2 = residue_rows(after, entity[2].label_seq_id)
    assert [(r["xyz"], r["res"], r["name"], r["element"], r["occ"], r["b"]) for r in rows2] == [
        ((5.0, 6.0, 7.0), b"GLY", b" N  ", "N", 1.0, 0.0),
        ((8.0, 9.0, 10.0), b"GLY", b" CA ", "C", 1.0, 0.0)]
    assert after["variants"][entity[2].label_seq_id] == ["CTerminus"]
    # later residues: the mirrored atoms, unchanged otherwise
    tail_old = old[n0 + len(residue1) + third:]
    tail_new = after["rows"][n0 + len(residue1) + 2:]
    assert [r["xyz"] for r in tail_new] == mirrored(tail_old)
    assert [(r["res"], r["name"]) for r in tail_new] == [(r["res"], r["name"]) for r in tail_old]
    assert crambin[0][2].name == "GLY"


def test_failure_keeps_earlier_edits_and_counts_them(crambin):
    entity = crambin[0]
    seq0, seq2 = entity[0].label_seq_id, entity[2].label_seq_id
    el = EditList()
    el.push_set_variants(entity.id, 0, [Variant.disulfide()])
    el.push_set_residue_coords(entity.id, 1, [(0, 0, 0)])
    el.push_set_variants(entity.id, 2, [Variant.disulfide()])
    expected = len(residue_rows(snapshot(crambin)[0], entity[1].label_seq_id))
    with pytest.raises(ValueError) as e:
        crambin.apply_edits(el)
    assert str(e.value) == (f"edit at index 1 failed: count mismatch on entity {entity.id}: "
                            f"expected {expected}, got 1")
    assert crambin.generation == 1
    variants = snapshot(crambin)[0]["variants"]
    assert variants == {seq0: ["Disulfide"]}
    assert seq2 not in variants


def test_third_edit_failing_leaves_two_applied(crambin):
    el = EditList()
    el.push_set_variants(0, 0, [Variant.n_terminus()])
    el.push_set_variants(0, 1, [Variant.n_terminus()])
    el.push_set_variants(99, 0, [])
    with pytest.raises(ValueError) as e:
        crambin.apply_edits(el)
    assert str(e.value) == "edit at index 2 failed: unknown entity 99"
    assert crambin.generation == 2
    assert len(snapshot(crambin)[0]["variants"]) == 2


def test_the_list_is_read_not_consumed(crambin):
    el = EditList()
    el.push_set_variants(0, 0, [Variant.n_terminus()])
    el.push_set_variants(0, 3, [])
    delta = el.to_delta()
    crambin.apply_edits(el)
    crambin.apply_edits(el)
    assert crambin.generation == 4
    assert len(el) == 2
    assert el.to_delta() == delta
    assert el.set_variants_at(0).entity_id == 0


def test_error_texts_and_check_order(crambin_text, ubiquitin_text):
    crambin = Assembly.from_pdb(crambin_text)
    ubq = Assembly.from_pdb(ubiquitin_text)
    protein = crambin[0]
    n_res, n_atoms = len(protein), protein.atom_count
    water = next(e for e in ubq.entities() if e.kind == "Bulk")

    def fails(assembly, push):
        el = EditList()
        push(el)
        gen = assembly.generation
        with pytest.raises(ValueError) as e:
            assembly.apply_edits(el)
        assert assembly.generation == gen
        return str(e.value)

    assert fails(crambin, lambda el: el.push_set_entity_coords(7, [])) == "edit at index 0 failed: unknown entity 7"
    assert fails(crambin, lambda el: el.push_set_entity_coords(0, [(0, 0, 0)])) == \
        f"edit at index 0 failed: count mismatch on entity 0: expected {n_atoms}, got 1"
    # unknown entity before anything about the residue
    assert fails(crambin, lambda el: el.push_set_residue_coords(7, 10**6, [])) == \
        "edit at index 0 failed: unknown entity 7"
    # index out of range before the count
    assert fails(crambin, lambda el: el.push_set_residue_coords(0, n_res, [(0, 0, 0)])) == \
        f"edit at index 0 failed: entity 0 has no residue at index {n_res}"
    assert fails(crambin, lambda el: el.push_mutate_residue(0, 2**40, b"GLY", [], [])) == \
        "edit at index 0 failed: entity 0 has no residue at index 1099511627776"
    assert fails(crambin, lambda el: el.push_set_variants(0, n_res, [])) == \
        f"edit at index 0 failed: entity 0 has no residue at index {n_res}"
    # not a polymer before the index
    not_polymer = f"edit at index 0 failed: entity {water.id} is not a polymer; cannot apply per-residue edit"
    assert fails(ubq, lambda el: el.push_set_residue_coords(water.id, 10**6, [])) == not_polymer
    assert fails(ubq, lambda el: el.push_mutate_residue(water.id, 0, b"HOH", [], [])) == not_polymer
    assert fails(ubq, lambda el: el.push_set_variants(water.id, 0, [])) == not_polymer


def test_entity_coordinates_of_a_bulk_entity(ubiquitin_text):
    ubq = Assembly.from_pdb(ubiquitin_text)
    water = next(e for e in ubq.entities() if e.kind == "Bulk")
    el = EditList()
    el.push_set_entity_coords(water.id, [(float(i), 0.0, 0.0) for i in range(water.atom_count)])
    ubq.apply_edits(el)
    assert ubq.generation == 1
    rows = next(e for e in snapshot(ubq) if e["id"] == water.id)["rows"]
    assert [r["xyz"][0] for r in rows] == [float(i) for i in range(water.atom_count)]


def test_residue_coords_on_an_empty_mutated_residue(crambin):
    el = EditList()
    el.push_mutate_residue(0, 4, b"GLY", [], [])
    el.push_set_residue_coords(0, 4, [])
    crambin.apply_edits(el)
    assert crambin.generation == 2
    assert residue_rows(snapshot(crambin)[0], crambin[0][4].label_seq_id) == []


# ---- copy on write ------------------------------------------------------------------

def test_earlier_entity_handles_keep_the_old_entity(crambin):
    before = crambin[0]
    listed = crambin.entities()[0]
    residue = before[2]
    angles = before.phi_psi()
    name, atoms = before[2].name, before.atom_count
    rows = snapshot(crambin)[0]["rows"]
    el = EditList()
    el.push_set_entity_coords(0, mirrored(rows))
    el.push_mutate_residue(0, 2, b"GLY", [], [])
    crambin.apply_edits(el)

    for handle in (before, listed):
        assert handle.phi_psi() == angles
        assert handle[2].name == name
        assert handle.atom_count == atoms
    assert residue.name == name
    now = crambin[0]
    assert now[2].name == "GLY"
    assert now.atom_count == atoms - len(residue_rows({"rows": rows}, now[2].label_seq_id))
    mirrored_angles = now.phi_psi()
    assert mirrored_angles != angles
    # a mirror image flips the sign of every torsion angle
    phi, psi = angles[5]
    assert mirrored_angles[5] == pytest.approx((-phi, -psi), abs=1e-3)


def test_unshared_entity_is_edited_in_place_without_a_visible_difference(crambin):
    el = EditList()
    el.push_set_variants(0, 0, [Variant.n_terminus()])
    crambin.apply_edits(el)
    crambin.apply_edits(el)
    assert crambin.generation == 2
    assert snapshot(crambin)[0]["variants"][crambin[0][0].label_seq_id] == ["NTerminus"]


# ---- apply_delta ---------------------------------------------------------------------

def test_apply_delta_matches_apply_edits(crambin_text):
    a = Assembly.from_pdb(crambin_text)
    b = Assembly.from_pdb(crambin_text)
    el = EditList()
    el.push_set_variants(0, 1, [Variant.other("x"), Variant.protonation_his_doubly()])
    el.push_mutate_residue(0, 3, b"ALA", [AtomRow(1, 2, 3, b" CB ", "C")], [])
    el.push_set_residue_coords(0, 0, [(0, 0, 0)] * len(residue_rows(snapshot(a)[0], a[0][0].label_seq_id)))
    a.apply_edits(el)
    assert b.apply_delta(el.to_delta()) is None
    assert a.generation == b.generation == 3
    assert a.to_assembly_bytes() == b.to_assembly_bytes()


def test_apply_delta_accepts_bytearray_and_integer_sequences(crambin):
    el = EditList()
    el.push_set_variants(0, 0, [])
    crambin.apply_delta(bytearray(el.to_delta()))
    crambin.apply_delta(list(el.to_delta()))
    assert crambin.generation == 2
    with pytest.raises(TypeError) as e:
        crambin.apply_delta(el.to_delta().decode("latin-1"))
    assert e.value.__notes__ == ["while processing 'bytes'"]
    with pytest.raises(OverflowError):
        crambin.apply_delta([300])
    assert crambin.generation == 2


def test_apply_delta_version_one(crambin):
    row = struct.pack(">3f", 1, 2, 3) + b"XXX" + struct.pack(">i", 9) + b" CA " + b"C\0"
    edit = b"\x03" + struct.pack(">II", 0, 1) + b"GLY" + struct.pack(">I", 1) + row + struct.pack(">I", 0)
    crambin.apply_delta(b"DELTA\0\0\0\x01" + struct.pack(">I", 1) + edit)
    assert crambin.generation == 1
    rows = residue_rows(snapshot(crambin)[0], crambin[0][1].label_seq_id)
    assert [(r["xyz"], r["res"], r["name"], r["occ"], r["b"]) for r in rows] == \
        [((1.0, 2.0, 3.0), b"GLY", b" CA ", 1.0, 0.0)]


def test_undecodable_delta_applies_nothing(crambin):
    good = EditList()
    good.push_set_variants(0, 0, [Variant.n_terminus()])
    data = good.to_delta()
    broken = data[:9] + struct.pack(">I", 2) + data[13:] + b"\x09"
    before = crambin.to_assembly_bytes()
    with pytest.raises(ValueError) as e:
        crambin.apply_delta(broken)
    assert str(e.value) == "Invalid format: Unknown delta edit tag: 0x9"
    with pytest.raises(ValueError) as e:
        crambin.apply_delta(b"DELTA")
    assert str(e.value) == "Invalid format: Data too short for delta header"
    assert crambin.generation == 0
    assert crambin.to_assembly_bytes() == before


def test_delta_with_a_failing_edit_keeps_the_earlier_ones(crambin):
    el = EditList()
    el.push_set_variants(0, 0, [Variant.n_terminus()])
    el.push_set_variants(0, 10**6, [])
    el.push_set_variants(0, 1, [Variant.n_terminus()])
    with pytest.raises(ValueError) as e:
        crambin.apply_delta(el.to_delta())
    assert str(e.value) == "edit at index 1 failed: entity 0 has no residue at index 1000000"
    assert crambin.generation == 1
    assert list(snapshot(crambin)[0]["variants"]) == [crambin[0][0].label_seq_id]


# ---- arguments and borrows ----------------------------------------------------------

@pytest.mark.parametrize("arg,text", [
    (None, "'None' is not an instance of 'EditList'"),
    (b"DELTA", "'bytes' object is not an instance of 'EditList'"),
    (3, "'int' object is not an instance of 'EditList'"),
])
def test_apply_edits_wants_an_edit_list(crambin, arg, text):
    with pytest.raises(TypeError) as e:
        crambin.apply_edits(arg)
    assert str(e.value) == text
    assert e.value.__notes__ == ["while processing 'edits'"]


def test_signatures(crambin):
    assert Assembly.apply_edits.__text_signature__ == "($self, edits)"
    assert Assembly.apply_delta.__text_signature__ == "($self, bytes)"
    with pytest.raises(TypeError) as e:
        crambin.apply_edits()
    assert str(e.value) == "Assembly.apply_edits() missing 1 required positional argument: 'edits'"
    el = EditList()
    crambin.apply_edits(edits=el)
    crambin.apply_delta(bytes=el.to_delta())


class CallsBack:
    """A byte sequence whose item access first runs `action`."""

    def __init__(self, data, action):
        self.data = data
        self.action = action

    def __len__(self):
        return len(self.data)

    def __getitem__(self, i):
        if i == 0:
            self.action()
        return self.data[i]


@pytest.mark.parametrize("action,text", [
    (lambda a: a.generation, "Already mutably borrowed"),
    (lambda a: len(a), "Already mutably borrowed"),
    (lambda a: a.apply_edits(EditList()), "Already borrowed"),
    (lambda a: a.apply_delta(EditList().to_delta()), "Already borrowed"),
])
def test_apply_delta_holds_the_assembly_before_converting(crambin, action, text):
    el = EditList()
    el.push_set_variants(0, 0, [])
    with pytest.raises(RuntimeError) as e:
        crambin.apply_delta(CallsBack(el.to_delta(), lambda: action(crambin)))
    assert str(e.value) == text
    assert crambin.generation == 0
    crambin.apply_delta(CallsBack(el.to_delta(), lambda: None))
    assert crambin.generation == 1


def test_an_edit_list_being_pushed_cannot_be_applied(crambin):
    el = EditList()

    class Sneaky:
        def __float__(self):
            crambin.apply_edits(el)
            return 0.0

    with pytest.raises(RuntimeError) as e:
        el.push_set_entity_coords(0, [(Sneaky(), 0, 0)])
    assert str(e.value) == "Already mutably borrowed"
    assert len(el) == 0
    assert crambin.generation == 0


def test_an_edit_list_can_be_applied_to_two_assemblies(crambin_text):
    a = Assembly.from_pdb(crambin_text, Completion.Raw)
    b = Assembly.from_pdb(crambin_text)
    el = EditList()
    el.push_set_variants(0, 0, [Variant.n_terminus()])
    a.apply_edits(el)
    b.apply_edits(el)
    assert a.generation == b.generation == 1


def test_bonds_of_a_shortened_residue_are_dropped_not_misread(crambin):
    before = crambin.covalent_bonds()
    el = EditList()
    el.push_mutate_residue(0, 3, b"GLY", [], [])
    crambin.apply_edits(el)
    rows = snapshot(crambin)[0]["natoms"]
    after = crambin.covalent_bonds()
    assert 0 < len(after) < len(before)
    assert all(0 <= i < rows and 0 <= j < rows for i, j in after)
