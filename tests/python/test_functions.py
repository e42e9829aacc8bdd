"""The transport functions between PDB text and snapshot bytes: agreement with
the Assembly methods, round trips, the legacy-format refusal, re-encoding, and
argument errors naming the function."""

import os
import struct
import subprocess
import sys

import pytest

import snapshot_bytes as snap
import tavik
from structures import pdb_text
from tavik import Assembly, Completion, assembly_bytes_to_pdb, deserialize_assembly_bytes, pdb_to_assembly_bytes

FILES = ["1crn", "1bna", "4gxy", "3o5r", "1dix", "1ubq"]
EMPTY = b"ASSEMBLY\x02\x00\x00\x00\x00"


@pytest.mark.parametrize("name", FILES)
def test_snapshot_bytes_agree_with_the_assembly_method(name):
    text = pdb_text(name)
    assert pdb_to_assembly_bytes(text) == Assembly.from_pdb(text).to_assembly_bytes()


def test_keyword_arguments():
    text = pdb_text("1crn")
    data = pdb_to_assembly_bytes(pdb_str=text)
    assert deserialize_assembly_bytes(bytes=data) == data
    assert assembly_bytes_to_pdb(bytes=data) == assembly_bytes_to_pdb(data)


def test_reader_errors_reach_python_as_value_errors():
    with pytest.raises(ValueError) as e:
        pdb_to_assembly_bytes("")
    assert str(e.value) == "Failed to parse PDB: No atoms found in structure"
    with pytest.raises(ValueError) as e:
        pdb_to_assembly_bytes("HEADER    PDB BUNDLE\nATOM\n")
    assert str(e.value) == ("Failed to parse PDB: BeEM split PDB bundle detected; the tavik PDB adapter does not "
                            "support split bundles. Use the mmCIF adapter (download https://www.rcsb.org/structure) "
                            "instead.")


# ---- assembly_bytes_to_pdb -----------------------------------------------------------

def test_pdb_round_trip_of_a_complete_protein_is_byte_exact():
    data = pdb_to_assembly_bytes(pdb_text("1crn"))
    text = assembly_bytes_to_pdb(data)
    assert text.endswith("\nEND\n")
    assert sum(1 for line in text.splitlines() if line.startswith("TER")) == 1
    assert Assembly.from_pdb(text, Completion.Raw).to_assembly_bytes() == data


@pytest.mark.parametrize("name", ["1ubq", "4gxy", "3o5r"])
def test_pdb_round_trip_reads_back_the_same_atoms(name):
    data = Assembly.from_pdb(pdb_text(name), Completion.Raw).to_assembly_bytes()
    again = Assembly.from_pdb(assembly_bytes_to_pdb(data), Completion.Raw).to_assembly_bytes()
    headers, rows, variants = snap.read(data)
    headers_again, rows_again, variants_again = snap.read(again)
    assert rows_again == rows
    assert variants_again == variants
    # The writer gives non-polymer records a blank chain column, so only polymers keep their chain id.
    for h, h_again in zip(headers, headers_again):
        assert h[:3] == h_again[:3]
        assert h_again[3] == (h[3] if h[0] in (0, 1, 2) else " ")


def test_pdb_round_trip_keeps_ligands_apart_from_a_blank_chain_polymer():
    # Simulation files leave the chain column blank, where the writer also puts ligands and water.
    lines = [line[:21] + " " + line[22:] for line in pdb_text("1crn").splitlines() if line.startswith("ATOM")]
    lines += ["HETATM  328 FE   HEM A   1       1.000   2.000   3.000  1.00 20.00          FE",
              "HETATM  329  O   HOH A   2       4.000   2.000   3.000  1.00 20.00           O",
              "HETATM  330  O   HOH A   3       7.000   2.000   3.000  1.00 20.00           O"]
    data = Assembly.from_pdb("\n".join(lines) + "\nEND\n", Completion.Raw).to_assembly_bytes()
    again = Assembly.from_pdb(assembly_bytes_to_pdb(data), Completion.Raw).to_assembly_bytes()
    headers, rows, _ = snap.read(data)
    headers_again, rows_again, _ = snap.read(again)
    assert [h[:3] for h in headers_again] == [h[:3] for h in headers]
    assert rows_again == rows


def test_empty_snapshot_writes_only_end():
    assert assembly_bytes_to_pdb(EMPTY) == "END\n"


LEGACY = ("Failed to parse PDB: Structure does not fit in legacy PDB format ({}); use the mmCIF writer "
          "(`Assembly.to_mmcif` in Python, `assembly_to_mmcif` in C++) for assemblies of this size.")


def test_two_character_chain_id_is_refused_before_writing():
    headers, rows, variants = snap.read(pdb_to_assembly_bytes(pdb_text("1crn")))
    headers[0][3] = "AB"
    data = snap.write(headers, rows, variants)
    assert Assembly.from_assembly_bytes(data)[0].chain_id == "AB"
    with pytest.raises(ValueError) as e:
        assembly_bytes_to_pdb(data)
    reason = 'chain id "AB" is multi-character and cannot fit the single-column legacy PDB chain field'
    assert str(e.value) == LEGACY.format(reason)


def test_bulk_entity_beyond_9999_atoms_is_refused():
    waters = [snap.row(float(i % 100), float(i // 100), 0.0, "HOH", i + 1, "O", "O") for i in range(10000)]
    with pytest.raises(ValueError) as e:
        assembly_bytes_to_pdb(snap.write([[5, 0, 0, "W"]], [waters]))
    assert str(e.value) == LEGACY.format("entity has 10000 residues exceeding the legacy per-chain cap of 9999")
    assert assembly_bytes_to_pdb(snap.write([[5, 0, 0, "W"]], [waters[:9999]])).count("HETATM") == 9999


# ---- deserialize_assembly_bytes ---------------------------------------------------------

def version_1(data):
    headers, rows, variants = snap.read(data)
    out = bytearray(data[:8] + b"\x01" + data[9:13])
    for mol_type, atoms, entity_id, chain in headers:
        out += struct.pack(">BIIH", mol_type, atoms, entity_id, len(chain.encode())) + chain.encode()
    for entity_rows in rows:
        for row in entity_rows:
            out += struct.pack(">fff3si4s2s", *row[:7])
    return bytes(out + variants)


def test_version_1_comes_back_as_version_2_with_default_occupancy_and_b_factor():
    data = pdb_to_assembly_bytes(pdb_text("3o5r"))
    result = deserialize_assembly_bytes(version_1(data))
    assert result[8] == 2
    headers, rows, variants = snap.read(data)
    for entity_rows in rows:
        for row in entity_rows:
            row[7:9] = [0.0, 1.0]
    assert result == snap.write(headers, rows, variants)


def test_reencoding_drops_trailing_bytes_and_keeps_the_rest():
    data = pdb_to_assembly_bytes(pdb_text("1bna"))
    assert deserialize_assembly_bytes(data) == data
    assert deserialize_assembly_bytes(data + b"trailing junk") == data
    assert deserialize_assembly_bytes(EMPTY + b"\x00") == EMPTY


@pytest.mark.parametrize("function", [deserialize_assembly_bytes, assembly_bytes_to_pdb])
@pytest.mark.parametrize("data,message", [
    (b"", "Invalid format: Data too short for assembly header"),
    (b"DELTA\x00\x00\x00\x02\x00\x00\x00\x00", "Invalid format: Invalid magic number for assembly binary format"),
    (EMPTY[:8] + b"\x00" + EMPTY[9:], "Invalid format: Unsupported assembly wire version: 0"),
])
def test_undecodable_bytes_are_value_errors(function, data, message):
    with pytest.raises(ValueError) as e:
        function(data)
    assert str(e.value) == message


# ---- argument errors --------------------------------------------------------------------

@pytest.mark.parametrize("call,text", [
    (lambda: pdb_to_assembly_bytes(), "pdb_to_assembly_bytes() missing 1 required positional argument: 'pdb_str'"),
    (lambda: assembly_bytes_to_pdb(EMPTY, EMPTY), "assembly_bytes_to_pdb() takes 1 positional arguments but 2 were given"),
    (lambda: deserialize_assembly_bytes(data=EMPTY), "deserialize_assembly_bytes() got an unexpected keyword argument 'data'"),
    (lambda: pdb_to_assembly_bytes("", pdb_str=""), "pdb_to_assembly_bytes() got multiple values for argument 'pdb_str'"),
])
def test_call_shape_errors_name_the_function(call, text):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == text


@pytest.mark.parametrize("call,exc,text,param", [
    (lambda: pdb_to_assembly_bytes(b"ATOM"), TypeError, "'bytes' object is not an instance of 'str'", "pdb_str"),
    (lambda: assembly_bytes_to_pdb("ASSEMBLY"), TypeError, "expected bytes, got 'str'", "bytes"),
    (lambda: deserialize_assembly_bytes([65, 256]), OverflowError, "out of range integral type conversion attempted", "bytes"),
    (lambda: deserialize_assembly_bytes(3), TypeError, "'int' object is not an instance of 'Sequence'", "bytes"),
])
def test_conversion_errors_carry_the_parameter_note(call, exc, text, param):
    with pytest.raises(exc) as e:
        call()
    assert str(e.value) == text
    assert e.value.__notes__ == [f"while processing '{param}'"]


def test_sequences_of_integers_are_bytes():
    assert deserialize_assembly_bytes(list(EMPTY)) == EMPTY
    assert deserialize_assembly_bytes(bytearray(EMPTY)) == EMPTY


def test_functions_are_builtins_of_the_module():
    for function, signature in [(pdb_to_assembly_bytes, "(pdb_str)"), (assembly_bytes_to_pdb, "(bytes)"),
                                (deserialize_assembly_bytes, "(bytes)")]:
        assert function.__module__ == "tavik"
        assert function.__text_signature__ == signature
        assert type(function).__name__ == "builtin_function_or_method"
    names = tavik.__all__
    assert names.index("pdb_to_assembly_bytes") < names.index("assembly_bytes_to_pdb") \
        < names.index("deserialize_assembly_bytes") < names.index("Completion") < names.index("Assembly") \
        < names.index("Entity") < names.index("Residue") < names.index("Variant")


def test_quickstart_example_runs():
    root = os.path.join(os.path.dirname(__file__), "..", "..")
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([os.path.dirname(tavik.__file__), env.get("PYTHONPATH", "")])
    done = subprocess.run([sys.executable, os.path.join(root, "examples", "quickstart.py")], env=env,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines()[:3] == ["1crn.pdb: <Assembly: 1 entities, gen 0>",
                                            "  entity 0: Protein chain=A 'Protein A' atoms=327 residues=46",
                                            f"snapshot: {len(pdb_to_assembly_bytes(pdb_text('1crn')))} bytes"]
