"""Long calls answer Ctrl-C: a child process starts a call that would run for a long time, the
test sends it SIGINT 0.5 s later, and the call ends with KeyboardInterrupt within 2 s, leaving
its objects as they were and the module usable."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

DATA = os.path.join(os.path.dirname(__file__), "..", "data")

pytestmark = pytest.mark.skipif(sys.platform == "win32", reason="SIGINT to a child needs POSIX signals")

CHILD = """
import hashlib, struct, sys, time
import numpy as np
import tavik
from tavik import Assembly, AtomRow, Completion, EditList

{setup}
print("ready", flush=True)
try:
    {call}
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", flush=True)
    {after}
"""


def interrupt(setup, call, after="pass"):
    """The child's lines after SIGINT, and the seconds from the signal to the first of them."""
    source = CHILD.format(setup=textwrap.dedent(setup).strip(), call=call, after=after)
    child = subprocess.Popen([sys.executable, "-c", source], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, cwd=DATA)
    try:
        assert child.stdout.readline() == "ready\n", child.stderr.read()
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        sent = time.monotonic()
        first = child.stdout.readline()
        elapsed = time.monotonic() - sent
        rest, err = child.communicate(timeout=60)
    finally:
        child.kill()
        child.wait()
    assert child.returncode == 0, err
    return [first.strip()] + rest.split(), elapsed


def test_sigint_stops_a_long_sasa_call():
    lines, elapsed = interrupt(
        'a = Assembly.from_pdb(open("1crn.pdb").read())',
        "a.sasa(n_points=10**7)",
        # Still usable, and the same answer as before.
        'print(a.sasa() == Assembly.from_pdb(open("1crn.pdb").read()).sasa())')
    assert lines == ["interrupted", "True"]
    assert elapsed < 2.0


def test_sigint_stops_a_long_apply_delta_and_leaves_the_assembly():
    # One protein of 80,000 residues and 2,000 residue mutations: each splices the
    # whole entity, seconds in all.
    setup = """
    rows = np.zeros(400000, np.dtype([("x", ">f4"), ("y", ">f4"), ("z", ">f4"), ("res", "S3"), ("num", ">i4"),
                                      ("name", "S4"), ("el", "S2"), ("b", ">f4"), ("occ", ">f4")]))
    k = np.arange(400000)
    rows["x"], rows["y"], rows["z"] = (k // 5) * 3.8, (k % 5) * 1.2, 0.0
    rows["res"], rows["num"], rows["occ"] = b"ALA", k // 5 + 1, 1.0
    rows["name"] = np.tile([b"N   ", b"CA  ", b"C   ", b"O   ", b"CB  "], 80000)
    rows["el"] = np.tile([b"N ", b"C ", b"C ", b"O ", b"C "], 80000)
    snapshot = (b"ASSEMBLY\\x02" + struct.pack(">I", 1) + struct.pack(">BIIH", 0, 400000, 0, 1) + b"A"
                + rows.tobytes() + b"\\x00" * 4)
    a = Assembly.from_assembly_bytes(snapshot)
    before = hashlib.sha256(a.to_assembly_bytes()).hexdigest()
    edits = EditList()
    atoms = [AtomRow(0.0, 0.0, 0.0, b" N  ", "N"), AtomRow(1.0, 0.0, 0.0, b" CA ", "C"), AtomRow(2.0, 0.0, 0.0, b" C  ", "C"),
             AtomRow(3.0, 0.0, 0.0, b" O  ", "O"), AtomRow(1.0, 1.0, 0.0, b" CB ", "C")]
    for i in range(2000):
        edits.push_mutate_residue(0, 2 * i, b"GLY" if i % 2 else b"SER", atoms, [])
    delta = edits.to_delta()
    """
    after = "print(a.generation, hashlib.sha256(a.to_assembly_bytes()).hexdigest() == before)"
    lines, elapsed = interrupt(setup, "a.apply_delta(delta)", after)
    assert lines == ["interrupted", "0", "True"]
    assert elapsed < 2.0
