"""Forged inputs for the byte decoders, timed one per child process so the
peak memory of one case never hides another's. Each input is built once
into a cache folder (the gzip bomb takes a few seconds to deflate); the
child imports tavik, reads its input, then runs the call. Prints, per case,
the input size, the seconds of the call, the child's peak resident memory
(ru_maxrss) with the rise during the call in brackets, and the outcome (a
result size or the start of the error text). Asserts nothing, never runs
in CI; run it with the interpreter whose tavik build you want to measure:

    /path/to/venv/bin/python bench/hostile_decoders.py [--only TEXT] [--cache DIR] [--timeout S]
"""

import argparse
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

# ------------------------------------------------------------------ MessagePack

def pack(v):
    """A small MessagePack writer: enough for BinaryCIF documents."""
    if v is None:
        return b"\xc0"
    if isinstance(v, bool):
        return b"\xc3" if v else b"\xc2"
    if isinstance(v, int):
        if 0 <= v < 128:
            return bytes([v])
        if -32 <= v < 0:
            return struct.pack(">b", v)
        return b"\xd3" + struct.pack(">q", v)
    if isinstance(v, float):
        return b"\xcb" + struct.pack(">d", v)
    if isinstance(v, str):
        b = v.encode()
        return (bytes([0xA0 | len(b)]) if len(b) < 32 else b"\xdb" + struct.pack(">I", len(b))) + b
    if isinstance(v, (bytes, bytearray)):
        return b"\xc6" + struct.pack(">I", len(v)) + bytes(v)
    if isinstance(v, list):
        return b"\xdd" + struct.pack(">I", len(v)) + b"".join(pack(x) for x in v)
    if isinstance(v, dict):
        return b"\xdf" + struct.pack(">I", len(v)) + b"".join(pack(k) + pack(x) for k, x in v.items())
    raise TypeError(type(v))


def i32s(*values):
    return struct.pack("<%di" % len(values), *values)


def byte_array(t):
    return {"kind": "ByteArray", "type": t}


def run_length(n):
    return {"kind": "RunLength", "srcType": 3, "srcSize": n}


def delta():
    return {"kind": "Delta", "origin": 0, "srcType": 3}


def constant_ints(value, n):
    return {"data": i32s(value, n), "encoding": [run_length(n), byte_array(3)]}


def counting_ints(n):
    """1, 2, ..., n: a run of ones summed by Delta."""
    return {"data": i32s(1, n), "encoding": [delta(), run_length(n), byte_array(3)]}


def counting_floats(n):
    return {"data": i32s(1, n), "encoding": [{"kind": "FixedPoint", "factor": 100.0, "srcType": 32}, delta(),
                                             run_length(n), byte_array(3)]}


def constant_strings(text, n):
    return {"data": i32s(0, n), "encoding": [
        {"kind": "StringArray", "dataEncoding": [run_length(n), byte_array(3)], "stringData": text,
         "offsetEncoding": [byte_array(3)], "offsets": i32s(0, len(text))}]}


def column(name, data):
    return {"name": name, "data": data, "mask": None}


def document(categories):
    return pack({"version": "0.3.0", "encoder": "bench",
                 "dataBlocks": [{"header": "BENCH", "categories": categories}]})


def water_rows(n):
    """_atom_site of n waters, every column a RunLength or Delta constant."""
    return {"name": "_atom_site", "rowCount": n, "columns": [
        column("Cartn_x", counting_floats(n)),
        column("Cartn_y", counting_floats(n)),
        column("Cartn_z", counting_floats(n)),
        column("label_atom_id", constant_strings("O", n)),
        column("label_comp_id", constant_strings("HOH", n)),
        column("label_asym_id", constant_strings("A", n)),
        column("label_seq_id", counting_ints(n)),
        column("type_symbol", constant_strings("O", n)),
        column("occupancy", counting_floats(n)),
        column("B_iso_or_equiv", counting_floats(n)),
        column("pdbx_PDB_model_num", constant_ints(1, n)),
    ]}


def padding(size):
    """A category the reader steps over without reading it."""
    return {"name": "_pad", "rowCount": 1, "columns": [column("x", {"data": bytes(size), "encoding": []})]}


def bcif_constant_rows():
    return document([water_rows(10**7)])


def bcif_rows_at_bound():
    rows = 1 << 22
    return document([padding(rows), water_rows(rows)])


def trp_backbones():
    """2^22 rows of N, CA, C, O of one TRP residue after another, one byte
    per row and column: the largest accepted document, and completion at
    level Heavy adds ten side-chain atoms to every four rows."""
    rows = 1 << 22
    names = ["N", "CA", "C", "O"]
    text = "".join(names)
    offsets = [0, 1, 3, 4, 5]
    name_col = {"data": bytes(i % 4 for i in range(rows)), "encoding": [
        {"kind": "StringArray", "dataEncoding": [byte_array(4)], "stringData": text,
         "offsetEncoding": [byte_array(3)], "offsets": i32s(*offsets)}]}
    # Residue numbers rise by one every fourth row.
    seq = {"data": bytes(1 if i % 4 == 0 else 0 for i in range(rows)), "encoding": [delta(), byte_array(4)]}
    geometry = {"x": [0.0, 1.46, 2.0, 1.25], "y": [0.0, 0.0, 1.42, 2.39], "z": [0.0, 0.0, 0.0, 0.0]}

    def coord(axis):
        ints = bytes(int(round(geometry[axis][i % 4] * 50)) for i in range(rows))
        return {"data": ints, "encoding": [{"kind": "FixedPoint", "factor": 50.0, "srcType": 32}, byte_array(4)]}
    site = {"name": "_atom_site", "rowCount": rows, "columns": [
        column("Cartn_x", coord("x")), column("Cartn_y", coord("y")), column("Cartn_z", coord("z")),
        column("label_atom_id", name_col), column("label_comp_id", constant_strings("TRP", rows)),
        column("label_asym_id", constant_strings("A", rows)), column("label_seq_id", seq)]}
    return document([site])


def bcif_wide_column():
    """One row, but Cartn_x expands to the per-column cap before its length is compared."""
    site = water_rows(1)
    site["columns"][0] = column("Cartn_x", counting_floats(1 << 26))
    return document([site])


def bcif_entity_ids():
    n = 10**7
    entity = {"name": "_entity", "rowCount": n, "columns": [
        column("id", counting_ints(n)), column("type", constant_strings("polymer", n))]}
    return document([entity, water_rows(1)])


def gzip_bomb():
    """A single gzip member of about 1 MB that inflates to 1.1 GiB of zeros."""
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    chunk = bytes(1 << 20)
    out = [z.compress(chunk) for _ in range(1100)]
    out.append(z.flush())
    return b"".join(out)

# ------------------------------------------------------------------ wire messages

def snapshot(headers, rows=b"", section=b""):
    return b"ASSEMBLY\x02" + struct.pack(">I", len(headers)) + b"".join(headers) + rows + section


def header(mol_type, atoms, entity_id, chain=b""):
    return struct.pack(">BIIH", mol_type, atoms, entity_id, len(chain)) + chain


def row(x, res, seq, name, element):
    return struct.pack(">fff", x, 0.0, 0.0) + res + struct.pack(">i", seq) + name + element + struct.pack(">ff", 0, 1)


def snapshot_empty_entities():
    n = 10**6
    return snapshot([header(0, 0, k) for k in range(n)], section=bytes(4 * n))


def snapshot_one_byte_tags():
    n = 10**7
    rows = b"".join(row(float(i), b"ALA", 1, name, el)
                    for i, (name, el) in enumerate([(b" N  ", b"N\0"), (b" CA ", b"C\0"), (b" C  ", b"C\0"),
                                                    (b" O  ", b"O\0")]))
    section = struct.pack(">IiI", 1, 1, n) + b"\x01" * n
    return snapshot([header(0, 4, 0, b"A")], rows, section)


def delta_one_byte_tags():
    n = 10**7
    return b"DELTA\0\0\0\x02" + struct.pack(">IBIII", 1, 0x04, 0, 0, n) + b"\x01" * n


def delta_empty_edits():
    n = 10**6
    return b"DELTA\0\0\0\x02" + struct.pack(">I", n) + struct.pack(">BII", 0x01, 0, 0) * n

# ------------------------------------------------------------------ cases

# name: (input builder, call run in the child on `data`)
CASES = {
    "bcif 10^7 constant rows": (bcif_constant_rows, "tavik.Assembly.from_bcif(data)"),
    "bcif 2^22 constant rows, 4 MiB document": (bcif_rows_at_bound, "tavik.Assembly.from_bcif(data)"),
    "bcif 2^22 rows of TRP backbones -> Heavy": (trp_backbones, "tavik.Assembly.from_bcif(data)"),
    "bcif 2^22 rows of TRP backbones -> AllAtom": (trp_backbones,
                                                   "tavik.Assembly.from_bcif(data, tavik.Completion.AllAtom)"),
    "bcif _entity of 10^7 integer ids": (bcif_entity_ids, "tavik.Assembly.from_bcif(data)"),
    "bcif one row, a column of 2^26 values": (bcif_wide_column, "tavik.Assembly.from_bcif(data)"),
    "bcif 1 MB gzip member of 1.1 GiB": (gzip_bomb, "tavik.Assembly.from_bcif(data)"),
    "snapshot 10^6 empty entities -> Assembly": (snapshot_empty_entities, "tavik.Assembly.from_assembly_bytes(data)"),
    "snapshot 10^6 empty entities -> bytes": (snapshot_empty_entities, "tavik.deserialize_assembly_bytes(data)"),
    "snapshot 10^6 empty entities -> PyAtomTable": (snapshot_empty_entities,
                                                    "tavik.PyAtomTable.from_assembly_bytes(data)"),
    "snapshot 10^7 one-byte tags -> Assembly": (snapshot_one_byte_tags, "tavik.Assembly.from_assembly_bytes(data)"),
    "snapshot 10^7 one-byte tags -> bytes": (snapshot_one_byte_tags, "tavik.deserialize_assembly_bytes(data)"),
    "delta 10^7 one-byte tags -> EditList": (delta_one_byte_tags, "tavik.EditList.from_delta(data)"),
    "delta 10^6 empty coordinate edits -> EditList": (delta_empty_edits, "tavik.EditList.from_delta(data)"),
}

CHILD = r"""
import json, resource, sys, time
import tavik
with open(sys.argv[1], "rb") as f:
    data = f.read()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t0 = time.perf_counter()
try:
    result = CALL
    outcome = "ok: %s" % (len(result) if hasattr(result, "__len__") else type(result).__name__)
except Exception as e:
    outcome = "%s: %s" % (type(e).__name__, e)
seconds = time.perf_counter() - t0
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": seconds, "peak_kb": peak, "before_kb": before, "outcome": outcome}))
"""


def cached_input(cache, name):
    """The input file of a case, built by a child process: a child's peak
    memory starts from its parent's, so this process stays small."""
    path = os.path.join(cache, name.split(" -> ")[0].replace(" ", "_").replace("^", "") + ".bin")
    if not os.path.exists(path):
        subprocess.run([sys.executable, os.path.abspath(__file__), "--build", name, path], check=True)
    return path


def build_input(name, path):
    data = CASES[name][0]()
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--only", default="", help="run the cases whose name contains TEXT")
    ap.add_argument("--cache", default=os.path.join(tempfile.gettempdir(), "tavik_hostile_inputs"))
    ap.add_argument("--timeout", type=float, default=600.0, help="seconds per case")
    ap.add_argument("--build", nargs=2, metavar=("CASE", "PATH"), help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.build:
        build_input(*args.build)
        return
    os.makedirs(args.cache, exist_ok=True)

    where = subprocess.run([sys.executable, "-c", "import tavik; print(tavik.__file__)"], capture_output=True,
                           text=True).stdout.strip()
    print("tavik from %s" % where)
    print("%-44s %10s %9s %22s  %s" % ("case", "input", "seconds", "peak MiB (rise)", "outcome"))
    for name, (_, call) in CASES.items():
        if args.only not in name:
            continue
        path = cached_input(args.cache, name)
        size = os.path.getsize(path)
        try:
            proc = subprocess.run([sys.executable, "-c", CHILD.replace("CALL", call), path], capture_output=True,
                                  text=True, timeout=args.timeout)
        except subprocess.TimeoutExpired:
            print("%-44s %10d %9s %22s  %s" % (name, size, ">%g" % args.timeout, "-", "timed out"))
            continue
        if proc.returncode != 0 or not proc.stdout.strip():
            tail = (proc.stderr.strip().splitlines() or ["?"])[-1]
            print("%-44s %10d %9s %22s  died (%d): %s" % (name, size, "-", "-", proc.returncode, tail[:60]))
            continue
        r = json.loads(proc.stdout.strip().splitlines()[-1])
        mem = "%.0f (+%.0f)" % (r["peak_kb"] / 1024, (r["peak_kb"] - r["before_kb"]) / 1024)
        print("%-44s %10d %9.3f %22s  %s" % (name, size, r["seconds"], mem, r["outcome"][:90]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
