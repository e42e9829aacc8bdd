import importlib.util
import subprocess
import sys

import pytest

import tavik

NAMES = [
    "pdb_to_assembly_bytes", "mmcif_to_assembly_bytes", "bcif_to_assembly_bytes",
    "assembly_bytes_to_pdb", "deserialize_assembly_bytes", "PyAtomTable", "rmsd",
    "gaussian_field", "Completion", "Assembly", "Entity", "Residue", "EditList",
    "Variant", "AtomRow", "SetEntityCoordsView", "SetResidueCoordsView",
    "MutateResidueView", "SetVariantsView",
]
FUNCTIONS = NAMES[:5] + ["rmsd", "gaussian_field"]
CLASSES = [n for n in NAMES if n not in FUNCTIONS]
CALLABLE_CLASSES = {"AtomRow", "EditList"}


def test_all_lists_the_nineteen_names_in_order():
    assert tavik.__all__ == NAMES
    assert tavik.__doc__ == ""


def test_attributes_follow_the_interpreter_own_and_all():
    keys = list(vars(tavik))
    assert keys[keys.index("__all__") + 1:][: len(NAMES)] == NAMES
    assert keys.index("__all__") < keys.index(NAMES[0])


def test_star_import_brings_exactly_the_names():
    scope = {}
    exec("from tavik import *", scope)
    assert sorted(k for k in scope if k != "__builtins__") == sorted(NAMES)


@pytest.mark.parametrize("name", CLASSES)
def test_classes_report_module_and_refuse_subclassing(name):
    cls = getattr(tavik, name)
    assert cls.__module__ == "tavik"
    assert cls.__name__ == name
    assert cls.__bases__ == (object,)
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    if name not in CALLABLE_CLASSES:
        with pytest.raises(TypeError, match=rf"^cannot create 'tavik\.{name}' instances$"):
            cls()


def test_instances_have_no_dict_or_weakrefs():
    for obj in (tavik.EditList(), tavik.AtomRow(0.0, 0.0, 0.0, b"CA  ", "C"), tavik.Completion.Heavy):
        assert not hasattr(obj, "__dict__")
        with pytest.raises(TypeError):
            import weakref

            weakref.ref(obj)


@pytest.mark.parametrize("name", FUNCTIONS)
def test_functions_are_builtins_of_the_module(name):
    f = getattr(tavik, name)
    assert type(f).__name__ == "builtin_function_or_method"
    assert f.__module__ == "tavik"
    assert f.__text_signature__.startswith("(")


STATIC_METHODS = [
    ("Assembly", "from_pdb"), ("Assembly", "from_mmcif"), ("Assembly", "from_bcif"),
    ("Assembly", "from_assembly_bytes"), ("PyAtomTable", "from_columns"), ("PyAtomTable", "from_assembly_bytes"),
    ("EditList", "from_delta"), ("Variant", "n_terminus"), ("Variant", "protonation_custom"), ("Variant", "other"),
]


def test_static_methods_report_the_module_as_functions_do():
    found = sorted((name, key) for name in CLASSES for key, value in vars(getattr(tavik, name)).items()
                   if isinstance(value, staticmethod))
    assert set(STATIC_METHODS) <= set(found)
    for cls, method in found:
        f = getattr(getattr(tavik, cls), method)
        assert type(f).__name__ == "builtin_function_or_method"
        assert f.__module__ == "tavik", (cls, method)


def test_second_execution_reuses_the_type_objects():
    spec = importlib.util.find_spec("tavik")
    again = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(again)
    for name in CLASSES:
        assert getattr(again, name) is getattr(tavik, name)
    assert again.__all__ == NAMES


def test_import_works_without_numpy():
    code = (
        "import sys; sys.modules['numpy'] = None\n"
        "import tavik\n"
        "assert tavik.__all__[6] == 'rmsd'\n"
    )
    subprocess.run([sys.executable, "-c", code], check=True)
