"""The binding layer as Python sees it: module registration, class properties,
argument binding errors, conversion errors with their notes."""

import importlib.util
import os
import subprocess
import sys
import weakref

import pytest

import tavik
from tavik import AtomRow, Completion, Variant

# The module's fixed registration order; rows appear as their classes and
# functions are built.
REGISTRATION_ORDER = [
    "pdb_to_assembly_bytes", "mmcif_to_assembly_bytes", "bcif_to_assembly_bytes",
    "assembly_bytes_to_pdb", "deserialize_assembly_bytes", "PyAtomTable", "rmsd",
    "gaussian_field", "Completion", "Assembly", "Entity", "Residue", "EditList", "Variant",
    "AtomRow", "SetEntityCoordsView", "SetResidueCoordsView", "MutateResidueView",
    "SetVariantsView",
]

CLASSES = [Completion, Variant, AtomRow]


def make_row():
    return AtomRow(1.0, 2.0, 3.0, b"CA  ", "C")


# ---- module ------------------------------------------------------------------

def test_all_lists_registered_names_in_registration_order():
    names = tavik.__all__
    assert {"Completion", "Variant", "AtomRow"} <= set(names)
    assert [n for n in REGISTRATION_ORDER if n in names] == names
    assert len(set(names)) == len(names)


def test_attributes_follow_interpreter_attributes_and_all_in_order():
    attrs = list(vars(tavik))
    after = attrs[attrs.index("__all__") + 1:]
    assert after == tavik.__all__
    assert all(a.startswith("__") for a in attrs[:attrs.index("__all__")])
    assert tavik.__doc__ == ""


def test_star_import_brings_exactly_all():
    ns = {}
    exec("from tavik import *", ns)
    ns.pop("__builtins__")
    assert sorted(ns) == sorted(tavik.__all__)


def test_second_module_execution_reuses_type_objects():
    spec = importlib.util.find_spec("tavik")
    again = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(again)
    assert again is not tavik
    assert again.__all__ == tavik.__all__
    for cls in CLASSES:
        assert getattr(again, cls.__name__) is cls
    assert again.Completion.Heavy is Completion.Heavy


def test_import_does_not_need_numpy():
    blocker = (
        "import sys\n"
        "class Block:\n"
        "    def find_spec(self, name, path=None, target=None):\n"
        "        if name == 'numpy' or name.startswith('numpy.'):\n"
        "            raise ImportError('numpy blocked')\n"
        "sys.meta_path.insert(0, Block())\n"
        "import tavik\n"
        "assert 'numpy' not in sys.modules\n"
        "print(tavik.__all__)\n"
    )
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(tavik.__file__), env.get("PYTHONPATH", "")])
    done = subprocess.run([sys.executable, "-c", blocker], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "AtomRow" in done.stdout


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_class_identity_and_module(cls):
    assert cls.__module__ == "tavik"
    assert cls.__qualname__ == cls.__name__
    assert cls.__mro__ == (cls, object)


@pytest.mark.parametrize("cls", CLASSES, ids=lambda c: c.__name__)
def test_classes_are_not_subclassable(cls):
    with pytest.raises(TypeError, match="not an acceptable base type"):
        type("Derived", (cls,), {})


@pytest.mark.parametrize("cls", [Completion, Variant], ids=lambda c: c.__name__)
def test_classes_without_constructor_cannot_be_called(cls):
    with pytest.raises(TypeError) as e:
        cls()
    assert str(e.value) == f"cannot create 'tavik.{cls.__name__}' instances"


@pytest.mark.parametrize("make", [lambda: Completion.Raw, Variant.disulfide, make_row],
                         ids=["Completion", "Variant", "AtomRow"])
def test_instances_have_no_dict_and_no_weakrefs(make):
    obj = make()
    assert not hasattr(obj, "__dict__")
    with pytest.raises(AttributeError):
        obj.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(obj)


def test_text_signatures_from_the_signature_tables():
    assert AtomRow.__text_signature__ == "(position_x, position_y, position_z, name, element)"
    assert Variant.other.__text_signature__ == "(name)"
    assert Variant.protonation_custom.__text_signature__ == "(name)"
    assert Variant.n_terminus.__text_signature__ == "()"
    # The signature prefix is not part of the visible docstring.
    assert not Variant.other.__doc__.startswith("other(")
    assert not AtomRow.__doc__.startswith("AtomRow(")


# ---- binding -----------------------------------------------------------------

NEW = "AtomRow.__new__()"

BINDER_CASES = [
    (lambda: AtomRow(), f"{NEW} missing 5 required positional arguments: "
                        "'position_x', 'position_y', 'position_z', 'name', and 'element'"),
    (lambda: AtomRow(1, 2), f"{NEW} missing 3 required positional arguments: "
                            "'position_z', 'name', and 'element'"),
    (lambda: AtomRow(1, 2, 3), f"{NEW} missing 2 required positional arguments: 'name' and 'element'"),
    (lambda: AtomRow(1, 2, 3, b"CA  "), f"{NEW} missing 1 required positional argument: 'element'"),
    (lambda: AtomRow(1, 2, name=b"CA  "),
     f"{NEW} missing 2 required positional arguments: 'position_z' and 'element'"),
    (lambda: Variant.other(), "Variant.other() missing 1 required positional argument: 'name'"),
    (lambda: AtomRow(1, 2, 3, b"CA  ", "C", 6), f"{NEW} takes 5 positional arguments but 6 were given"),
    (lambda: Variant.n_terminus(1), "Variant.n_terminus() takes 0 positional arguments but 1 was given"),
    (lambda: Variant.other("a", "b"), "Variant.other() takes 1 positional arguments but 2 were given"),
    (lambda: Variant.protonation_his_doubly(1, 2),
     "Variant.protonation_his_doubly() takes 0 positional arguments but 2 were given"),
    (lambda: Variant.other(text="x"), "Variant.other() got an unexpected keyword argument 'text'"),
    (lambda: Variant.disulfide(name="x"), "Variant.disulfide() got an unexpected keyword argument 'name'"),
    (lambda: Variant.other("x", name="y"), "Variant.other() got multiple values for argument 'name'"),
    (lambda: AtomRow(1, 2, 3, b"CA  ", "C", position_y=2),
     f"{NEW} got multiple values for argument 'position_y'"),
    # Keywords first, each in call order; then too many positionals; then missing.
    (lambda: AtomRow(1, 2, 3, b"CA  ", "C", 6, zz=1), f"{NEW} got an unexpected keyword argument 'zz'"),
    (lambda: AtomRow(zz=1), f"{NEW} got an unexpected keyword argument 'zz'"),
    (lambda: AtomRow(1, 2, 3, b"CA  ", "C", zz=1, position_x=2),
     f"{NEW} got an unexpected keyword argument 'zz'"),
    (lambda: AtomRow(1, 2, 3, b"CA  ", "C", position_x=2, zz=1),
     f"{NEW} got multiple values for argument 'position_x'"),
    (lambda: AtomRow(**{"element": "C", "bogus": 1}), f"{NEW} got an unexpected keyword argument 'bogus'"),
]


@pytest.mark.parametrize("call,text", BINDER_CASES)
def test_binder_messages(call, text):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == text
    assert not getattr(e.value, "__notes__", None)


def test_keywords_bind_in_any_order():
    row = AtomRow(element="N", name=[78, 32, 32, 32], position_z=3, position_y=2, position_x=1)
    assert (row.position_x, row.position_y, row.position_z, row.name, row.element) == (1.0, 2.0, 3.0, b"N   ", "N")
    row = AtomRow(1, 2, element="O", position_z=3, name=b"O   ")
    assert row.element == "O"
    assert isinstance(Variant.other(name="x"), Variant)


# ---- conversion errors and their notes -----------------------------------------------

class BadFloat:
    def __float__(self):
        raise ZeroDivisionError("from __float__")


CONVERSION_CASES = [
    (lambda: Variant.other(b"x"), TypeError, "'bytes' object is not an instance of 'str'", "name"),
    (lambda: Variant.protonation_custom(None), TypeError, "'None' is not an instance of 'str'", "name"),
    (lambda: Variant.other(3), TypeError, "'int' object is not an instance of 'str'", "name"),
    (lambda: AtomRow(1, 2, 3, b"CA  ", b"C"), TypeError, "'bytes' object is not an instance of 'str'", "element"),
    (lambda: AtomRow(1, "y", 3, b"CA  ", "C"), TypeError, "must be real number, not str", "position_y"),
    (lambda: AtomRow(1, 2, None, b"CA  ", "C"), TypeError, "must be real number, not NoneType", "position_z"),
    (lambda: AtomRow(1, 2, 3, b"CA", "C"), ValueError, "expected a sequence of length 4 (got 2)", "name"),
    (lambda: AtomRow(1, 2, 3, "CA", "C"), ValueError, "expected a sequence of length 4 (got 2)", "name"),
    (lambda: AtomRow(1, 2, 3, "CA  ", "C"), TypeError, "'str' object cannot be interpreted as an integer", "name"),
    (lambda: AtomRow(1, 2, 3, 5, "C"), TypeError, "'int' object is not an instance of 'Sequence'", "name"),
    (lambda: AtomRow(1, 2, 3, None, "C"), TypeError, "'None' is not an instance of 'Sequence'", "name"),
    (lambda: AtomRow(1, 2, 3, [1.0, 2, 3, 4], "C"), TypeError,
     "'float' object cannot be interpreted as an integer", "name"),
    # An 8-bit target: through a signed 64-bit value, then range-checked.
    (lambda: AtomRow(1, 2, 3, [256, 65, 32, 32], "C"), OverflowError,
     "out of range integral type conversion attempted", "name"),
    (lambda: AtomRow(1, 2, 3, [67, -1, 32, 32], "C"), OverflowError,
     "out of range integral type conversion attempted", "name"),
    (lambda: AtomRow(1, 2, 3, [67, 65, 32, 2**64], "C"), OverflowError,
     "Python int too large to convert to C long", "name"),
    (lambda: AtomRow(BadFloat(), 2, 3, b"CA  ", "C"), ZeroDivisionError, "from __float__", "position_x"),
    (lambda: AtomRow(1, 2, 3, b"CA  ", "\ud800"), UnicodeEncodeError, None, "element"),
]


@pytest.mark.parametrize("call,exc,text,param", CONVERSION_CASES)
def test_conversion_errors_keep_type_and_text_and_name_the_parameter(call, exc, text, param):
    with pytest.raises(exc) as e:
        call()
    assert type(e.value) is exc
    if text is not None:
        assert str(e.value) == text
    assert e.value.__notes__ == [f"while processing '{param}'"]


def test_first_failing_argument_ends_the_call():
    with pytest.raises(TypeError) as e:
        AtomRow("x", "y", "z", 0, 0)
    assert e.value.__notes__ == ["while processing 'position_x'"]


def test_error_from_caller_code_keeps_its_traceback():
    with pytest.raises(ZeroDivisionError) as e:
        AtomRow(BadFloat(), 2, 3, b"CA  ", "C")
    assert any(entry.name == "__float__" for entry in e.traceback)
