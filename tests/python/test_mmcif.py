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


# Values that other programs and our own snapshot bytes can hold, written by
# to_mmcif and read back: one GLY backbone per chain id, then one ligand per
# residue name holding the awkward atom names; insertion codes come from PDB.
BACKBONE = (("N", "N", (0.0, 0.0, 0.0)), ("CA", "C", (1.458, 0.0, 0.0)), ("C", "C", (2.009, 1.42, 0.0)),
            ("O", "O", (1.251, 2.39, 0.0)))
ODD_CHAINS = ["", ".", "?", "A B", "it's", "é"]
ODD_ATOM_NAMES = ["    ", "é", "A\x01B", "#C1"]
ODD_RES_NAMES = ["   ", "é"]
ODD_INS_CODES = [".", "?"]


def odd_columns_source():
    np = pytest.importorskip("numpy")
    rows = []  # xyz, atom name, element, residue name, chain id, molecule type
    for k, chain in enumerate(ODD_CHAINS):
        rows += [((x, y, z + 3 * k), name, el, "GLY", chain, "protein") for name, el, (x, y, z) in BACKBONE]
    for k, res in enumerate(ODD_RES_NAMES):
        rows += [((1.5 * i, 5.0, 30.0 + 3 * k), name, "C", res, "L", "ligand") for i, name in enumerate(ODD_ATOM_NAMES)]
    entity_of = [i // 4 for i in range(len(rows))]
    table = tavik.PyAtomTable.from_columns(
        np.array([r[0] for r in rows], dtype=np.float32), [r[1] for r in rows], [r[2] for r in rows],
        np.ones(len(rows), dtype=np.int32), [r[3] for r in rows], [r[4] for r in rows],
        mol_types=[r[5] for r in rows], entity_ids=np.array(entity_of, dtype=np.int32))
    return tavik.Assembly.from_assembly_bytes(table.to_assembly_bytes())


def odd_pdb_source():
    lines = []
    for k, ins in enumerate(ODD_INS_CODES):
        for name, el, (x, y, z) in BACKBONE:
            lines.append(f"ATOM  {len(lines) + 1:5d}  {name:<3s} GLY A{k + 1:4d}{ins}   "
                         f"{x:8.3f}{y:8.3f}{z + 3 * k:8.3f}  1.00  0.00          {el:>2s}")
    return tavik.Assembly.from_pdb("\n".join(lines + ["END", ""]), tavik.Completion.Raw)


ODD_SOURCES = {"columns": odd_columns_source, "pdb": odd_pdb_source}


def carried(assembly):
    """What the writer must keep: polymers' chain ids, residue names and insertion
    codes, and every atom's name, residue name, element and position."""
    table = tavik.PyAtomTable.from_assembly_bytes(assembly.to_assembly_bytes())
    return ([(e.kind, e.chain_id if e.kind == "Protein" else None, e.atom_count,
              [(r.name, r.ins_code) for r in e.residues()]) for e in assembly],
            table.atom_names.tolist(), table.res_names.tolist(), table.elements.tolist(),
            table.coords.round(3).tolist())


def document_road(text):
    # A loop the fast reader does not follow, so the document reader reads the text.
    return text.replace("loop_\n_atom_site.", "loop_\n_zzz.a\n_zzz.b\n1\nloop_\n_atom_site.", 1)


@pytest.mark.parametrize("road", [lambda t: t, document_road], ids=["fast", "document"])
@pytest.mark.parametrize("source", ODD_SOURCES)
def test_awkward_values_read_back_unchanged(source, road):
    a = ODD_SOURCES[source]()
    b = tavik.Assembly.from_mmcif(road(a.to_mmcif()), tavik.Completion.Raw)
    expected = carried(a)
    # A polymer without a chain id is written under the first free label.
    expected[0][:] = [(k, "A" if c is None and k == "Protein" else c, n, r) for k, c, n, r in expected[0]]
    assert carried(b) == expected


@pytest.mark.parametrize("source", ODD_SOURCES)
def test_gemmi_reads_awkward_values_unchanged(source):
    gemmi = pytest.importorskip("gemmi")
    a = ODD_SOURCES[source]()
    table = gemmi.cif.read_string(a.to_mmcif()).sole_block().find(
        "_atom_site.", ["label_asym_id", "auth_asym_id", "label_comp_id", "label_atom_id", "pdbx_PDB_ins_code"])
    got = [tuple(None if gemmi.cif.is_null(v) else gemmi.cif.as_string(v) for v in row) for row in table]
    expected = []
    if source == "columns":
        for chain in ODD_CHAINS:
            expected += [(chain or "A", chain, "GLY", name, None) for name, _, _ in BACKBONE]
        for label, res in zip("BC", ODD_RES_NAMES):
            expected += [(label, label, res.strip(), name.strip(), None) for name in ODD_ATOM_NAMES]
    else:
        for ins in ODD_INS_CODES:
            expected += [("A", "A", "GLY", name, ins) for name, _, _ in BACKBONE]
    assert got == expected


def test_non_finite_coordinate_refuses_the_write():
    np = pytest.importorskip("numpy")
    coords = np.zeros((3, 3), dtype=np.float32)
    coords[2] = (0.0, -np.inf, np.nan)
    table = tavik.PyAtomTable.from_columns(coords, ["C1", "C2", "O1"], ["C", "C", "O"], np.ones(3, dtype=np.int32),
                                           ["LIG", "LIG", "HOH"], ["A", "A", "A"],
                                           mol_types=["ligand", "ligand", "water"])
    a = tavik.Assembly.from_assembly_bytes(table.to_assembly_bytes())
    with pytest.raises(ValueError) as info:
        a.to_mmcif()
    assert str(info.value) == "cannot write mmCIF: y value -inf of atom 0 in entity 1 is not finite"
