"""Digests of everything the module computes from a structure file: the snapshot bytes at each
completion level, the table round trip, both writers' texts and the analyses. Recorded once in
tests/data/result_digests.json by tools/record_result_digests.py and compared by
test_result_digests.py, so a change that moves any result by a bit shows up file by file.

Input files: every file of the structure folder beside the repository (../shared/data/structures)
and of tests/data. The table holds, per file name, the input's own SHA-256 and one entry per
result: a short SHA-256 of the result's canonical bytes, except SASA, kept as its exact float
(hex), and a refusal, kept as its text."""

import gzip
import hashlib
import os

import tavik
from tavik import Assembly, Completion, PyAtomTable

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TEST_DATA = os.path.join(ROOT, "tests", "data")
SHARED_DATA = os.path.normpath(os.path.join(ROOT, "..", "shared", "data", "structures"))
TABLE = os.path.join(TEST_DATA, "result_digests.json")
SUFFIXES = (".pdb", ".cif", ".cif.gz", ".bcif", ".bcif.gz")
# Surface area with the defaults everywhere but on files where 960 points per atom would
# dominate the check's run time; there the point count is 100.
FEW_POINTS = {"6zu5.cif": 100}


def is_structure(name):
    return name.endswith(SUFFIXES)


def input_files():
    """File name -> path: the shared folder first, then tests/data for names it lacks."""
    found = {}
    for folder in (SHARED_DATA, TEST_DATA):
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                if is_structure(name):
                    found.setdefault(name, os.path.join(folder, name))
    return found


def short(data):
    return hashlib.sha256(data).hexdigest()[:32]


def text_digest(value):
    return short(repr(value).encode())


def read(name, data, level):
    if ".bcif" in name:
        return Assembly.from_bcif(data, level)
    if name.endswith(".gz"):
        data = gzip.decompress(data)
    if ".cif" in name:
        return Assembly.from_mmcif(data.decode(), level)
    return Assembly.from_pdb(data.decode(), level)


def transport(name, data):
    if ".bcif" in name:
        return tavik.bcif_to_assembly_bytes(data)
    if name.endswith(".gz"):
        data = gzip.decompress(data)
    if ".cif" in name:
        return tavik.mmcif_to_assembly_bytes(data.decode())
    return tavik.pdb_to_assembly_bytes(data.decode())


def refusal_or(compute):
    try:
        return compute()
    except ValueError as e:
        return "refused: " + str(e)


def digests(name, path):
    """The entries of one file, in a fixed order."""
    with open(path, "rb") as f:
        data = f.read()
    out = {"input": hashlib.sha256(data).hexdigest()}
    out["snapshot_raw"] = short(read(name, data, Completion.Raw).to_assembly_bytes())
    heavy = read(name, data, Completion.Heavy)
    heavy_snapshot = heavy.to_assembly_bytes()
    out["snapshot_heavy"] = short(heavy_snapshot)
    out["transport"] = short(transport(name, data))
    all_atom = heavy.to_all_atom()
    out["snapshot_all_atom"] = short(all_atom.to_assembly_bytes())
    out["decoded_snapshot"] = short(Assembly.from_assembly_bytes(heavy_snapshot).to_assembly_bytes())
    table = PyAtomTable.from_assembly_bytes(heavy_snapshot)
    out["table_snapshot"] = short(table.to_assembly_bytes())
    out["table_bonds"] = text_digest(table.bonds())
    pdb = refusal_or(lambda: tavik.assembly_bytes_to_pdb(heavy_snapshot))
    out["pdb_text"] = pdb if pdb.startswith("refused: ") else short(pdb.encode())
    out["mmcif_text"] = short(heavy.to_mmcif().encode())
    n_points = FEW_POINTS.get(name, 960)
    out[f"sasa_{n_points}"] = float(heavy.sasa(n_points=n_points)).hex()
    # Hydrogens pack the atoms closest; few points keep this cheap on every file.
    out["sasa_all_atom_100"] = float(all_atom.sasa(n_points=100)).hex()
    heavy.recompute_ss()
    out["secondary_structure"] = text_digest(heavy.secondary_structure())
    out["disulfides"] = text_digest(heavy.disulfides())
    out["covalent_bonds"] = text_digest(heavy.covalent_bonds())
    out["phi_psi"] = text_digest([e.phi_psi() for e in heavy.entities() if e.kind == "Protein"])
    return out
