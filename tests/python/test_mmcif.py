import pathlib

import pytest

import tavik

DATA = pathlib.Path(__file__).resolve().parents[1] / "data"


def read(name):
    return (DATA / name).read_text()


def atoms(assembly):
    out = []
    for entity in assembly:
        out.append((entity.kind, entity.atom_count))
    return out


def test_mmcif_and_pdb_twins_agree_on_counts():
    cif = tavik.Assembly.from_mmcif(read("1ubq.cif"), tavik.Completion.Raw)
    pdb = tavik.Assembly.from_pdb(read("1ubq.pdb"), tavik.Completion.Raw)
    assert sorted(atoms(cif)) == sorted(atoms(pdb))
    assert cif.generation == 0


def test_mmcif_to_assembly_bytes_matches_the_class_road():
    text = read("1bna.cif")
    assert tavik.mmcif_to_assembly_bytes(text) == tavik.Assembly.from_mmcif(text).to_assembly_bytes()


def test_writer_output_reads_back():
    a = tavik.Assembly.from_mmcif(read("4i39.cif"), tavik.Completion.Raw)
    text = a.to_mmcif()
    assert text.startswith("data_")
    b = tavik.Assembly.from_mmcif(text, tavik.Completion.Raw)
    assert [e.atom_count for e in a] == [e.atom_count for e in b]


def test_declined_input_falls_back_to_the_document_reader():
    text = read("1ubq.cif")
    # A loop whose tags are followed by a value count the fast reader cannot accept.
    broken = text.replace("loop_\n_atom_site.", "loop_\n_zzz.a\n_zzz.b\n1\nloop_\n_atom_site.", 1)
    a = tavik.Assembly.from_mmcif(broken)
    assert a.to_assembly_bytes() == tavik.Assembly.from_mmcif(text).to_assembly_bytes()


@pytest.mark.parametrize(
    "text",
    ["data_a\n_atom_site.id 1\ndata_b\n", "data_x\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n'unterminated\n"],
)
def test_reader_errors_are_value_errors(text):
    with pytest.raises(ValueError, match=r"^Invalid format: "):
        tavik.Assembly.from_mmcif(text)
    with pytest.raises(ValueError, match=r"^Invalid format: "):
        tavik.mmcif_to_assembly_bytes(text)


def test_argument_kinds():
    with pytest.raises(TypeError):
        tavik.Assembly.from_mmcif(b"data_x\n")
    with pytest.raises(TypeError):
        tavik.Assembly.from_mmcif("data_x\n", 1)
    assert tavik.Assembly.from_mmcif.__text_signature__ == "(text, completion=...)"
    assert tavik.Assembly.to_mmcif.__text_signature__ == "($self)"
    assert tavik.mmcif_to_assembly_bytes.__text_signature__ == "(cif_str)"


def test_gemmi_reads_our_output():
    gemmi = pytest.importorskip("gemmi")
    a = tavik.Assembly.from_pdb(read("1crn.pdb"), tavik.Completion.Raw)
    doc = gemmi.cif.read_string(a.to_mmcif())
    st = gemmi.make_structure_from_block(doc.sole_block())
    assert sum(1 for _ in st[0].all()) == sum(e.atom_count for e in a)
