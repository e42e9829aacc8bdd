"""The NumPy layer: loaded on the first array call only, refusals of an unusable C API
table (a stand-in `numpy` package with a hand-made `_ARRAY_API` capsule, in a
subprocess), and arrays that own the module's buffers without a copy."""

import gc
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import tavik

MODULE_DIR = os.path.dirname(os.path.abspath(tavik.__file__))

GRID_CALL = "tavik.gaussian_field([(0, 0, 0)], [1.0], (3, 3, 3), (-1, -1, -1), (1, 1, 1))"


def run(code, path=()):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([*path, MODULE_DIR])
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    return result.stdout.strip().splitlines()


# ---- lazy loading --------------------------------------------------------------------

def test_import_loads_no_numpy_and_the_first_array_call_does():
    out = run(f"""
        import sys, tavik
        print('numpy' in sys.modules)
        tavik.rmsd([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 0, 0), (1, 0, 0), (0, 1, 0)])
        print('numpy' in sys.modules)
        g = {GRID_CALL}
        print('numpy' in sys.modules, type(g).__module__)
        import numpy
        major = int(numpy.__version__.split('.')[0])
        print('numpy.core.multiarray' in sys.modules if major > 1 else 'numpy._core' in sys.modules)
    """)
    assert out == ["False", "False", "True numpy", "False"]


def test_without_numpy_import_works_and_array_calls_raise_the_import_error():
    out = run(f"""
        import sys
        sys.modules['numpy'] = None  # hides NumPy: `import numpy` raises ModuleNotFoundError
        import tavik
        print(tavik.rmsd([(0, 0, 0), (1, 0, 0), (0, 1, 0)], [(0, 0, 0), (1, 0, 0), (0, 1, 0)]) < 1e-4)
        try:
            {GRID_CALL}
        except ModuleNotFoundError as e:
            print(type(e).__name__, e)
        try:
            {GRID_CALL}
        except ModuleNotFoundError as e:
            print(type(e).__name__)
        del sys.modules['numpy']  # a failed load is not remembered
        print({GRID_CALL}.shape)
    """)
    assert out == ["True", "ModuleNotFoundError import of numpy halted; None in sys.modules",
                   "ModuleNotFoundError", "(3, 3, 3)"]


# ---- refusals of the C API table -------------------------------------------------------

CAPSULE_MODULE = """\
import ctypes

_unsigned = ctypes.CFUNCTYPE(ctypes.c_uint)
_signed = ctypes.CFUNCTYPE(ctypes.c_int)
_keep = []
_table = (ctypes.c_void_p * 256)()


def _slot(index, proto, value):
    fn = proto(lambda: value)
    _keep.append(fn)
    _table[index] = ctypes.cast(fn, ctypes.c_void_p).value


_slot(0, _unsigned, {abi})
if {feature} is not None:
    _slot(211, _unsigned, {feature})
if {endian} is not None:
    _slot(210, _signed, {endian})

_new = ctypes.pythonapi.PyCapsule_New
_new.restype = ctypes.py_object
_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
_ARRAY_API = {capsule}
"""


def fake_numpy(root, version, core, abi=0x02000000, feature=0x12, endian=1, capsule="_new(ctypes.addressof(_table), None, None)"):
    package = root / "numpy"
    (package / core).mkdir(parents=True)
    (package / "__init__.py").write_text(f"__version__ = {version!r}\n")
    (package / core / "__init__.py").write_text("")
    (package / core / "multiarray.py").write_text(
        CAPSULE_MODULE.format(abi=abi, feature=feature, endian=endian, capsule=capsule))
    return str(root)


def array_call_error(path):
    out = run(f"""
        import tavik
        try:
            {GRID_CALL}
        except BaseException as e:
            print(type(e).__name__ + ': ' + str(e))
    """, [path])
    return out[0]


@pytest.mark.parametrize("version, core", [("2.1.0", "_core"), ("1.26.4", "core"), ("10.0.0rc1", "_core")])
def test_core_package_follows_the_major_version(tmp_path, version, core):
    # Only the chosen package exists, and the table is refused: the refusal shows it was read.
    path = fake_numpy(tmp_path, version, core, endian=2)
    assert array_call_error(path) == "RuntimeError: NumPy reports a byte order other than little-endian"


@pytest.mark.parametrize("kw, message", [
    # Only slot 0 is filled: the newer table's other slots are never called.
    (dict(abi=0x02000001, feature=None, endian=None),
     "RuntimeError: NumPy C API ABI version 0x02000001 is newer than the supported 0x02000000"),
    (dict(feature=0x0B), "RuntimeError: NumPy C API feature version 0x0000000b is older than NumPy 1.15 (0x0000000c)"),
    (dict(endian=0), "RuntimeError: NumPy reports a byte order other than little-endian"),
    (dict(capsule="5"), "RuntimeError: numpy._core.multiarray._ARRAY_API is not a NumPy C API capsule"),
    (dict(capsule="_new(ctypes.addressof(_table), b'other', None)"),
     "RuntimeError: numpy._core.multiarray._ARRAY_API is not a NumPy C API capsule"),
    # At the limits the table is accepted; the stand-in then lacks numpy.frombuffer.
    (dict(abi=0x02000000, feature=0x0C), "AttributeError: module 'numpy' has no attribute 'frombuffer'"),
])
def test_unusable_api_tables_are_refused(tmp_path, kw, message):
    assert array_call_error(fake_numpy(tmp_path, "2.0.0", "_core", **kw)) == message


def test_a_version_without_a_major_number_is_refused(tmp_path):
    path = fake_numpy(tmp_path, "unknown", "_core")
    assert array_call_error(path) == "RuntimeError: cannot read a major version from numpy.__version__"


def test_a_missing_core_package_raises_the_import_error(tmp_path):
    path = fake_numpy(tmp_path, "1.20.0", "_core")  # 1.x looks in numpy.core, which is absent
    assert array_call_error(path).startswith("ModuleNotFoundError: No module named 'numpy.core'")


# ---- owned arrays ------------------------------------------------------------------------

def grid():
    return tavik.gaussian_field([(0, 0, 0)], [1.0], (3, 4, 5), (-1, -1, -1), (1, 1, 1))


def test_arrays_view_the_module_buffer_without_a_copy():
    g = grid()
    assert g.dtype == np.float32 and g.shape == (3, 4, 5) and g.flags.c_contiguous and g.flags.writeable
    flat = g.base
    assert flat.shape == (60,) and flat.dtype == np.float32
    holder = flat.base
    assert type(holder).__name__ == "_ArrayBuffer" and type(holder).__module__ == "tavik"
    assert "_ArrayBuffer" not in dir(tavik)
    view = memoryview(holder)
    assert view.nbytes == g.nbytes and not view.readonly
    assert np.shares_memory(g, np.frombuffer(holder, np.float32))
    with pytest.raises(TypeError) as info:
        type(holder)()
    assert str(info.value) == "cannot create 'tavik._ArrayBuffer' instances"


def test_array_memory_lives_as_long_as_any_view():
    g = grid()
    row = g[1, 1]
    expected = row.copy()
    del g
    gc.collect()
    assert np.array_equal(row, expected)
    row[0] = 7.0
    assert row[0] == 7.0


def test_arrays_are_independent_between_calls():
    a, b = grid(), grid()
    a[1, 1, 1] = -3.0
    assert b[1, 1, 1] == 1.0 and not np.shares_memory(a, b)
