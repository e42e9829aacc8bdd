"""Texts a caller can reach that the topic test files leave out: the exact reader
messages behind "Invalid format: {}" for mmCIF and BinaryCIF (through the class
and the module function alike, and the fast mmCIF reader's errors being final),
the entity kind and molecule-type texts of every molecule type, and the borrow
that item access holds while the index is converted."""

import gzip
import struct

import msgpack
import pytest

import snapshot_bytes as snap
import tavik
from tavik import Assembly, Completion, EditList

# ---- mmCIF readers ---------------------------------------------------------------

ATOM_SITE = ("data_x\nloop_\n_atom_site.label_atom_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n"
             "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n")
TWO_BLOCKS = ("mmCIF input has 2 data blocks; the coordinate adapter consumes single-block files only. "
              "Use a chemical-component dictionary adapter for components.cif-style inputs.")

MMCIF_CASES = [
    # The fast reader follows these and its error is final: the document reader
    # would answer differently (or not fail at all).
    (ATOM_SITE + "CA GLY A 1.0 2.0\n", "Unexpected end of CIF data in _atom_site loop"),
    (ATOM_SITE + "CA GLY A 1.0 2.0 'abc\n", "Fast path: unable to tokenize _atom_site value"),
    (ATOM_SITE + "_atom_site.pdbx_PDB_model_num\nCA GLY A 1.0 2.0 3.0 1\nCA GLY A 1.0 2.0\n",
     "Fast path: unable to scan _atom_site row for model number"),
    (ATOM_SITE, "No atoms found in CIF"),
    (ATOM_SITE + "CA GLY A nan 2.0 3.0\n", "invalid coordinate: x = NaN (atom CA)"),
    (ATOM_SITE + "CA GLY A 1.0 2.0 3.0\ndata_y\n", TWO_BLOCKS),
    # Declined by the fast reader, answered by the document reader.
    (ATOM_SITE.replace("_atom_site.Cartn_z\n", "") + "CA GLY A 1.0 2.0\n",
     "_atom_site missing required column _atom_site.Cartn_z"),
    (ATOM_SITE.replace("_atom_site.label_atom_id\n", "") + "GLY A 1.0 2.0 3.0\n", "No _atom_site loop in CIF"),
    ("# nothing but a comment\n", "No data blocks in CIF"),
    ("", "No data blocks in CIF"),
    ("data_x\n_cell.length_a 'open\n", "CIF parse error: unterminated quoted string at byte offset 22"),
]


@pytest.mark.parametrize("text,message", MMCIF_CASES)
@pytest.mark.parametrize("read", [lambda t: Assembly.from_mmcif(t, Completion.Raw), tavik.mmcif_to_assembly_bytes],
                         ids=["Assembly.from_mmcif", "mmcif_to_assembly_bytes"])
def test_mmcif_reader_texts(read, text, message):
    with pytest.raises(ValueError) as e:
        read(text)
    assert type(e.value) is ValueError
    assert str(e.value) == "Invalid format: " + message


# ---- BinaryCIF reader ------------------------------------------------------------

def msgpack_str(s):
    return bytes([0xA0 | len(s)]) + s.encode()


DATA_BLOCKS = b"\x81" + msgpack_str("dataBlocks")

BCIF_CASES = [
    (b"", "msgpack marker: failed to fill whole buffer"),
    (b"\x80", "Missing 'dataBlocks' in root"),
    (DATA_BLOCKS + b"\x01", "msgpack: expected array, found FixPos(1)"),
    (DATA_BLOCKS + b"\x90", "No data blocks found"),
    (DATA_BLOCKS + b"\x92\x80\x80",
     "BinaryCIF input has 2 data blocks; the coordinate adapter consumes single-block files only. "
     "Use a chemical-component dictionary adapter for components.bcif-style inputs."),
    (DATA_BLOCKS + b"\x91\x80", "Missing 'categories' in data block"),
    (b"\x1f\x8b", "Gzip decompression failed: unexpected end of stream"),
    (gzip.compress(b"\x80")[:-4], "Gzip decompression failed: unexpected end of stream"),
    (gzip.compress(b"\x80")[:-8] + bytes(4) + gzip.compress(b"\x80")[-4:],
     "Gzip decompression failed: incorrect data check"),
]




def bcif_document(categories):
    return msgpack.packb({"dataBlocks": [{"categories": categories}]}, use_bin_type=True)


def declaring_rows(rows, pad=0):
    """An _atom_site that declares `rows` rows, behind a skipped category of `pad` bytes."""
    return bcif_document([{"name": "_pad", "data": bytes(pad)}, {"name": "_atom_site", "rowCount": rows}])


def ints(*values):
    return struct.pack("<%di" % len(values), *values)


def wide_string_tables():
    """One row whose two string columns hold 2^26 - 1 empty table entries each: the
    second asks for more than the document's budget before anything is reserved."""
    byte_array = {"kind": "ByteArray", "type": 3}
    wide = {"data": ints(0), "encoding": [{
        "kind": "StringArray", "dataEncoding": [byte_array], "stringData": "", "offsets": ints(0, 1 << 26),
        "offsetEncoding": [{"kind": "RunLength", "srcType": 3}, byte_array]}]}
    floats = {"data": struct.pack("<d", 1.0), "encoding": [{"kind": "ByteArray", "type": 33}]}
    columns = [{"name": n, "data": floats} for n in ("Cartn_x", "Cartn_y", "Cartn_z")]
    columns += [{"name": n, "data": wide} for n in ("label_atom_id", "label_comp_id", "label_asym_id")]
    return bcif_document([{"name": "_atom_site", "rowCount": 1, "columns": columns}])


BCIF_CASES += [
    (declaring_rows(10**7), "Category _atom_site: rowCount 10000000 exceeds the document length of %d bytes"
     % len(declaring_rows(10**7))),
    (wide_string_tables(), "document decodes to more than 134217728 values"),
    (declaring_rows(2**22 + 1, 2**22), "Category _atom_site: rowCount 4194305 exceeds the bound of 4194304 rows"),
    (declaring_rows(2**22, 2**22), "Category _atom_site: missing column 'Cartn_x'"),
    (gzip.compress(bytes(2 << 20)),
     "Gzip decompression failed: inflated size exceeds 128 times the compressed size plus 1048576 bytes"),
]


@pytest.mark.parametrize("data,message", BCIF_CASES)
@pytest.mark.parametrize("read", [Assembly.from_bcif, tavik.bcif_to_assembly_bytes],
                         ids=["Assembly.from_bcif", "bcif_to_assembly_bytes"])
def test_bcif_reader_texts(read, data, message):
    with pytest.raises(ValueError) as e:
        read(data)
    assert str(e.value) == "Invalid format: " + message


# ---- entity kind and molecule-type texts ---------------------------------------------

GLY = [snap.row(0.0, 0.0, 0.0, "GLY", 1, "N", "N"), snap.row(1.458, 0.0, 0.0, "GLY", 1, "CA", "C"),
       snap.row(2.009, 1.42, 0.0, "GLY", 1, "C", "C"), snap.row(1.251, 2.39, 0.0, "GLY", 1, "O", "O")]


def one_atom(residue, atom, element):
    return [snap.row(0.0, 0.0, 0.0, residue, 1, atom, element)]


MOLECULE_TYPES = [
    (0, GLY, "Protein", "Protein"),
    (1, GLY, "NucleicAcid", "DNA"),
    (2, GLY, "NucleicAcid", "RNA"),
    (3, one_atom("LIG", "C1", "C"), "SmallMolecule", "Ligand"),
    (4, one_atom("ZN", "ZN", "Zn"), "SmallMolecule", "Ion"),
    (5, one_atom("HOH", "O", "O"), "Bulk", "Water"),
    (6, one_atom("PLM", "C1", "C"), "SmallMolecule", "Lipid"),
    (7, one_atom("HEM", "FE", "Fe"), "SmallMolecule", "Cofactor"),
    (8, one_atom("GOL", "C1", "C"), "Bulk", "Solvent"),
]


@pytest.mark.parametrize("mol_type,rows,kind,text", MOLECULE_TYPES, ids=[m[3] for m in MOLECULE_TYPES])
def test_kind_and_molecule_type_texts(mol_type, rows, kind, text):
    entity = Assembly.from_assembly_bytes(snap.write([[mol_type, 0, 40 + mol_type, "Q"]], [rows]))[0]
    assert (entity.kind, entity.molecule_type) == (kind, text)
    assert repr(entity) == f"<Entity {40 + mol_type} {kind} chain=Q {len(rows)} atoms>"


# ---- borrows around item access ------------------------------------------------------

def test_item_access_holds_the_assembly_while_the_index_is_converted():
    assembly = Assembly.from_assembly_bytes(snap.write([[0, 0, 0, "A"]], [GLY]))

    class Edits:
        def __index__(self):
            assembly.apply_edits(EditList())
            return 0

    class Reads:
        def __index__(self):
            return len(assembly) - 1

    with pytest.raises(RuntimeError) as e:
        assembly[Edits()]
    assert str(e.value) == "Already borrowed"
    assert e.value.__notes__ == ["while processing 'index'"]
    assert assembly.generation == 0
    # A shared use during the conversion is fine, and the borrow is released afterwards.
    assert assembly[Reads()].kind == "Protein"
    assembly.apply_edits(EditList())
