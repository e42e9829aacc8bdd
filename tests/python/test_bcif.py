import gzip
import os
import pathlib

import pytest

import tavik

DATA = pathlib.Path(__file__).resolve().parents[1] / "data"


def test_plain_and_gzip_read_the_same():
    plain = (DATA / "1vii.bcif").read_bytes()
    packed = (DATA / "1vii.bcif.gz").read_bytes()
    a = tavik.Assembly.from_bcif(plain)
    b = tavik.Assembly.from_bcif(packed)
    assert a.to_assembly_bytes() == b.to_assembly_bytes()
    assert tavik.bcif_to_assembly_bytes(plain) == a.to_assembly_bytes()


def test_bcif_and_pdb_twins_agree_on_atom_counts():
    bcif = tavik.Assembly.from_bcif((DATA / "1vii.bcif").read_bytes(), tavik.Completion.Raw)
    pdb = tavik.Assembly.from_pdb((DATA / "1vii.pdb").read_text(), tavik.Completion.Raw)
    assert sum(e.atom_count for e in bcif) == sum(e.atom_count for e in pdb)


def test_lowest_model_is_read():
    # 1crr numbers its twenty models 21..40.
    a = tavik.Assembly.from_bcif((DATA / "1crr.bcif").read_bytes(), tavik.Completion.Raw)
    assert 0 < sum(e.atom_count for e in a) <= 2672


# The shared structure folder beside the checkout, when there is one.
SHARED = pathlib.Path(os.environ.get("TAVIK_SHARED_DATA_DIR", pathlib.Path(__file__).resolve().parents[3] / "shared"
                                     / "data")) / "structures"
BCIF_FILES = sorted({p.name: p for folder in (SHARED, DATA) if folder.is_dir()
                     for p in folder.iterdir() if p.name.endswith((".bcif", ".bcif.gz"))}.values())


@pytest.mark.parametrize("path", BCIF_FILES, ids=[p.name for p in BCIF_FILES])
def test_every_bcif_file_reads(path):
    # Within the row and inflation bounds by a wide margin.
    assembly = tavik.Assembly.from_bcif(path.read_bytes(), tavik.Completion.Raw)
    assert sum(e.atom_count for e in assembly) > 0


@pytest.mark.parametrize(
    "data",
    [b"", b"\x80", b"\x1f\x8b", gzip.compress(b"\x80")[:-4]],
)
def test_reader_errors_are_value_errors(data):
    with pytest.raises(ValueError, match=r"^Invalid format: "):
        tavik.Assembly.from_bcif(data)
    with pytest.raises(ValueError, match=r"^Invalid format: "):
        tavik.bcif_to_assembly_bytes(data)


def test_argument_kinds():
    with pytest.raises(TypeError):
        tavik.Assembly.from_bcif("text")
    assert tavik.Assembly.from_bcif.__text_signature__ == "(bytes, completion=...)"
    assert tavik.bcif_to_assembly_bytes.__text_signature__ == "(bytes)"
