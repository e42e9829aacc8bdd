"""Analyses on densely packed or far-spread coordinates, and how fast long calls answer Ctrl-C.
Each case runs in its own child process: the child builds its input, then times the call and
reports the seconds, its peak resident memory (ru_maxrss) with the rise during the call in
brackets, and the outcome (a short result or the start of the error text). The Ctrl-C cases
send SIGINT 0.5 s into the call and report the seconds from the signal to KeyboardInterrupt.
Asserts nothing and never runs in CI; run it with the interpreter whose tavik build you want
to measure, from the repository root:

    /path/to/venv/bin/python bench/hostile_analyses.py [--only TEXT] [--timeout S]
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import time

DATA = next((p for p in (os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data",
                                      "structures"), "/work/shared/data/structures") if os.path.isdir(p)),
            "/work/shared/data/structures")
TEST_DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data")

# ------------------------------------------------------------------ inputs (built in the child)

ROW = [("x", ">f4"), ("y", ">f4"), ("z", ">f4"), ("res", "S3"), ("num", ">i4"), ("name", "S4"), ("el", "S2"),
       ("b", ">f4"), ("occ", ">f4")]


def snapshot(entities):
    """ASSEMBLY bytes of (molecule type, entity id, chain, rows) entities, no variant tags."""
    import struct
    out = bytearray(b"ASSEMBLY\x02") + struct.pack(">I", len(entities))
    for mol_type, entity_id, chain, rows in entities:
        out += struct.pack(">BIIH", mol_type, len(rows), entity_id, len(chain)) + chain.encode()
    for *_, rows in entities:
        out += rows.tobytes()
    return bytes(out + b"\x00\x00\x00\x00" * len(entities))


def residue_rows(count, atoms, offsets):
    """`count` residues of `atoms` (name, element, x, y, z), residue k moved by offsets[k]."""
    import numpy as np
    rows = np.zeros(count * len(atoms), ROW)
    local = np.array([a[2:] for a in atoms], float)
    xyz = (offsets[:, None, :] + local[None, :, :]).reshape(-1, 3)
    rows["x"], rows["y"], rows["z"] = xyz[:, 0], xyz[:, 1], xyz[:, 2]
    rows["res"] = b"ALA" if len(atoms) < 6 else b"CYS"
    rows["num"] = np.repeat(np.arange(1, count + 1), len(atoms))
    rows["name"] = np.tile([a[0].ljust(4).encode() for a in atoms], count)
    rows["el"] = np.tile([a[1].ljust(2).encode() for a in atoms], count)
    rows["occ"] = 1.0
    return rows


# A backbone whose O accepts the N-H of its own spot: piled up, every pair of residues bonds.
BACKBONE = [("N", "N", 0.0, 0.0, 0.0), ("CA", "C", 1.46, 0.0, 0.0), ("C", "C", 2.0, 1.42, 0.0),
            ("O", "O", -2.763, -0.881, 0.0), ("CB", "C", 2.0, -0.8, 1.2)]
CYSTEINE = BACKBONE + [("SG", "S", 3.0, -1.5, 2.0)]


def protein(rows):
    import tavik
    return tavik.Assembly.from_assembly_bytes(snapshot([(0, 0, "A", rows)]))


def ala_cube(count):
    """ALA residues with every atom at a random place in an 8 Angstrom cube."""
    import numpy as np
    rows = residue_rows(count, BACKBONE, np.zeros((count, 3)))
    xyz = np.random.default_rng(1).uniform(0, 8, (len(rows), 3))
    rows["x"], rows["y"], rows["z"] = xyz[:, 0], xyz[:, 1], xyz[:, 2]
    return protein(rows)


def cloud_with_outliers(count):
    """`count` carbons at protein density in a cube, and two atoms a million Angstrom away."""
    import numpy as np
    side = (count / 0.05) ** (1 / 3)
    rows = residue_rows(count, [("CA", "C", 0.0, 0.0, 0.0)], np.random.default_rng(2).uniform(0, side, (count, 3)))
    rows[-2]["x"], rows[-1]["y"] = 1e6, -1e6
    return protein(rows)


def chain(count, step):
    """`count` residues, residue k moved by k * step (a tuple)."""
    import numpy as np
    return protein(residue_rows(count, BACKBONE, np.arange(count)[:, None] * np.array(step, float)))


def cysteines_on_a_lattice(count, spacing):
    import numpy as np
    side = int(round(count ** (1 / 3))) + 1
    k = np.arange(count)
    offsets = np.stack([k % side, k // side % side, k // side // side], 1) * spacing
    return protein(residue_rows(count, CYSTEINE, offsets.astype(float)))


def waters_bcif(count):
    """A BinaryCIF document of `count` waters, coordinates and numbers stored row by row."""
    import msgpack
    import numpy as np

    def col(name, data, encoding):
        return {"name": name, "data": {"data": data, "encoding": encoding}, "mask": None}

    def text(name, value):
        runs = [{"kind": "RunLength", "srcType": 3, "srcSize": count}, {"kind": "ByteArray", "type": 3}]
        return col(name, np.array([0, count], "<i4").tobytes(),
                   [{"kind": "StringArray", "dataEncoding": runs, "stringData": value,
                     "offsetEncoding": [{"kind": "ByteArray", "type": 3}],
                     "offsets": np.array([0, len(value)], "<i4").tobytes()}])

    def fixed(name, values):
        return col(name, np.round(values * 1000).astype("<i4").tobytes(),
                   [{"kind": "FixedPoint", "factor": 1000, "srcType": 33}, {"kind": "ByteArray", "type": 3}])

    k = np.arange(count)
    columns = [text("group_PDB", "HETATM"), text("label_atom_id", "O"), text("label_comp_id", "HOH"),
               text("label_asym_id", "W"), text("type_symbol", "O"),
               col("label_seq_id", (k + 1).astype("<i4").tobytes(), [{"kind": "ByteArray", "type": 3}]),
               fixed("Cartn_x", (k % 1000) * 3.1), fixed("Cartn_y", (k // 1000 % 1000) * 3.1),
               fixed("Cartn_z", (k // 1000000) * 3.1)]
    block = {"header": "W", "categories": [{"name": "_atom_site", "rowCount": count, "columns": columns}]}
    return msgpack.packb({"version": "0.3.0", "encoder": "bench", "dataBlocks": [block]}, use_bin_type=True)


def waters_pdb(count):
    lines = []
    for i in range(count):
        chain = chr(65 + i // 9999 % 26)
        lines.append("HETATM%5d  O   HOH %s%4d    %8.3f%8.3f%8.3f  1.00  0.00           O"
                     % (i % 99999 + 1, chain, i % 9999 + 1, i % 100 * 3.1, i // 100 % 100 * 3.1, i // 10000 * 3.1))
    return "\n".join(lines) + "\nEND\n"


def mutations_delta():
    """One protein of 80,000 residues and a delta of 2,000 residue mutations (each splices it all)."""
    import numpy as np
    import tavik
    a = chain(80000, (3.8, 0.0, 0.0))
    edits = tavik.EditList()
    atoms = [tavik.AtomRow(float(x), float(y), float(z), (" " + n).ljust(4).encode(), e) for n, e, x, y, z in BACKBONE]
    for i in range(2000):
        edits.push_mutate_residue(0, 2 * i, b"SER", atoms, [])
    return a, edits.to_delta()


def read_text(name):
    with open(os.path.join(DATA, name)) as f:
        return f.read()


def crambin():
    import tavik
    with open(os.path.join(TEST_DATA, "1crn.pdb")) as f:
        return tavik.Assembly.from_pdb(f.read())


# ------------------------------------------------------------------ cases: (setup, call) run in the child

CASES = {
    # Surface area on ALA packed into an 8 A cube (the first second is near 800 residues).
    "sasa cube 100 res": ("a = ala_cube(100)", "a.sasa()"),
    "sasa cube 3000 res": ("a = ala_cube(3000)", "a.sasa()"),
    "sasa cube 8000 res": ("a = ala_cube(8000)", "a.sasa()"),
    "sasa cube 10000 res, 100 points": ("a = ala_cube(10000)", "a.sasa(n_points=100)"),
    # A cloud of real density beside two far atoms (the grid's cells once grew to hold all).
    "sasa 80k-atom cloud + 2 far atoms, 100 points": ("a = cloud_with_outliers(80000)", "a.sasa(n_points=100)"),
    # Secondary structure: a straight chain (every pair once tested), piles and stacks.
    "recompute_ss chain 20000 res": ("a = chain(20000, (3.8, 0, 0))", "a.recompute_ss()"),
    "recompute_ss chain 200000 res": ("a = chain(200000, (3.8, 0, 0))", "a.recompute_ss()"),
    "recompute_ss stack 20000 res, 0.002 A": ("a = chain(20000, (0, 0, 0.002))", "a.recompute_ss()"),
    "recompute_ss one spot 1000 res": ("a = chain(1000, (0, 0, 0))", "a.recompute_ss()"),
    "recompute_ss one spot 10000 res": ("a = chain(10000, (0, 0, 0))", "a.recompute_ss()"),
    # Disulfides: cysteines 6 A apart (no pair in range), and SG atoms on one spot.
    "disulfides 10000 spread cys": ("a = cysteines_on_a_lattice(10000, 6.0)", "a.disulfides()"),
    "disulfides 100000 spread cys": ("a = cysteines_on_a_lattice(100000, 6.0)", "a.disulfides()"),
    "disulfides 20000 cys on one spot": ("a = cysteines_on_a_lattice(20000, 0.0)", "a.disulfides()"),
    # Readers on real files (the median of repeated reads).
    "read 1hv4.pdb (median of 40)": ("text = read_text('1hv4.pdb')", "repeat(40, lambda: tavik.Assembly.from_pdb(text))"),
    "read 6zu5.cif (median of 9)": ("text = read_text('6zu5.cif')", "repeat(9, lambda: tavik.Assembly.from_mmcif(text))"),
}

INTERRUPTED = {
    "ctrl-c sasa crambin 10^7 points": ("a = crambin()", "a.sasa(n_points=10**7)"),
    "ctrl-c from_bcif 2M waters": ("data = waters_bcif(2000000)", "tavik.Assembly.from_bcif(data)"),
    "ctrl-c from_pdb 2M waters": ("text = waters_pdb(2000000)", "tavik.Assembly.from_pdb(text)"),
    "ctrl-c apply_delta 2000 mutations": ("a, delta = mutations_delta()", "a.apply_delta(delta)"),
    "ctrl-c gaussian_field 600^3 grid": (
        "import numpy as np; xyz = np.random.default_rng(3).uniform(0, 60, (20000, 3)); r = np.full(20000, 3.0)",
        "tavik.gaussian_field(xyz, r, (600, 600, 600), (0.0, 0.0, 0.0), (0.1, 0.1, 0.1))"),
    "ctrl-c rmsd of two 4M-point lists": (
        "p = [(float(i), 0.0, 1.0) for i in range(4000000)]", "tavik.rmsd(p, p)"),
}


def repeat(n, call):
    times = []
    for _ in range(n):
        t = time.perf_counter()
        call()
        times.append(time.perf_counter() - t)
    return sorted(times)[n // 2]


def outcome(value):
    if isinstance(value, float):
        return f"{value:.6g}"
    if isinstance(value, (list, tuple)):
        return f"{len(value)} items"
    if hasattr(value, "shape"):
        return f"array {tuple(value.shape)}"
    return "ok" if value is None else type(value).__name__


def child(name):
    import resource
    import tavik  # noqa: F401  (the setups and calls name it)
    setup, call = CASES.get(name) or INTERRUPTED[name]
    scope = dict(globals(), tavik=tavik)
    exec(setup, scope)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    report = {}
    if name in INTERRUPTED:
        print("ready", flush=True)
    # A code object, not text: eval of text marks a KeyboardInterrupt as unhandled, and the
    # interpreter would then end the child with SIGINT although it was caught here.
    code = compile(call, "<case>", "eval")
    t = time.perf_counter()
    try:
        value = eval(code, scope)
        report["outcome"] = outcome(value)
        report["seconds"] = value if call.startswith("repeat(") else time.perf_counter() - t
    except KeyboardInterrupt:
        report["outcome"] = "KeyboardInterrupt"
        report["seconds"] = time.perf_counter() - t
        report["interrupted_at"] = time.monotonic()
    except ValueError as e:
        report["outcome"] = "ValueError: " + str(e)[:48]
        report["seconds"] = time.perf_counter() - t
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    report["peak_mb"] = peak / 1024
    report["rise_mb"] = (peak - before) / 1024
    print(json.dumps(report), flush=True)


def run(name, timeout):
    proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--child", name], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    sent = None
    try:
        if name in INTERRUPTED:
            line = proc.stdout.readline()
            if line != "ready\n":
                return {"outcome": "failed: " + proc.stderr.read().strip()[-60:]}
            time.sleep(0.5)
            proc.send_signal(signal.SIGINT)
            sent = time.monotonic()
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return {"outcome": f"timeout after {timeout:.0f} s"}
    if proc.returncode != 0 or not out.strip():
        return {"outcome": "failed: " + err.strip()[-60:]}
    report = json.loads(out.strip().splitlines()[-1])
    if sent is not None and "interrupted_at" in report:
        report["latency"] = report["interrupted_at"] - sent
    return report


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--only", default="", help="run the cases whose name contains this text")
    parser.add_argument("--timeout", type=float, default=120.0, help="seconds per case (default 120)")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        return child(args.child)
    print(f"{'case':48s} {'seconds':>9s} {'peak MB':>9s} {'(rise)':>8s}  outcome")
    for name in list(CASES) + list(INTERRUPTED):
        if args.only not in name:
            continue
        r = run(name, args.timeout)
        seconds = f"{r['seconds']:.3f}" if "seconds" in r else "-"
        memory = f"{r['peak_mb']:9.0f} {'(' + format(r['rise_mb'], '.0f') + ')':>8s}" if "peak_mb" in r else f"{'-':>9s} {'':>8s}"
        text = r["outcome"]
        if "latency" in r:
            text += f" {r['latency']:.3f} s after SIGINT"
        elif name in INTERRUPTED and r["outcome"] != "KeyboardInterrupt":
            text += " (SIGINT not answered during the call)"
        print(f"{name:48s} {seconds:>9s} {memory}  {text}", flush=True)


if __name__ == "__main__":
    main()
