"""EditList and the four edit views: pushing and reading back, delta bytes in
both directions, conversion and borrow errors."""

import struct

import pytest

from tavik import (AtomRow, EditList, MutateResidueView, SetEntityCoordsView,
                   SetResidueCoordsView, SetVariantsView, Variant)
from stand_ins import Floaty, Index

HEADER_V2 = b"DELTA\0\0\0\x02"
HEADER_V1 = b"DELTA\0\0\0\x01"
VIEWS = [SetEntityCoordsView, SetResidueCoordsView, MutateResidueView, SetVariantsView]
READERS = ["kind_at", "set_entity_coords_at", "set_residue_coords_at", "mutate_residue_at",
           "set_variants_at"]


def u32(v):
    return struct.pack(">I", v)


def f32s(*vs):
    return struct.pack(">" + "f" * len(vs), *vs)


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def delta(*edits, version=2):
    head = HEADER_V2 if version == 2 else HEADER_V1
    return head + u32(len(edits)) + b"".join(edits)


def invalid(data):
    with pytest.raises(ValueError) as e:
        EditList.from_delta(data)
    return str(e.value)


# ---- the class ------------------------------------------------------------------

@pytest.mark.parametrize("cls", [EditList] + VIEWS, ids=lambda c: c.__name__)
def test_class_module_name_and_no_subclassing(cls):
    assert cls.__module__ == "tavik"
    assert cls.__mro__ == (cls, object)
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Derived", (cls,), {})


@pytest.mark.parametrize("cls", VIEWS, ids=lambda c: c.__name__)
def test_views_cannot_be_created_from_python(cls):
    with pytest.raises(TypeError) as e:
        cls()
    assert str(e.value) == f"cannot create 'tavik.{cls.__name__}' instances"


def test_constructor_takes_no_arguments():
    assert len(EditList()) == 0
    with pytest.raises(TypeError, match="takes 0 positional arguments but 1 was given"):
        EditList([])
    with pytest.raises(TypeError, match="unexpected keyword argument 'edits'"):
        EditList(edits=[])


def test_text_signatures():
    assert EditList.__text_signature__ == "()"
    assert EditList.push_set_entity_coords.__text_signature__ == "($self, entity_id, coords)"
    assert EditList.push_set_residue_coords.__text_signature__ == "($self, entity_id, residue_idx, coords)"
    assert (EditList.push_mutate_residue.__text_signature__
            == "($self, entity_id, residue_idx, new_name, atoms, variants)")
    assert EditList.push_set_variants.__text_signature__ == "($self, entity_id, residue_idx, variants)"
    for reader in READERS:
        assert getattr(EditList, reader).__text_signature__ == "($self, index)"
    assert EditList.to_delta.__text_signature__ == "($self)"
    assert EditList.from_delta.__text_signature__ == "(bytes)"


def test_missing_argument_names_the_method():
    with pytest.raises(TypeError) as e:
        EditList().push_set_variants(1, 2)
    assert str(e.value) == "EditList.push_set_variants() missing 1 required positional argument: 'variants'"


def test_arguments_by_keyword():
    el = EditList()
    el.push_set_variants(variants=[], residue_idx=4, entity_id=2)
    el.push_set_entity_coords(coords=[], entity_id=3)
    assert el.set_variants_at(index=0).residue_idx == 4
    assert el.set_entity_coords_at(1).entity_id == 3


# ---- pushing and reading back -----------------------------------------------------

def test_empty_list_readers_raise_index_error_with_method_name():
    el = EditList()
    for reader in READERS:
        with pytest.raises(IndexError) as e:
            getattr(el, reader)(0)
        assert str(e.value) == f"EditList.{reader}: index 0 out of range (len=0)"


def test_index_beyond_length():
    el = EditList()
    el.push_set_variants(7, 2, [])
    with pytest.raises(IndexError) as e:
        el.mutate_residue_at(5)
    assert str(e.value) == "EditList.mutate_residue_at: index 5 out of range (len=1)"


def test_set_variants_read_back_and_kind_mismatch():
    el = EditList()
    assert el.push_set_variants(7, 2, []) is None
    assert len(el) == 1
    assert el.kind_at(0) == 4
    view = el.set_variants_at(0)
    assert type(view) is SetVariantsView
    assert (view.entity_id, view.residue_idx, view.variants) == (7, 2, [])
    with pytest.raises(ValueError) as e:
        el.set_entity_coords_at(0)
    assert str(e.value) == "EditList.set_entity_coords_at: edit at index 0 is not SetEntityCoords"


@pytest.mark.parametrize("push,reader,expected_kind,name", [
    (lambda el: el.push_set_entity_coords(1, []), "set_entity_coords_at", 1, "SetEntityCoords"),
    (lambda el: el.push_set_residue_coords(1, 0, []), "set_residue_coords_at", 2, "SetResidueCoords"),
    (lambda el: el.push_mutate_residue(1, 0, b"GLY", [], []), "mutate_residue_at", 3, "MutateResidue"),
    (lambda el: el.push_set_variants(1, 0, []), "set_variants_at", 4, "SetVariants"),
])
def test_each_reader_accepts_only_its_kind(push, reader, expected_kind, name):
    el = EditList()
    el.push_set_variants(9, 9, []) if expected_kind != 4 else el.push_set_entity_coords(9, [])
    push(el)
    assert el.kind_at(1) == expected_kind
    getattr(el, reader)(1)
    with pytest.raises(ValueError) as e:
        getattr(el, reader)(0)
    assert str(e.value) == f"EditList.{reader}: edit at index 0 is not {name}"


def test_coordinate_edits_read_back_as_tuples_of_32_bit_floats():
    el = EditList()
    el.push_set_entity_coords(3, [(0.1, 2, -3.5), (1e40, 0, 0)])
    el.push_set_residue_coords(4, 2**64 - 1, ((1, 2, 3),))
    v = el.set_entity_coords_at(0)
    assert type(v) is SetEntityCoordsView
    assert v.entity_id == 3
    assert v.coords == [(f32(0.1), 2.0, -3.5), (float("inf"), 0.0, 0.0)]
    r = el.set_residue_coords_at(1)
    assert (r.entity_id, r.residue_idx, r.coords) == (4, 2**64 - 1, [(1.0, 2.0, 3.0)])


def test_mutate_residue_read_back():
    el = EditList()
    rows = [AtomRow(1, 2, 3, b" CA ", " fe "), AtomRow(4, 5, 6, [83, 69, 32, 32], "Xx"),
            AtomRow(7, 8, 9, bytearray(b"SE  "), "se")]
    el.push_mutate_residue(2**32 - 1, 5, [72, 73, 83], rows, [Variant.n_terminus()])
    v = el.mutate_residue_at(0)
    assert type(v) is MutateResidueView
    assert (v.entity_id, v.residue_idx, v.new_name) == (2**32 - 1, 5, b"HIS")
    atoms = v.atoms
    assert [type(a) for a in atoms] == [AtomRow] * 3
    assert [(a.position_x, a.position_y, a.position_z) for a in atoms] == [(1, 2, 3), (4, 5, 6), (7, 8, 9)]
    assert [a.name for a in atoms] == [b" CA ", b"SE  ", b"SE  "]
    assert [a.element for a in atoms] == ["Fe", "X", "Se"]
    assert [type(t) for t in v.variants] == [Variant]


def test_new_name_is_stored_as_given():
    el = EditList()
    el.push_mutate_residue(0, 0, b"A  ", [], [])
    el.push_mutate_residue(0, 0, bytearray(b"\0\xffz"), [], [])
    assert el.mutate_residue_at(0).new_name == b"A  "
    assert el.mutate_residue_at(1).new_name == b"\0\xffz"


def test_pushed_ids_are_not_checked_against_anything():
    el = EditList()
    el.push_set_residue_coords(123456, 999999, [(0, 0, 0)] * 3)
    assert el.kind_at(0) == 2


# ---- fresh copies -----------------------------------------------------------------

def test_view_getters_return_fresh_objects():
    el = EditList()
    el.push_mutate_residue(1, 0, b"ALA", [AtomRow(1, 2, 3, b" N  ", "N")], [Variant.disulfide()])
    el.push_set_entity_coords(1, [(1, 2, 3)])
    m = el.mutate_residue_at(0)
    first = m.atoms
    first[0].position_x = 99.0
    first[0].element = "C"
    first.append(None)
    again = m.atoms
    assert again[0] is not first[0]
    assert (again[0].position_x, again[0].element, len(again)) == (1.0, "N", 1)
    assert m.variants is not m.variants
    assert m.variants[0] is not m.variants[0]
    assert el.mutate_residue_at(0).atoms[0].position_x == 1.0
    c = el.set_entity_coords_at(1)
    coords = c.coords
    coords[0] = (0, 0, 0)
    assert c.coords == [(1.0, 2.0, 3.0)]
    assert c.coords is not c.coords


def test_pushed_rows_are_copied():
    el = EditList()
    row = AtomRow(1, 2, 3, b" CA ", "C")
    tags = [Variant.c_terminus()]
    el.push_mutate_residue(1, 0, b"GLY", [row], tags)
    row.position_x = 50.0
    row.name = b" CB "
    tags.append(Variant.disulfide())
    v = el.mutate_residue_at(0)
    assert v.atoms[0].position_x == 1.0 and v.atoms[0].name == b" CA "
    assert len(v.variants) == 1
    # the same Variant object can serve several pushes
    el.push_set_variants(1, 0, [tags[0], tags[0]])
    assert len(el.set_variants_at(1).variants) == 2


def test_view_keeps_the_edit_as_it_was():
    el = EditList()
    el.push_set_variants(1, 0, [Variant.n_terminus()])
    view = el.set_variants_at(0)
    el.push_set_variants(2, 1, [])
    el = EditList.from_delta(el.to_delta())
    assert (view.entity_id, view.residue_idx, len(view.variants)) == (1, 0, 1)


@pytest.mark.parametrize("attr", ["entity_id", "residue_idx", "variants"])
def test_view_attributes_are_read_only(attr):
    el = EditList()
    el.push_set_variants(1, 0, [])
    view = el.set_variants_at(0)
    with pytest.raises(AttributeError):
        setattr(view, attr, 1)
    with pytest.raises(AttributeError):
        delattr(view, attr)


# ---- conversion errors --------------------------------------------------------------

def test_coords_accept_tuples_of_real_numbers():
    class T(tuple):
        pass

    el = EditList()
    el.push_set_entity_coords(Index(1), (T((1, Floaty(), Index(3))),))
    assert el.set_entity_coords_at(0).coords == [(1.0, 2.5, 3.0)]


@pytest.mark.parametrize("coords,exc,text", [
    ([[1, 2, 3]], TypeError, "'list' object is not an instance of 'tuple'"),
    ([(1, 2)], ValueError, "expected tuple of length 3, but got tuple of length 2"),
    ([(1, 2, 3, 4)], ValueError, "expected tuple of length 3, but got tuple of length 4"),
    ([(1, 2, "x")], TypeError, None),
    (iter([(1, 2, 3)]), TypeError, None),
    ("abc", TypeError, None),
    (None, TypeError, None),
    ({(1, 2, 3): 0}, TypeError, None),
])
def test_bad_coords_leave_the_list_unchanged(coords, exc, text):
    el = EditList()
    with pytest.raises(exc) as e:
        el.push_set_entity_coords(1, coords)
    if text is not None:
        assert str(e.value) == text
    assert e.value.__notes__ == ["while processing 'coords'"]
    assert len(el) == 0


def test_numpy_rows_are_not_tuples():
    np = pytest.importorskip("numpy")
    el = EditList()
    with pytest.raises(TypeError):
        el.push_set_entity_coords(1, np.zeros((2, 3)))
    with pytest.raises(TypeError):
        el.push_set_residue_coords(1, 0, np.zeros((2, 3), dtype=np.float32))
    assert len(el) == 0


@pytest.mark.parametrize("name,exc,text", [
    (b"HISX", ValueError, "expected a sequence of length 3 (got 4)"),
    (b"HI", ValueError, "expected a sequence of length 3 (got 2)"),
    ("HIS", TypeError, None),
    ("HI", ValueError, "expected a sequence of length 3 (got 2)"),
    ([72, 73, 256], OverflowError, "out of range integral type conversion attempted"),
    (None, TypeError, None),
])
def test_bad_new_name(name, exc, text):
    el = EditList()
    with pytest.raises(exc) as e:
        el.push_mutate_residue(1, 0, name, [], [])
    if text is not None:
        assert str(e.value) == text
    assert e.value.__notes__ == ["while processing 'new_name'"]
    assert len(el) == 0


@pytest.mark.parametrize("atoms,variants,param", [
    ([AtomRow(0, 0, 0, b" CA ", "C"), (0, 0, 0)], [], "atoms"),
    ("CA", [], "atoms"),
    (AtomRow(0, 0, 0, b" CA ", "C"), [], "atoms"),
    ([], [Variant.disulfide(), None], "variants"),
    ([], [1], "variants"),
    ([], "NT", "variants"),
])
def test_bad_atoms_or_variants(atoms, variants, param):
    el = EditList()
    with pytest.raises(TypeError) as e:
        el.push_mutate_residue(1, 0, b"GLY", atoms, variants)
    assert e.value.__notes__ == [f"while processing '{param}'"]
    assert len(el) == 0


def test_bad_variant_item_message():
    with pytest.raises(TypeError) as e:
        EditList().push_set_variants(1, 0, [None])
    assert str(e.value) == "'None' is not an instance of 'Variant'"
    with pytest.raises(TypeError) as e:
        EditList().push_mutate_residue(1, 0, b"GLY", [Variant.disulfide()], [])
    assert str(e.value) == "'Variant' object is not an instance of 'AtomRow'"


NARROW = "out of range integral type conversion attempted"


@pytest.mark.parametrize("value,text", [
    (2**32, NARROW),
    (-1, NARROW),
    (2**63 - 1, NARROW),
    (-2**63, NARROW),
    (2**63, "Python int too large to convert to C long"),
    (2**64, "Python int too large to convert to C long"),
])
def test_entity_id_range(value, text):
    for push in (lambda el: el.push_set_entity_coords(value, []),
                 lambda el: el.push_set_residue_coords(value, 0, []),
                 lambda el: el.push_mutate_residue(value, 0, b"GLY", [], []),
                 lambda el: el.push_set_variants(value, 0, [])):
        el = EditList()
        with pytest.raises(OverflowError) as e:
            push(el)
        assert str(e.value) == text
        assert e.value.__notes__ == ["while processing 'entity_id'"]
        assert len(el) == 0


def test_entity_id_bounds_accepted():
    el = EditList()
    el.push_set_entity_coords(0, [])
    el.push_set_entity_coords(2**32 - 1, [])
    assert [el.set_entity_coords_at(i).entity_id for i in range(2)] == [0, 2**32 - 1]


@pytest.mark.parametrize("value,text", [
    (-1, "can't convert negative int to unsigned"),
    (2**64, "int too big to convert"),
])
def test_residue_idx_range(value, text):
    el = EditList()
    with pytest.raises(OverflowError) as e:
        el.push_set_variants(1, value, [])
    assert str(e.value) == text
    assert e.value.__notes__ == ["while processing 'residue_idx'"]
    assert len(el) == 0


@pytest.mark.parametrize("value,exc,text", [
    (-1, OverflowError, "can't convert negative int to unsigned"),
    (2**64, OverflowError, "int too big to convert"),
    (1.0, TypeError, None),
    (None, TypeError, None),
])
def test_reader_index_conversion(value, exc, text):
    el = EditList()
    el.push_set_variants(1, 0, [])
    for reader in READERS:
        with pytest.raises(exc) as e:
            getattr(el, reader)(value)
        if text is not None:
            assert str(e.value) == text
        assert e.value.__notes__ == ["while processing 'index'"]


def test_reader_index_accepts_index_objects():
    el = EditList()
    el.push_set_variants(1, 0, [])
    el.push_set_entity_coords(1, [])
    assert el.kind_at(Index(1)) == 1


def test_failure_in_last_argument_appends_nothing():
    el = EditList()
    with pytest.raises(TypeError):
        el.push_mutate_residue(1, 0, b"GLY", [AtomRow(0, 0, 0, b" CA ", "C")], [object()])
    with pytest.raises(ValueError):
        el.push_set_residue_coords(1, 0, [(1, 2, 3), (1, 2)])
    assert len(el) == 0
    assert el.to_delta() == delta()


# ---- re-entry -----------------------------------------------------------------------

class CallsBack:
    """A sequence of one item whose item access first runs `action`."""

    def __init__(self, item, action):
        self.item = item
        self.action = action

    def __len__(self):
        return 1

    def __getitem__(self, i):
        if i >= 1:
            raise IndexError(i)
        self.action()
        return self.item


@pytest.mark.parametrize("action,text", [
    (lambda el: el.push_set_variants(1, 0, []), "Already borrowed"),
    (lambda el: el.push_set_entity_coords(1, []), "Already borrowed"),
    (lambda el: len(el), "Already mutably borrowed"),
    (lambda el: el.kind_at(0), "Already mutably borrowed"),
    (lambda el: el.set_variants_at(0), "Already mutably borrowed"),
    (lambda el: el.to_delta(), "Already mutably borrowed"),
])
def test_calls_back_into_the_list_during_push(action, text):
    el = EditList()
    el.push_set_variants(5, 5, [])
    with pytest.raises(RuntimeError) as e:
        el.push_set_variants(1, 0, CallsBack(Variant.n_terminus(), lambda: action(el)))
    assert str(e.value) == text
    with pytest.raises(RuntimeError) as e:
        el.push_mutate_residue(1, 0, b"GLY", CallsBack(AtomRow(0, 0, 0, b" CA ", "C"), lambda: action(el)), [])
    assert str(e.value) == text
    # the borrow was released and nothing was appended
    assert len(el) == 1
    el.push_set_variants(1, 0, [])
    assert len(el) == 2


def test_number_conversion_calling_back_during_push():
    el = EditList()

    class Sneaky:
        def __float__(self):
            el.push_set_entity_coords(0, [])
            return 1.0

        def __index__(self):
            return len(el)

    with pytest.raises(RuntimeError) as e:
        el.push_set_entity_coords(1, [(Sneaky(), 0, 0)])
    assert str(e.value) == "Already borrowed"
    with pytest.raises(RuntimeError) as e:
        el.push_set_entity_coords(Sneaky(), [])
    assert str(e.value) == "Already mutably borrowed"
    assert len(el) == 0


def test_reader_holds_a_shared_borrow_while_converting_index():
    el = EditList()
    el.push_set_variants(1, 0, [])

    class PushesWhileIndexing:
        def __index__(self):
            el.push_set_variants(2, 0, [])
            return 0

    class ReadsWhileIndexing:
        def __index__(self):
            return len(el) - 1

    with pytest.raises(RuntimeError) as e:
        el.kind_at(PushesWhileIndexing())
    assert str(e.value) == "Already borrowed"
    assert el.kind_at(ReadsWhileIndexing()) == 4
    assert len(el) == 1


# ---- delta bytes out ------------------------------------------------------------------

def test_empty_list_bytes():
    assert EditList().to_delta() == b"DELTA\x00\x00\x00\x02\x00\x00\x00\x00"
    assert len(EditList().to_delta()) == 13


def test_set_entity_coords_bytes():
    el = EditList()
    el.push_set_entity_coords(7, [(1, 2, 3)])
    assert el.to_delta() == delta(bytes.fromhex("01 00000007 00000001 3f800000 40000000 40400000"))


def test_set_residue_coords_bytes():
    el = EditList()
    el.push_set_residue_coords(5, 2, [(0.5, -1, 2), (0, 0, 0)])
    assert el.to_delta() == delta(
        bytes.fromhex("02 00000005 00000002 00000002 3f000000 bf800000 40000000 00000000 00000000 00000000"))


def test_mutate_residue_bytes():
    el = EditList()
    el.push_mutate_residue(1, 3, b"HIS",
                           [AtomRow(1, 2, 3, b" CA ", "C"), AtomRow(-2, 0.5, 0, b"SE  ", " se ")],
                           [Variant.n_terminus(), Variant.protonation_his_epsilon()])
    row1 = f32s(1, 2, 3) + b"HIS" + u32(0) + b" CA " + b"C\0" + f32s(0.0, 1.0)
    row2 = f32s(-2, 0.5, 0) + b"HIS" + u32(0) + b"SE  " + b"Se" + f32s(0.0, 1.0)
    assert len(row1) == 33
    expected = b"\x03" + u32(1) + u32(3) + b"HIS" + u32(2) + row1 + row2 + u32(2) + bytes.fromhex("01 0402")
    assert el.to_delta() == delta(expected)


def test_unknown_element_is_written_as_x():
    el = EditList()
    el.push_mutate_residue(0, 0, b"UNK", [AtomRow(0, 0, 0, b"Q   ", "Xx")], [])
    assert el.to_delta()[13 + 1 + 4 + 4 + 3 + 4:][23:25] == b"X\0"


def test_set_variants_bytes_for_every_tag():
    el = EditList()
    el.push_set_variants(7, 2, [Variant.other("abc"), Variant.protonation_custom("abc"), Variant.c_terminus(),
                                Variant.disulfide(), Variant.protonation_his_delta(),
                                Variant.protonation_his_doubly(), Variant.n_terminus(), Variant.other("")])
    expected = bytes.fromhex("04 00000007 00000002 00000008 fe0003616263 04ff0003616263 02 03 0401 0403 01 fe0000")
    assert el.to_delta() == delta(expected)


def test_list_of_mixed_edits_in_push_order():
    el = EditList()
    el.push_set_variants(1, 0, [])
    el.push_set_entity_coords(2, [])
    assert el.to_delta() == delta(bytes.fromhex("04 00000001 00000000 00000000"),
                                  bytes.fromhex("01 00000002 00000000"))


def test_residue_index_beyond_32_bits_is_refused():
    el = EditList()
    el.push_set_residue_coords(1, 2**32 - 1, [])
    assert el.to_delta() == delta(bytes.fromhex("02 00000001 ffffffff 00000000"))
    el.push_set_variants(1, 2**32, [])
    el.push_mutate_residue(1, 2**64 - 1, b"GLY", [], [])
    with pytest.raises(ValueError) as e:
        el.to_delta()
    assert str(e.value) == "edit 1 has residue index 4294967296 beyond the 32-bit wire field"
    one = EditList()
    one.push_mutate_residue(3, 2**64 - 1, b"GLY", [], [])
    with pytest.raises(ValueError) as e:
        one.to_delta()
    assert str(e.value) == "edit 0 has residue index 18446744073709551615 beyond the 32-bit wire field"


# ---- delta bytes in -------------------------------------------------------------------

def fields(el):
    """Every field the delta carries, edit by edit."""
    out = []
    for i in range(len(el)):
        k = el.kind_at(i)
        if k == 1:
            v = el.set_entity_coords_at(i)
            out.append((k, v.entity_id, v.coords))
        elif k == 2:
            v = el.set_residue_coords_at(i)
            out.append((k, v.entity_id, v.residue_idx, v.coords))
        elif k == 3:
            v = el.mutate_residue_at(i)
            atoms = [(a.position_x, a.position_y, a.position_z, a.name, a.element) for a in v.atoms]
            out.append((k, v.entity_id, v.residue_idx, v.new_name, atoms, len(v.variants)))
        else:
            v = el.set_variants_at(i)
            out.append((k, v.entity_id, v.residue_idx, len(v.variants)))
    return out


def test_round_trip_of_every_kind():
    el = EditList()
    el.push_set_entity_coords(7, [(1, 2, 3), (f32(0.1), -0.0, 1e30)])
    el.push_set_residue_coords(8, 4, [])
    el.push_mutate_residue(9, 1, b"SER", [AtomRow(1, 2, 3, b" OG ", "O"), AtomRow(0, 0, 0, b"ZN  ", "Zn")],
                           [Variant.other("ü")])
    el.push_mutate_residue(9, 2, b"GLY", [], [])
    el.push_set_variants(2**32 - 1, 2**32 - 1, [Variant.protonation_custom("HIP"), Variant.disulfide()])
    back = EditList.from_delta(el.to_delta())
    assert type(back) is EditList
    assert fields(back) == fields(el)
    assert back.to_delta() == el.to_delta()


def test_from_delta_accepts_bytearray_and_integer_sequences():
    data = EditList().to_delta()
    assert len(EditList.from_delta(bytearray(data))) == 0
    assert len(EditList.from_delta(list(data))) == 0
    assert len(EditList.from_delta(tuple(data))) == 0


@pytest.mark.parametrize("arg,exc", [
    ("DELTA", TypeError),
    (None, TypeError),
    (12, TypeError),
    ([68, 69, 76, 84, 65, 0, 0, 0, 2, 0, 0, 0, 256], OverflowError),
    ([-1] * 13, OverflowError),
])
def test_from_delta_argument_kind(arg, exc):
    with pytest.raises(exc) as e:
        EditList.from_delta(arg)
    assert e.value.__notes__ == ["while processing 'bytes'"]


def test_version_one_header_and_trailing_bytes():
    assert len(EditList.from_delta(HEADER_V1 + u32(0))) == 0
    assert len(EditList.from_delta(HEADER_V2 + u32(0) + b"\x05garbage")) == 0
    one = delta(bytes.fromhex("04 00000001 00000000 00000000")) + b"\xff\xff"
    assert EditList.from_delta(one).kind_at(0) == 4


def test_version_one_is_re_encoded_as_version_two():
    row_v1 = f32s(1, 2, 3) + b"XYZ" + u32(77) + b" CA " + b"C\0"
    assert len(row_v1) == 25
    mutate = b"\x03" + u32(4) + u32(1) + b"ALA" + u32(1) + row_v1 + u32(1) + b"\x03"
    coords = bytes.fromhex("01 00000004 00000001") + f32s(4, 5, 6)
    v1 = delta(mutate, coords, version=1)
    el = EditList.from_delta(v1)
    assert [el.kind_at(i) for i in range(2)] == [3, 1]
    m = el.mutate_residue_at(0)
    assert (m.entity_id, m.residue_idx, m.new_name) == (4, 1, b"ALA")
    assert [(a.position_x, a.position_y, a.position_z, a.name, a.element) for a in m.atoms] == \
        [(1.0, 2.0, 3.0, b" CA ", "C")]
    # the residue-name and number fields of a row are not kept: the writer
    # fills in the new name and 0, and adds B-factor 0.0 and occupancy 1.0
    row_v2 = f32s(1, 2, 3) + b"ALA" + u32(0) + b" CA " + b"C\0" + f32s(0.0, 1.0)
    mutate_v2 = b"\x03" + u32(4) + u32(1) + b"ALA" + u32(1) + row_v2 + u32(1) + b"\x03"
    assert el.to_delta() == delta(mutate_v2, coords)


def test_version_two_rows_keep_b_factor_and_occupancy_unseen_by_views():
    row = f32s(1, 2, 3) + b"XYZ" + u32(5) + b" N  " + b"N\0" + f32s(35.5, 0.25)
    el = EditList.from_delta(delta(b"\x03" + u32(0) + u32(0) + b"ALA" + u32(1) + row + u32(0)))
    assert el.to_delta()[-14:] == b"N\0" + f32s(35.5, 0.25) + u32(0)
    assert el.to_delta()[13 + 12 + 4 + 12:][:7] == b"ALA" + u32(0)


def test_mutation_to_zero_atoms_reads_back():
    el = EditList.from_delta(delta(b"\x03" + u32(2) + u32(6) + b"GLY" + u32(0) + u32(0)))
    v = el.mutate_residue_at(0)
    assert (v.entity_id, v.residue_idx, v.new_name, v.atoms, v.variants) == (2, 6, b"GLY", [], [])


ROW = f32s(0, 0, 0) + b"GLY" + u32(0) + b" CA " + b"C\0" + f32s(0, 1)
TRUNCATIONS = [
    (b"DELTA\0\0\0\x02\0\0\0", "Data too short for delta header"),
    (b"", "Data too short for delta header"),
    (b"DELTB\0\0\0\x02\0\0\0\0", "Invalid magic number for delta format"),
    (b"DELTA\0\0\x01\x02\0\0\0\0", "Invalid magic number for delta format"),
    (b"DELTA\0\0\0\x03\0\0\0\0", "Unsupported delta wire version: 3"),
    (b"DELTA\0\0\0\x00\0\0\0\0", "Unsupported delta wire version: 0"),
    (b"DELTA\0\0\0\xff\0\0\0\0", "Unsupported delta wire version: 255"),
    (HEADER_V2 + u32(1), "Truncated delta (expected tag byte)"),
    (HEADER_V2 + u32(2) + bytes.fromhex("01 00000001 00000000"), "Truncated delta (expected tag byte)"),
    (HEADER_V2 + u32(0xFFFFFFFF) + bytes.fromhex("04 00000001 00000000 00000000"),
     "Truncated delta (expected tag byte)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("01 000000"), "Truncated delta (expected u32)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("01 00000001"), "Truncated delta (expected u32)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("01 00000001 00000002") + f32s(1, 2, 3) + f32s(1, 2),
     "Truncated coord list in delta"),
    (HEADER_V2 + u32(1) + bytes.fromhex("01 00000001 ffffffff"), "Truncated coord list in delta"),
    (HEADER_V2 + u32(1) + bytes.fromhex("02 00000001 000000"), "Truncated delta (expected u32)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("02 00000001 00000000 0000"), "Truncated delta (expected u32)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("03 00000001 00000000 47"),
     "Truncated delta (expected 3-byte residue name)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("03 00000001 00000000 474c59"), "Truncated delta (expected u32)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("03 00000001 00000000 474c59 00000002") + ROW + ROW[:20],
     "Truncated atom row in delta MutateResidue"),
    (HEADER_V2 + u32(1) + bytes.fromhex("03 00000001 00000000 474c59 ffffffff"),
     "Truncated atom row in delta MutateResidue"),
    (HEADER_V1 + u32(1) + bytes.fromhex("03 00000001 00000000 474c59 00000001") + ROW[:24],
     "Truncated atom row in delta MutateResidue"),
    (HEADER_V2 + u32(1) + bytes.fromhex("03 00000001 00000000 474c59 00000001") + ROW,
     "Truncated delta (expected u32)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("04 00000001 00000000"), "Truncated delta (expected u32)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("04 00000001 00000000 00000001"),
     "Truncated variants section (expected u8)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("04 00000001 00000000 ffffffff 01"),
     "Truncated variants section (expected u8)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("04 00000001 00000000 00000001 04"),
     "Truncated variants section (expected u8)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("04 00000001 00000000 00000001 fe 00"),
     "Truncated variants section (expected u16)"),
    (HEADER_V2 + u32(1) + bytes.fromhex("04 00000001 00000000 00000001 04ff 0003 6162"),
     "Truncated variant string payload"),
    (HEADER_V2 + u32(1) + bytes.fromhex("04 00000001 00000000 00000001 05"), "Unknown variant tag: 0x5"),
    (HEADER_V2 + u32(1) + bytes.fromhex("04 00000001 00000000 00000001 04 04"),
     "Unknown protonation sub-tag: 0x4"),
    (HEADER_V2 + u32(1) + bytes.fromhex("04 00000001 00000000 00000001 fe 0002 c328"),
     "Variant string is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 0"),
    (HEADER_V2 + u32(1) + bytes.fromhex("04 00000001 00000000 00000001 fe 0002 61c3"),
     "Variant string is not valid UTF-8: incomplete utf-8 byte sequence from index 1"),
]


@pytest.mark.parametrize("data,message", TRUNCATIONS)
def test_decoding_failures_are_value_errors(data, message):
    assert invalid(data) == "Invalid format: " + message


@pytest.mark.parametrize("tag,shown", [(0x05, "0x5"), (0x06, "0x6"), (0x00, "0x0"), (0x10, "0x10"),
                                       (0xFF, "0xff")])
def test_unknown_edit_tags(tag, shown):
    data = HEADER_V2 + u32(1) + bytes([tag]) + bytes(16)
    assert invalid(data) == f"Invalid format: Unknown delta edit tag: {shown}"


def test_a_failure_after_good_edits_returns_nothing():
    good = bytes.fromhex("04 00000001 00000000 00000000")
    assert invalid(delta(good, good, b"\x07")) == "Invalid format: Unknown delta edit tag: 0x7"
