"""PyAtomTable: caller columns in (types, shapes, layouts, lengths, text items), the
choice of molecule types and the regrouping by entity, the column getters and the
arrays they return, snapshot bytes both ways, and the bonds of small molecules."""

import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import snapshot_bytes as snap
import tavik
from structures import pdb_text
from tavik import Assembly, Completion, PyAtomTable

NOT_CONTIGUOUS = "The given array is not contiguous or is misaligned."
MODULE_DIR = os.path.dirname(os.path.abspath(tavik.__file__))


def columns(n=3, **changes):
    """Valid required columns for n rows (one ALA residue chain A), with changes applied."""
    cols = dict(
        coords=np.arange(3 * n, dtype=np.float32).reshape(n, 3),
        atom_names=["CA"] * n,
        elements=["C"] * n,
        res_ids=np.ones(n, dtype=np.int32),
        res_names=["ALA"] * n,
        chain_ids=["A"] * n,
    )
    cols.update(changes)
    return cols


def make(n=3, **changes):
    return PyAtomTable.from_columns(**columns(n, **changes))


def ids(*values):
    return np.array(values, dtype=np.int32)


GETTERS = ["coords", "atom_names", "res_names", "elements", "chain_ids", "mol_types", "res_ids", "entity_ids",
           "chain_types", "occupancies", "b_factors", "observed_mask"]


def same_tables(a, b):
    assert len(a) == len(b)
    for name in GETTERS:
        x, y = getattr(a, name), getattr(b, name)
        assert x.dtype == y.dtype and np.array_equal(x, y), name


def failure(kind, **changes):
    with pytest.raises(kind) as info:
        make(**changes)
    return str(info.value), getattr(info.value, "__notes__", [])


# ---- the class ---------------------------------------------------------------------------

def test_class_keeps_its_prefix_and_cannot_be_called():
    assert PyAtomTable.__name__ == "PyAtomTable" and PyAtomTable.__module__ == "tavik"
    position = tavik.__all__.index("PyAtomTable")
    assert tavik.__all__[position - 1] == "deserialize_assembly_bytes" and tavik.__all__[position + 1] == "rmsd"
    with pytest.raises(TypeError, match=r"^cannot create 'tavik.PyAtomTable' instances$"):
        PyAtomTable()


def test_arguments_bind_by_position_or_keyword_and_none_is_absent():
    c = columns()
    positional = PyAtomTable.from_columns(c["coords"], c["atom_names"], c["elements"], c["res_ids"], c["res_names"],
                                          c["chain_ids"], None, None, None, None, None, None)
    same_tables(positional, PyAtomTable.from_columns(**c))
    with pytest.raises(TypeError, match=r"^PyAtomTable.from_columns\(\) missing 1 required positional argument: "
                                        r"'chain_ids'$"):
        PyAtomTable.from_columns(c["coords"], c["atom_names"], c["elements"], c["res_ids"], c["res_names"])


# ---- grouping by entity ------------------------------------------------------------------

@pytest.mark.parametrize("given", [(5, 7, 5), (-1, 3, -1)])
def test_rows_are_regrouped_by_first_appearance_and_renumbered(given):
    t = make(res_names=["HOH", "LIG", "HOH"], entity_ids=ids(*given))
    assert t.coords[:, 0].tolist() == [0.0, 6.0, 3.0]  # input rows 0, 2, 1
    assert t.entity_ids.tolist() == [0, 0, 1]
    headers, rows, _ = snap.read(t.to_assembly_bytes())
    assert [(h[1], h[2]) for h in headers] == [(2, 0), (1, 1)]


def test_synthesized_ids_key_rows_by_chain_and_molecule_type():
    res_names = ["ALA", "ALA", "HOH", "GLY", "GLY", "ALA"]
    chains = ["A", "A", "A", "A", "A", "B"]
    t = make(6, res_names=res_names, chain_ids=chains, res_ids=ids(1, 1, 2, 3, 3, 1))
    assert t.res_names.tolist() == [b"ALA", b"ALA", b"GLY", b"GLY", b"HOH", b"ALA"]
    assert t.entity_ids.tolist() == [0, 0, 0, 0, 1, 2]
    assert t.chain_ids.tolist() == ["A"] * 5 + ["B"]
    assert t.coords[:, 0].tolist() == [0.0, 3.0, 9.0, 12.0, 6.0, 15.0]


def test_given_entity_ids_override_the_chain_and_type_key():
    t = make(3, res_names=["ALA", "HOH", "ALA"], entity_ids=ids(4, 4, 4))
    assert t.entity_ids.tolist() == [0, 0, 0] and t.mol_types.tolist() == ["protein", "water", "protein"]


# ---- molecule types --------------------------------------------------------------------------

CHAIN_TYPE_CASES = [(3, "dna"), (4, "dna"), (5, "protein"), (6, "protein"), (7, "rna"), (8, "ligand"),
                    (9, "water"), (259, "dna"), (10, "ligand"), (-1, "ligand"), (-250, "protein"), (0, "ligand")]


def test_chain_types_decide_by_their_low_byte_even_with_mol_types_given():
    codes = [c for c, _ in CHAIN_TYPE_CASES]
    n = len(codes)
    t = make(n, chain_types=ids(*codes), mol_types=["protein"] * n, entity_ids=ids(*range(n)))
    assert t.mol_types.tolist() == [w for _, w in CHAIN_TYPE_CASES]
    # mol_types is still read and its length checked.
    text, _ = failure(ValueError, n=n, chain_types=ids(*codes), mol_types=["protein"])
    assert text == f"mol_types: length 1 != atom count {n}"


@pytest.mark.parametrize("word, expected", [
    ("PROTEIN", "protein"), ("Polypeptide_D", "protein"), ("polypeptide_l", "protein"), ("DNA", "dna"),
    ("rna", "rna"), ("Ion", "ion"), ("water", "water"), ("water ", "ligand"), ("lipid", "ligand"),
    ("solvent", "ligand"), ("", "ligand"), (b"dna", "dna"),
])
def test_mol_type_words(word, expected):
    assert make(1, mol_types=[word], res_names=["HOH"]).mol_types.tolist() == [expected]


@pytest.mark.parametrize("res_name, expected", [
    ("HOH", "water"), ("  HOH\t", "water"), ("TIP3", "water"), ("TIP6", "ligand"), ("ALA", "protein"),
    ("DA", "dna"), ("U", "rna"), ("ZN", "ion"), ("HEM", "ligand"), ("UNK", "ligand"), ("", "ligand"),
])
def test_without_codes_or_words_the_residue_name_decides(res_name, expected):
    assert make(1, res_names=[res_name]).mol_types.tolist() == [expected]


# ---- names and elements -------------------------------------------------------------------------

def test_name_arrays_drop_trailing_spaces_only():
    t = make(4, atom_names=["CA", " CA ", "ABCDEF", "    "], res_names=["AB", " AB", "ABCD", "HOH"],
             entity_ids=ids(0, 1, 2, 3))
    assert t.atom_names.dtype == np.dtype("S4") and t.res_names.dtype == np.dtype("S3")
    assert t.atom_names.tolist() == [b"CA", b" CA", b"ABCD", b""]
    assert t.res_names.tolist() == [b"AB", b" AB", b"ABC", b"HOH"]
    assert bytes(t.atom_names.data) == b"CA\0\0 CA\0ABCD\0\0\0\0"
    assert not t.atom_names.flags.writeable and isinstance(t.atom_names.base, bytes)
    # Stored padded with spaces, as the snapshot rows show.
    _, rows, _ = snap.read(t.to_assembly_bytes())
    assert [r[0][5] for r in rows[:3]] == [b"CA  ", b" CA ", b"ABCD"]


def test_text_items_may_be_bytes_like_and_invalid_utf8_is_replaced():
    raw = [b"CA", bytearray(b"N"), [79, 49], np.bytes_(b"\xffA")]
    t = make(4, atom_names=raw, elements=np.array(["C", "N", "O", "C"]), res_names=(b"GLY",) * 4,
             entity_ids=ids(0, 1, 2, 3))
    assert t.atom_names.tolist() == [b"CA", b"N", b"O1", "\ufffdA".encode()[:4]]
    assert t.res_names.tolist() == [b"GLY"] * 4
    cut = make(1, atom_names=[b"\xe2\x82A\xf0"]).atom_names.tolist()[0]
    assert cut == b"\xe2\x82A\xf0".decode("utf-8", "replace").encode()[:4]


class Subclass(np.ndarray):
    pass


@pytest.mark.parametrize("array", [
    np.array([b"CA", b"a\0b", b"\xff\xfeZ", b""], "S4"),
    np.array([b"N", b"CA", b"OXT", b"H"], "S3"),
    np.array(["CA", "\u00e9\u2603", "\U0001F600x", "a\0b"], "U4"),
    np.array(["CA", "N", "C", "O"], ">U2"),
    np.array(["CA", "X", "CB", "Y", "CG", "Z", "CD", "W"])[::2],
    np.array(["CA", "CB", "CG", "CD"]).view(Subclass),
    np.array(["CA", "CB", 1, "CD"], dtype=object),
])
def test_numpy_text_columns_read_as_their_items(array):
    # Whatever the array's layout, the table equals one built from its items.
    if array.dtype == object:
        with pytest.raises(TypeError):
            make(4, atom_names=array)
        return
    items = [array[i] for i in range(4)]
    chains = (array, items) if array.dtype.kind == "U" else (["A"] * 4,) * 2
    by_array = make(4, atom_names=array, res_names=array, elements=array, mol_types=array, chain_ids=chains[0],
                    entity_ids=ids(0, 1, 2, 3))
    same_tables(by_array, make(4, atom_names=items, res_names=items, elements=items, mol_types=items,
                               chain_ids=chains[1], entity_ids=ids(0, 1, 2, 3)))
    assert by_array.to_assembly_bytes() == make(4, atom_names=items, res_names=items, elements=items,
                                                mol_types=items, chain_ids=chains[1],
                                                entity_ids=ids(0, 1, 2, 3)).to_assembly_bytes()
    expected = [(x if isinstance(x, str) else x.decode("utf-8", "replace")).encode()[:4] for x in items]
    assert by_array.atom_names.tolist() == [e.rstrip(b" ") for e in expected]


def test_a_text_column_with_a_lone_surrogate_raises_the_encoding_error():
    for column in (np.array(["\ud800", "C", "N"]), ["\ud800", "C", "N"]):
        with pytest.raises(UnicodeEncodeError):
            make(atom_names=column)
        with pytest.raises(UnicodeEncodeError):
            make(chain_ids=column)


@pytest.mark.parametrize("column", ["atom_names", "elements", "res_names", "mol_types"])
def test_text_items_of_other_types_raise_the_conversion_error_naming_the_column(column):
    text, notes = failure(TypeError, **{column: ["CA", 5, "CB"]})
    assert text == "'int' object is not an instance of 'Sequence'" and notes == [f"while processing '{column}'"]


def test_errors_of_len_and_item_access_pass_through():
    class Broken:
        def __len__(self):
            return 3

        def __getitem__(self, i):
            raise KeyError(f"no item {i}")

    with pytest.raises(KeyError, match="no item 0"):
        make(elements=Broken())


@pytest.mark.parametrize("element, atom_name, expected", [
    ("X1", "CB", "C"), ("Q", "ZN1", "X"), (" fe ", "FE1", "Fe"), ("X", "OXT", "X"), ("", "1HG", "H"),
    ("Se", "SE", "Se"), ("ZN", "C1", "Zn"),
    # a real element the table lacks is unknown, not a guess from its name
    ("HG", "HG", "X"), ("CD", "CD", "X"), ("X", "HG", "X"), ("SE", "SE", "Se"), (" ", "CA", "C"), ("XX", "N1", "N"),
    ("ho", "HO1", "X"), ("Pt", "PT", "X"), ("D", "OXT", "O"),
])
def test_element_symbol_else_the_first_letter_of_the_atom_name(element, atom_name, expected):
    assert make(1, elements=[element], atom_names=[atom_name]).elements.tolist() == [expected]


def test_mercury_named_hg_stays_unknown_through_both_writers():
    snapshot = make(1, elements=["HG"], atom_names=["HG"], res_names=["HG"], chain_ids=["M"]).to_assembly_bytes()
    pdb = tavik.assembly_bytes_to_pdb(snapshot)
    assert pdb.splitlines()[0][76:78] == " X"
    mmcif = Assembly.from_assembly_bytes(snapshot).to_mmcif()
    for again in (Assembly.from_pdb(pdb), Assembly.from_mmcif(mmcif)):
        elements = PyAtomTable.from_assembly_bytes(again.to_assembly_bytes()).elements.tolist()
        assert elements == ["X"]


# ---- argument errors, in their order ------------------------------------------------------------

TYPE_ERRORS = [
    (dict(coords=np.zeros((3, 3))), "coords", "expected a 2-dimensional float32 array (got a 2-dimensional float64 array)"),
    (dict(coords=np.zeros(9, np.float32)), "coords", "expected a 2-dimensional float32 array (got a 1-dimensional float32 array)"),
    (dict(coords=[[0.0] * 3] * 3), "coords", "'list' object is not an instance of 'ndarray'"),
    (dict(coords=np.zeros((3, 3), ">f4")), "coords", "expected a 2-dimensional float32 array (got a 2-dimensional >f4 array)"),
    (dict(res_ids=np.ones(3, np.int64)), "res_ids", "expected a 1-dimensional int32 array (got a 1-dimensional int64 array)"),
    (dict(res_ids=None), "res_ids", "'None' is not an instance of 'ndarray'"),
    (dict(chain_ids="AAA"), "chain_ids", "expected a sequence, got 'str'"),
    (dict(chain_ids=np.array([b"A"] * 3)), "chain_ids", "'bytes_' object is not an instance of 'str'"),
    (dict(chain_ids=["A", b"A", "A"]), "chain_ids", "'bytes' object is not an instance of 'str'"),
    (dict(occupancies=np.ones(3)), "occupancies", "expected a 1-dimensional float32 array (got a 1-dimensional float64 array)"),
    (dict(b_factors=np.ones(3, "<f2")), "b_factors", "expected a 1-dimensional float32 array (got a 1-dimensional float16 array)"),
    (dict(chain_types=np.ones(3, np.uint32)), "chain_types", "expected a 1-dimensional int32 array (got a 1-dimensional uint32 array)"),
    (dict(entity_ids=np.ones(3, ">i4")), "entity_ids", "expected a 1-dimensional int32 array (got a 1-dimensional >i4 array)"),
    (dict(observed=np.ones(3, np.uint8)), "observed", "expected a 1-dimensional bool array (got a 1-dimensional uint8 array)"),
    (dict(observed=[True] * 3), "observed", "'list' object is not an instance of 'ndarray'"),
]


@pytest.mark.parametrize("changes, name, message", TYPE_ERRORS)
def test_wrong_types_are_refused_not_converted(changes, name, message):
    text, notes = failure(TypeError, **changes)
    assert text == message and notes == [f"while processing '{name}'"]


def test_atom_names_accept_the_byte_string_array_chain_ids_refuse():
    names = np.array([b"N", b"CA", b"C"])
    assert make(atom_names=names).atom_names.tolist() == [b"N", b"CA", b"C"]


def every_second_row(n, dtype=np.float32, width=None):
    shape = (2 * n,) if width is None else (2 * n, width)
    return np.zeros(shape, dtype)[::2]


@pytest.mark.parametrize("changes", [
    dict(coords=every_second_row(3, width=3)),
    dict(coords=np.zeros((3, 6), np.float32)[:, ::2]),
    dict(coords=np.frombuffer(bytearray(37), np.float32, offset=1).reshape(3, 3)),
    dict(res_ids=every_second_row(3, np.int32)),
    dict(occupancies=np.frombuffer(bytearray(13), np.float32, offset=1)),
    dict(b_factors=every_second_row(3)),
    dict(chain_types=every_second_row(3, np.int32)),
    dict(entity_ids=every_second_row(3, np.int32)),
    dict(observed=every_second_row(3, np.bool_)),
])
def test_non_contiguous_or_misaligned_arrays_are_refused(changes):
    text, notes = failure(TypeError, **changes)
    assert text == NOT_CONTIGUOUS and notes == []


def test_empty_arrays_need_no_layout():
    t = make(0, coords=np.zeros((0, 6), np.float32)[:, ::2], res_ids=every_second_row(0, np.int32),
             occupancies=every_second_row(0))
    assert len(t) == 0


@pytest.mark.parametrize("changes, message", [
    (dict(coords=np.zeros((4, 2), np.float32)), "coords must be (N, 3); got [4, 2]"),
    (dict(atom_names=["CA"] * 2), "atom_names: length 2 != atom count 3"),
    (dict(elements=("C",) * 4), "elements: length 4 != atom count 3"),
    (dict(res_names=np.array(["ALA"])), "res_names: length 1 != atom count 3"),
    (dict(mol_types=[]), "mol_types: length 0 != atom count 3"),
    (dict(chain_ids=["A"] * 5), "chain_ids: length 5 != atom count 3"),
    (dict(res_ids=ids(1, 1)), "res_ids: length 2 != atom count 3"),
    (dict(occupancies=np.ones(4, np.float32)), "occupancies: length 4 != atom count 3"),
    (dict(b_factors=np.ones(0, np.float32)), "b_factors: length 0 != atom count 3"),
    (dict(chain_types=ids(6)), "chain_types: length 1 != atom count 3"),
    (dict(entity_ids=ids(0, 0)), "entity_ids: length 2 != atom count 3"),
    (dict(observed=np.ones(2, np.bool_)), "observed: length 2 != atom count 3"),
])
def test_shape_and_length_errors(changes, message):
    text, notes = failure(ValueError, **changes)
    assert text == message and notes == []


def test_chain_ids_of_another_length_are_refused_without_keeping_their_items():
    import resource

    chains = np.broadcast_to(np.array("A"), (2 * 10**7,))  # one item in memory
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    text, notes = failure(ValueError, chain_ids=chains)
    assert text == "chain_ids: length 20000000 != atom count 3" and notes == []
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 100_000  # kB
    # their items are still type-checked in their turn, before the other columns
    text, notes = failure(TypeError, chain_ids=["A", b"B"], occupancies=np.ones(3))
    assert text == "'bytes' object is not an instance of 'str'" and notes == ["while processing 'chain_ids'"]
    text, _ = failure(UnicodeEncodeError, chain_ids=np.array(["A", "\ud800"]), occupancies=np.ones(3))
    assert "surrogates not allowed" in text


@pytest.mark.parametrize("changes, kind, message", [
    # every type check before the shape
    (dict(coords=np.zeros((4, 2), np.float32), observed=np.ones(4, np.uint8)), TypeError, "bool array"),
    # the shape before the layout
    (dict(coords=np.zeros((8, 2), np.float32)[::2]), ValueError, "coords must be"),
    # the layout of coords before the text columns
    (dict(coords=every_second_row(3, width=3), atom_names=[]), TypeError, NOT_CONTIGUOUS),
    # text columns in order, then the chain_ids count, then the array columns
    (dict(elements=[], res_names=[]), ValueError, "elements:"),
    (dict(res_names=[], mol_types=[], chain_ids=[]), ValueError, "res_names:"),
    (dict(mol_types=[], chain_ids=[]), ValueError, "mol_types:"),
    (dict(chain_ids=[], res_ids=ids()), ValueError, "chain_ids:"),
    (dict(res_ids=every_second_row(3, np.int32), occupancies=np.ones(1, np.float32)), TypeError, NOT_CONTIGUOUS),
    (dict(occupancies=np.ones(1, np.float32), b_factors=every_second_row(3)), ValueError, "occupancies:"),
    (dict(observed=np.ones(1, np.bool_), entity_ids=ids()), ValueError, "observed:"),
])
def test_checks_run_in_their_order(changes, kind, message):
    text, _ = failure(kind, **changes)
    assert message in text


def test_a_failed_call_leaves_the_caller_arrays_as_they_were():
    cols = columns(occupancies=np.full(3, 0.5, np.float32))
    before = {k: v.copy() for k, v in cols.items() if isinstance(v, np.ndarray)}
    with pytest.raises(ValueError):
        PyAtomTable.from_columns(**{**cols, "observed": np.ones(2, np.bool_)})
    for k, v in before.items():
        assert np.array_equal(cols[k], v)


class ResizingItems:
    """A text column whose first item access moves the memory of the numeric arrays elsewhere
    and fills the freed blocks with other numbers."""

    def __init__(self, items, arrays):
        self.items, self.arrays, self.filler = items, arrays, []

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        if self.arrays:
            for a in self.arrays:
                nbytes = a.nbytes
                a.resize((4 * a.shape[0],) + a.shape[1:], refcheck=False)
                self.filler.append(np.full(nbytes, 0x7F, np.uint8))
            self.arrays = []
        return self.items[i]


@pytest.mark.parametrize("column", ["atom_names", "elements", "res_names", "mol_types"])
def test_numeric_columns_are_read_as_they_were_before_the_text_items(column):
    n = 300  # blocks of a few kB: freed to the allocator's bins, not to the system
    cols = columns(n, res_ids=np.arange(n, dtype=np.int32), occupancies=np.linspace(0, 1, n, dtype=np.float32),
                   b_factors=np.linspace(5, 50, n, dtype=np.float32), observed=np.arange(n) % 2 == 0,
                   entity_ids=np.zeros(n, np.int32), mol_types=["protein"] * n)
    numeric = [cols[k] for k in ("coords", "res_ids", "occupancies", "b_factors", "observed", "entity_ids")]
    cols["coords"] = numeric[0] = cols["coords"].copy()  # an array that owns its memory
    want = PyAtomTable.from_columns(**cols)
    expected = {k: getattr(want, k).copy() for k in ("coords", "res_ids", "occupancies", "b_factors",
                                                      "observed_mask")}
    cols[column] = ResizingItems(cols[column], numeric)
    got = PyAtomTable.from_columns(**cols)
    assert cols[column].filler, "the resize ran"
    for k, v in expected.items():
        assert np.array_equal(getattr(got, k), v), k


def test_a_coords_resize_while_chain_ids_are_read_is_seen_by_the_shape_checks():
    cols = columns(3, coords=np.zeros((3, 3), np.float32))
    cols["chain_ids"] = ResizingItems(["A"] * 3, [cols["coords"]])
    text, _ = failure(ValueError, **cols)
    assert text == "atom_names: length 3 != atom count 12"


# ---- layouts and the optional columns --------------------------------------------------------

def test_fortran_ordered_coords_give_the_same_table():
    c = np.random.default_rng(7).normal(size=(5, 3)).astype(np.float32)
    f = np.asfortranarray(c)
    assert f.flags.f_contiguous and not f.flags.c_contiguous
    a, b = make(5, coords=c), make(5, coords=f)
    same_tables(a, b)
    assert np.array_equal(a.coords, c) and a.to_assembly_bytes() == b.to_assembly_bytes()


def test_optional_columns_and_their_defaults():
    t = make(3)
    assert t.occupancies.tolist() == [1.0] * 3 and t.b_factors.tolist() == [0.0] * 3
    assert t.observed_mask.tolist() == [True] * 3
    # bool columns are read as bytes: any non-zero byte is true
    observed = np.array([0, 2, 255], np.uint8).view(np.bool_)
    t = make(3, occupancies=np.array([0.5, 0.25, 1.5], np.float32), b_factors=np.array([10, 20, 30], np.float32),
             observed=observed, res_ids=ids(-4, 7, 2**31 - 1))
    assert t.occupancies.tolist() == [0.5, 0.25, 1.5] and t.b_factors.tolist() == [10.0, 20.0, 30.0]
    assert t.observed_mask.tolist() == [False, True, True]
    assert t.res_ids.tolist() == [-4, 7, 2**31 - 1]


def test_getter_types_and_chain_ids():
    t = make(2, chain_ids=["", "Bb"], res_names=["HOH", "ALA"])
    assert t.chain_ids.tolist() == ["A", "Bb"]
    assert t.chain_types.tolist() == [9, 6] and t.mol_types.tolist() == ["water", "protein"]
    for name, dtype, shape in [("coords", np.float32, (2, 3)), ("res_ids", np.int32, (2,)),
                               ("entity_ids", np.int32, (2,)), ("chain_types", np.int32, (2,)),
                               ("occupancies", np.float32, (2,)), ("b_factors", np.float32, (2,)),
                               ("observed_mask", np.bool_, (2,))]:
        a = getattr(t, name)
        assert a.dtype == dtype and a.shape == shape and a.flags.c_contiguous, name
    assert t.elements.dtype == np.dtype("<U1") and t.chain_ids.dtype == np.dtype("<U2")
    assert t.mol_types.dtype == np.dtype("<U7")
    # The empty chain id is kept in the table.
    headers, _, _ = snap.read(t.to_assembly_bytes())
    assert [h[3] for h in headers] == ["", "Bb"]


def test_returned_arrays_own_their_buffers_and_are_independent():
    t = make(3)
    a = t.coords
    assert type(a.base.base).__name__ == "_ArrayBuffer" and a.flags.writeable
    a[0, 0] = 99.0
    assert t.coords[0, 0] == 0.0
    r = t.res_ids
    r[:] = 5
    assert t.res_ids.tolist() == [1, 1, 1] and not np.shares_memory(t.res_ids, t.res_ids)


def test_the_empty_table():
    t = make(0)
    assert len(t) == 0 and repr(t) == "<PyAtomTable: 0 atoms>"
    assert t.coords.shape == (0, 3) and t.coords.dtype == np.float32
    assert t.bonds() == []
    for name in ("elements", "chain_ids", "mol_types"):
        a = getattr(t, name)
        assert a.dtype == np.float64 and a.shape == (0,)
    assert t.atom_names.shape == (0,) and t.res_ids.shape == (0,) and t.observed_mask.dtype == np.bool_
    assert t.to_assembly_bytes() == b"ASSEMBLY\x02\x00\x00\x00\x00"
    assert len(PyAtomTable.from_assembly_bytes(t.to_assembly_bytes())) == 0


def test_repr_and_len():
    t = make(7)
    assert len(t) == 7 and repr(t) == "<PyAtomTable: 7 atoms>"


# ---- snapshot bytes ------------------------------------------------------------------------------

def table_of(assembly):
    return PyAtomTable.from_assembly_bytes(assembly.to_assembly_bytes())


def refill(t):
    """A new table from the getters of `t`."""
    return PyAtomTable.from_columns(
        t.coords, t.atom_names, t.elements, t.res_ids, t.res_names, t.chain_ids.tolist(),
        occupancies=t.occupancies, b_factors=t.b_factors, mol_types=t.mol_types, entity_ids=t.entity_ids,
        observed=t.observed_mask)


@pytest.mark.parametrize("name", ["1crn", "3o5r", "1bna"])
def test_round_trip_table_snapshot_table(name):
    t = table_of(Assembly.from_pdb(pdb_text(name), Completion.Raw))
    assert len(t) > 300 and "X" not in t.elements.tolist()
    again = refill(t)
    same_tables(again, t)
    data = again.to_assembly_bytes()
    same_tables(PyAtomTable.from_assembly_bytes(data), t)
    assert data == t.to_assembly_bytes()


def test_from_assembly_bytes_keeps_the_assembly_ids_and_canonical_order():
    a = Assembly.from_pdb(pdb_text("3o5r"))
    t = table_of(a)
    assert len(t) == sum(e.atom_count for e in a)
    headers, rows, _ = snap.read(a.to_assembly_bytes())
    expected_ids = [h[2] for h, r in zip(headers, rows) for _ in r]
    assert t.entity_ids.tolist() == expected_ids
    flat = [row for entity_rows in rows for row in entity_rows]
    assert t.coords.tolist() == [[r[0], r[1], r[2]] for r in flat]
    assert t.res_ids.tolist() == [r[4] for r in flat]


def test_from_assembly_bytes_takes_exact_bytes():
    data = make(3).to_assembly_bytes()
    for other in (bytearray(data), memoryview(data), "ASSEMBLY"):
        with pytest.raises(TypeError) as info:
            PyAtomTable.from_assembly_bytes(other)
        assert str(info.value) == f"'{type(other).__name__}' object is not an instance of 'bytes'"
        assert info.value.__notes__ == ["while processing 'bytes'"]
    with pytest.raises(ValueError, match=r"^Invalid format: Invalid magic number for assembly binary format$"):
        PyAtomTable.from_assembly_bytes(b"ASSEMBLX" + data[8:])


def test_to_assembly_bytes_partitions_runs_of_entity_ids():
    t = PyAtomTable.from_assembly_bytes(snap.write(
        [[5, 0, 7, "A"], [3, 0, 3, "L"], [5, 0, 7, "A"]],
        [[snap.row(0, 0, 0, "HOH", 1, "O", "O")], [snap.row(5, 0, 0, "LIG", 1, "C1", "C")],
         [snap.row(9, 0, 0, "HOH", 1, "O", "O")]]))
    assert t.entity_ids.tolist() == [7, 3, 7]
    headers, _, _ = snap.read(t.to_assembly_bytes())
    assert [h[2] for h in headers] == [7, 3, 7]


# ---- bonds --------------------------------------------------------------------------------------

def backbone(number, names=("N", "CA", "C", "O"), x=0.0):
    return [(name, name[0], "ALA", number, (x + i, 0.0, 0.0)) for i, name in enumerate(names)]


def rows_table(groups):
    """groups: (chain, rows) with rows (atom name, element, residue, number, xyz); one entity per group."""
    rows = [(chain, k) + r for k, (chain, group) in enumerate(groups) for r in group]
    return PyAtomTable.from_columns(
        np.array([r[6] for r in rows], np.float32).reshape(-1, 3), [r[2] for r in rows], [r[3] for r in rows],
        np.array([r[5] for r in rows], np.int32), [r[4] for r in rows], [r[0] for r in rows],
        entity_ids=np.array([r[1] for r in rows], np.int32))


def pair(res, distance, x=50.0):
    return [("C1", "C", res, 1, (x, 0.0, 0.0)), ("C2", "C", res, 1, (x + distance, 0.0, 0.0))]


def waters(n):
    return [("O", "O", "HOH", i + 1, (3.0 * i, 20.0, 0.0)) for i in range(n)]


@pytest.mark.parametrize("distance, order", [(1.54, 1), (1.34, 2), (2.5, None)])
def test_bonds_of_a_ligand_after_ten_atoms(distance, order):
    t = rows_table([("W", waters(10)), ("L", pair("LIG", distance))])
    assert t.bonds() == ([] if order is None else [(10, 11, order)])


@pytest.mark.parametrize("res, considered", [("LIG", True), ("HEM", True), ("ZN", True), ("POPC", False),
                                             ("GOL", False), ("HOH", False)])
def test_bonds_come_from_ligands_ions_and_cofactors_only(res, considered):
    t = rows_table([("L", pair(res, 1.54))])
    assert t.bonds() == ([(0, 1, 1)] if considered else [])


def test_a_hydrogen_before_its_carbon_is_bonded_and_two_hydrogens_never():
    ch = [("H1", "H", "LIG", 1, (0.0, 0.0, 0.0)), ("C1", "C", "LIG", 1, (1.09, 0.0, 0.0))]
    assert rows_table([("L", ch)]).bonds() == [(0, 1, 1)]
    hh = [("H1", "H", "LIG", 1, (0.0, 0.0, 0.0)), ("H2", "H", "LIG", 1, (0.6, 0.0, 0.0))]
    assert rows_table([("L", hh)]).bonds() == []


def chain_of(n, step=1.5):
    return [(f"C{i}", "C", "LIG", 1, (step * i, 0.0, 0.0)) for i in range(n)]


@pytest.mark.parametrize("n, count", [(1, 0), (2, 1), (500, 499), (501, 0)])
def test_bonds_only_for_two_to_five_hundred_atoms(n, count):
    bonds = rows_table([("L", chain_of(n))]).bonds()
    assert len(bonds) == count
    assert bonds == [(i, i + 1, 1) for i in range(count)]


def test_bond_offsets_count_the_rebuilt_atoms():
    # The first residue lacks CA and is dropped by the rebuild; its three rows are not counted.
    protein = backbone(1, ("N", "C", "O")) + backbone(2, x=10.0)
    t = rows_table([("A", protein), ("W", waters(2)), ("L", pair("LIG", 1.54)), ("M", pair("HEM", 1.34))])
    assert len(t) == 7 + 2 + 2 + 2
    assert t.bonds() == [(6, 7, 1), (8, 9, 2)]
    complete = rows_table([("A", backbone(1) + backbone(2, x=10.0)), ("L", pair("LIG", 1.54))])
    assert complete.bonds() == [(8, 9, 1)]


def test_bonds_number_every_entity_of_a_structure():
    t = table_of(Assembly.from_pdb(pdb_text("3o5r")))
    bonds = t.bonds()
    assert bonds and all(0 <= i < j < len(t) and order in (1, 2) for i, j, order in bonds)
    mol = t.mol_types
    assert {mol[i] for i, _, _ in bonds} <= {"ligand", "ion"}


# ---- without NumPy -----------------------------------------------------------------------------

def test_without_numpy_only_the_column_getters_need_it():
    data = make(3, res_names=["LIG"] * 3, chain_ids=["L"] * 3, atom_names=["C1", "C2", "O3"]).to_assembly_bytes()
    code = f"""
        import sys
        sys.modules['numpy'] = None
        import tavik
        t = tavik.PyAtomTable.from_assembly_bytes({data!r})
        print(len(t), repr(t), t.to_assembly_bytes() == {data!r}, len(t.bonds()))
        for name in ('coords', 'atom_names', 'elements'):
            try:
                getattr(t, name)
            except ModuleNotFoundError as e:
                print(name, type(e).__name__)
    """
    env = dict(os.environ, PYTHONPATH=MODULE_DIR)
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True, text=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["3 <PyAtomTable: 3 atoms> True 0", "coords ModuleNotFoundError",
                                          "atom_names ModuleNotFoundError", "elements ModuleNotFoundError"]
