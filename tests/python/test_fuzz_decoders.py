"""Hostile input through the Python entry points: real files and wire messages,
truncated and mutated by a seeded generator, must either decode or raise
ValueError, never anything else. Text readers get str (bytes decoded with
errors="replace"); the byte decoders get bytes."""

import gzip
import os
import random

import pytest

import tavik
from tavik import Assembly, EditList

DATA = os.path.join(os.path.dirname(__file__), "..", "data")
MAX_INPUT = 64 * 1024
CASES_PER_DECODER = 150


def data_file(name, limit=MAX_INPUT):
    with open(os.path.join(DATA, name), "rb") as f:
        return f.read()[:limit]


def available(names):
    return [n for n in names if os.path.exists(os.path.join(DATA, n))]


def mutations(data, rng, count, limit=MAX_INPUT):
    """Truncations, byte flips, inserted and deleted runs, duplicated spans."""
    out = [b"", data[:1], data[: len(data) // 2]]
    while len(out) < count:
        b = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            op = rng.randrange(5)
            pos = rng.randrange(len(b) + 1)
            if op == 0:
                del b[pos:]
            elif op == 1 and b:
                for _ in range(rng.randint(1, 8)):
                    b[rng.randrange(len(b))] = rng.randrange(256)
            elif op == 2:
                b[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randint(1, 16)))
            elif op == 3:
                del b[pos:pos + rng.randint(1, 64)]
            else:
                b[pos:pos] = b[pos:pos + rng.randint(1, 256)]
        out.append(bytes(b[:limit]))
    return out


def fixed_assembly():
    return Assembly.from_pdb(data_file("1crn.pdb").decode())


def delta_bytes():
    edits = EditList()
    edits.push_set_variants(0, 1, [tavik.Variant.n_terminus(), tavik.Variant.protonation_custom("HIP")])
    edits.push_set_residue_coords(0, 0, [(0.0, 1.0, 2.0)] * 7)
    edits.push_set_entity_coords(0, [(1.0, 2.0, 3.0)] * 4)
    edits.push_set_variants(0, 2, [tavik.Variant.other("x"), tavik.Variant.disulfide()])
    return edits.to_delta()


def text(data):
    return data.decode("utf-8", errors="replace")


def apply_delta(data):
    fixed_assembly().apply_delta(data)


DECODERS = {
    "pdb": ([Assembly.from_pdb, tavik.pdb_to_assembly_bytes], True, ["1crn.pdb", "1ubq.pdb", "3o5r.pdb"]),
    "mmcif": ([Assembly.from_mmcif, tavik.mmcif_to_assembly_bytes], True, ["1ubq.cif", "1bna.cif", "4i39.cif"]),
    "bcif": ([Assembly.from_bcif, tavik.bcif_to_assembly_bytes], False, ["1vii.bcif.gz"]),
    "snapshot": ([tavik.deserialize_assembly_bytes, Assembly.from_assembly_bytes, tavik.assembly_bytes_to_pdb,
                  tavik.PyAtomTable.from_assembly_bytes], False, ["<snapshot>"]),
    "delta": ([EditList.from_delta, apply_delta], False, ["<delta>"]),
}


def inputs(kind):
    _, _, names = DECODERS[kind]
    out = []
    for name in names:
        if name == "<snapshot>":
            out.append(tavik.pdb_to_assembly_bytes(data_file("1crn.pdb").decode()))
        elif name == "<delta>":
            out.append(delta_bytes())
        elif name.endswith(".bcif.gz") and os.path.exists(os.path.join(DATA, name)):
            # Mutated inside the compression: a flipped byte of the gzip
            # stream itself only ever meets the checksum.
            out.append(gzip.decompress(data_file(name, None)))
        elif os.path.exists(os.path.join(DATA, name)):
            out.append(data_file(name))
    return out


@pytest.mark.parametrize("kind", sorted(DECODERS))
def test_mutated_input_decodes_or_raises_value_error(kind):
    functions, wants_text, _ = DECODERS[kind]
    sources = inputs(kind)
    if not sources:
        pytest.skip(f"no {kind} input in tests/data")
    rng = random.Random(16)
    per_source = max(3, CASES_PER_DECODER // len(sources))
    limit = 4 * MAX_INPUT if kind == "bcif" else MAX_INPUT
    for source in sources:
        for k, case in enumerate(mutations(source, rng, per_source, limit)):
            if kind == "bcif" and k % 2:
                case = gzip.compress(case, mtime=0)
            arg = text(case) if wants_text else case
            for fn in functions:
                try:
                    fn(arg)
                except ValueError:
                    pass
