"""The value classes Completion, Variant and AtomRow."""

import math
import operator
import struct

import pytest

from tavik import AtomRow, Completion, Variant
from stand_ins import Floaty, Index


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


# ---- Completion -----------------------------------------------------------------

@pytest.mark.parametrize("member,value,text", [
    (Completion.Raw, 0, "Completion.Raw"),
    (Completion.Heavy, 1, "Completion.Heavy"),
    (Completion.AllAtom, 2, "Completion.AllAtom"),
])
def test_completion_members(member, value, text):
    assert int(member) == value
    assert repr(member) == text
    assert str(member) == text
    assert type(member) is Completion


def test_completion_members_are_single_objects():
    assert Completion.Raw is Completion.Raw
    assert Completion.AllAtom is getattr(Completion, "AllAtom")


def test_completion_equality_with_members_and_integers():
    assert Completion.Heavy == 1 and 1 == Completion.Heavy
    assert Completion.Heavy != 2 and 2 != Completion.Heavy
    assert not (Completion.Heavy != 1) and not (1 != Completion.Heavy)
    assert Completion.Heavy == Completion.Heavy
    assert Completion.Heavy != Completion.Raw
    assert Completion.Heavy == True  # noqa: E712 - bool is an int
    assert Completion.Raw == False  # noqa: E712
    assert Completion.AllAtom == Index(2)
    assert Completion.AllAtom != Index(1)
    # No integer conversion: NotImplemented on both sides, so identity decides.
    assert Completion.AllAtom != "AllAtom"
    assert not (Completion.AllAtom == "AllAtom")
    assert Completion.Heavy != 1.0
    assert Completion.Heavy != 2**70
    assert Completion.Raw != None  # noqa: E711


@pytest.mark.parametrize("error", [KeyboardInterrupt, MemoryError, RuntimeError("index broke"), ValueError])
def test_completion_equality_passes_other_errors_of_the_operand_on(error):
    class Raising:
        def __index__(self):
            raise error

    for compare in (operator.eq, operator.ne):
        with pytest.raises(type(error) if isinstance(error, BaseException) else error):
            compare(Completion.Heavy, Raising())


def test_completion_equality_is_not_implemented_for_type_and_overflow_errors():
    class Unconvertible:
        def __index__(self):
            raise TypeError("no")

    class Huge:
        def __index__(self):
            return 2**64

    for other in (Unconvertible(), Huge()):
        assert Completion.Heavy != other and not (Completion.Heavy == other)


def test_completion_equality_with_numpy_integers():
    np = pytest.importorskip("numpy")
    assert Completion.AllAtom == np.int64(2)
    assert np.uint8(1) == Completion.Heavy


@pytest.mark.parametrize("op", [operator.lt, operator.le, operator.gt, operator.ge])
@pytest.mark.parametrize("other", [Completion.Heavy, 1])
def test_completion_has_no_ordering(op, other):
    with pytest.raises(TypeError):
        op(Completion.Raw, other)


def test_completion_is_unhashable():
    assert Completion.__hash__ is None
    with pytest.raises(TypeError, match="unhashable"):
        hash(Completion.Raw)
    with pytest.raises(TypeError):
        {Completion.Raw}
    with pytest.raises(TypeError):
        {Completion.Heavy: 1}


def test_completion_is_not_a_number_elsewhere():
    # int() works, but it is no index and no float.
    with pytest.raises(TypeError):
        [0, 1, 2][Completion.Heavy]
    with pytest.raises(TypeError):
        float(Completion.Heavy)


# ---- Variant ----------------------------------------------------------------------

PLAIN = ["n_terminus", "c_terminus", "disulfide", "protonation_his_delta",
         "protonation_his_epsilon", "protonation_his_doubly"]


@pytest.mark.parametrize("ctor", PLAIN)
def test_variant_plain_constructors(ctor):
    a = getattr(Variant, ctor)()
    b = getattr(Variant, ctor)()
    assert type(a) is Variant and a is not b
    # Identity semantics.
    assert a == a and a != b
    assert len({a, b, a}) == 2


@pytest.mark.parametrize("ctor", ["protonation_custom", "other"])
@pytest.mark.parametrize("name", ["", " ", "HID", "free text with\nnewline", "é" * 300])
def test_variant_named_constructors_accept_any_str(ctor, name):
    assert type(getattr(Variant, ctor)(name)) is Variant
    assert type(getattr(Variant, ctor)(name=name)) is Variant


def test_variant_name_must_be_a_str():
    class S(str):
        pass

    assert type(Variant.other(S("x"))) is Variant
    for bad in [b"x", bytearray(b"x"), 1, None, ["x"]]:
        with pytest.raises(TypeError):
            Variant.protonation_custom(bad)


def test_variant_has_no_attributes_or_repr_of_its_own():
    v = Variant.other("x")
    with pytest.raises(AttributeError):
        v.tag
    with pytest.raises(AttributeError):
        v.name
    assert repr(v).startswith("<tavik.Variant object at ")


# ---- AtomRow ----------------------------------------------------------------------

def test_atom_row_fields_read_back_as_stored():
    row = AtomRow(0.1, -2, 1e-50, b"CA  ", "C")
    assert row.position_x == f32(0.1)
    assert row.position_y == -2.0 and type(row.position_y) is float
    assert row.position_z == 0.0
    assert row.name == b"CA  " and type(row.name) is bytes
    assert row.element == "C"


@pytest.mark.parametrize("value,expected", [
    (3, 3.0), (True, 1.0), (Index(7), 7.0), (Floaty(), 2.5), (1e39, math.inf), (-1e39, -math.inf),
])
def test_atom_row_position_accepts_real_numbers(value, expected):
    row = AtomRow(value, 0, 0, b"CA  ", "C")
    assert row.position_x == expected
    row.position_z = value
    assert row.position_z == expected


def test_atom_row_position_nan_and_numpy_scalars():
    np = pytest.importorskip("numpy")
    row = AtomRow(float("nan"), np.float64(0.1), np.float32(0.25), b"CA  ", "C")
    assert math.isnan(row.position_x)
    assert row.position_y == f32(0.1)
    assert row.position_z == 0.25


@pytest.mark.parametrize("name", [b"CA  ", bytearray(b"CA  "), [67, 65, 32, 32], (67, 65, 32, 32),
                                  memoryview(b"CA  ")])
def test_atom_row_name_from_any_four_byte_sequence(name):
    row = AtomRow(0, 0, 0, name, "C")
    assert row.name == b"CA  "


def test_atom_row_name_is_stored_byte_for_byte():
    assert AtomRow(0, 0, 0, b" CA\x00", "C").name == b" CA\x00"
    assert AtomRow(0, 0, 0, [255, 0, 1, 2], "C").name == b"\xff\x00\x01\x02"


@pytest.mark.parametrize("name,exc,text", [
    (b"CA", ValueError, "expected a sequence of length 4 (got 2)"),
    (b"", ValueError, "expected a sequence of length 4 (got 0)"),
    (b"CA   ", ValueError, "expected a sequence of length 4 (got 5)"),
    ("CA", ValueError, "expected a sequence of length 4 (got 2)"),
    ("CA  ", TypeError, "'str' object cannot be interpreted as an integer"),
    ([67, 65, 32, 256], OverflowError, "out of range integral type conversion attempted"),
])
def test_atom_row_name_rules(name, exc, text):
    with pytest.raises(exc) as e:
        AtomRow(0, 0, 0, name, "C")
    assert str(e.value) == text
    row = AtomRow(0, 0, 0, b"N   ", "N")
    with pytest.raises(exc) as e:
        row.name = name
    assert str(e.value) == text
    assert e.value.__notes__ == ["while processing 'name'"]
    assert row.name == b"N   "


@pytest.mark.parametrize("element", [" fe ", "Xx", "", "se", "FE2"])
def test_atom_row_element_is_kept_as_given(element):
    row = AtomRow(0, 0, 0, b"FE  ", element)
    assert row.element == element


def test_atom_row_setters_replace_fields():
    row = AtomRow(1, 2, 3, b"CA  ", "C")
    row.position_x = 4
    row.position_y = 0.1
    row.position_z = Index(-6)
    row.name = [78, 32, 32, 32]
    row.element = "N"
    assert (row.position_x, row.position_y, row.position_z) == (4.0, f32(0.1), -6.0)
    assert row.name == b"N   "
    assert row.element == "N"


@pytest.mark.parametrize("attr,bad,exc", [
    ("position_x", "1", TypeError), ("position_y", None, TypeError), ("position_z", [1.0], TypeError),
    ("element", b"C", TypeError), ("element", 6, TypeError), ("name", 1234, TypeError),
])
def test_atom_row_failed_write_names_the_attribute_and_keeps_the_value(attr, bad, exc):
    row = AtomRow(1, 2, 3, b"CA  ", "C")
    before = getattr(row, attr)
    with pytest.raises(exc) as e:
        setattr(row, attr, bad)
    assert e.value.__notes__ == [f"while processing '{attr}'"]
    assert getattr(row, attr) == before


@pytest.mark.parametrize("attr", ["position_x", "position_y", "position_z", "name", "element"])
def test_atom_row_properties_cannot_be_deleted(attr):
    row = AtomRow(1, 2, 3, b"CA  ", "C")
    before = getattr(row, attr)
    with pytest.raises(AttributeError) as e:
        delattr(row, attr)
    assert str(e.value) == "property has no deleter"
    assert getattr(row, attr) == before


def test_atom_row_has_identity_semantics():
    a = AtomRow(1, 2, 3, b"CA  ", "C")
    b = AtomRow(1, 2, 3, b"CA  ", "C")
    assert a == a and a != b
    assert len({a, b, a}) == 2
    assert repr(a).startswith("<tavik.AtomRow object at ")
