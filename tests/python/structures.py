"""Test inputs: the PDB files of tests/data and an independent reading of their
model-1 ATOM/HETATM records, used as the oracle for counts, names and geometry."""

import os
from dataclasses import dataclass

DATA = os.path.join(os.path.dirname(__file__), "..", "data")


def pdb_text(name):
    with open(os.path.join(DATA, f"{name}.pdb"), newline="") as f:
        return f.read()


@dataclass
class Record:
    het: bool
    name: str
    residue: str
    chain: str
    number: int
    ins_code: str
    altloc: str
    xyz: tuple
    element: str


def pdb_records(text):
    """Model-1 atom records, read by columns; only the first alternate location is kept."""
    out = []
    model = 1
    for line in text.splitlines():
        if line.startswith("MODEL"):
            model = int(line[10:14])
        elif line.startswith("ENDMDL") and model == 1:
            break
        elif line.startswith("END   ") or line == "END":
            break
        elif line[:6] in ("ATOM  ", "HETATM") and model == 1:
            if line[16] not in " A":
                continue
            out.append(Record(line[:6] == "HETATM", line[12:16].strip(), line[17:20].strip(), line[21],
                              int(line[22:26]), line[26], line[16],
                              (float(line[30:38]), float(line[38:46]), float(line[46:54])),
                              line[76:78].strip()))
    return out


def residues_in_order(records):
    """(chain, residue name, number, insertion code) of consecutive record groups."""
    out = []
    for r in records:
        key = (r.chain, r.residue, r.number, r.ins_code)
        if not out or out[-1] != key:
            out.append(key)
    return out
