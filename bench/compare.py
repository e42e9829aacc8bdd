"""Side-by-side timings of tavik and the structure libraries people would use instead.

Run by hand (never in CI), from the repository root, with the module importable:

    PYTHONPATH=build python bench/compare.py [--only TEXT] [--cpu N] [--instructions] [--data DIR]

Installs nothing: a peer that is not importable (or a `mkdssp` that is not on PATH) reads
"missing" in its rows. The process pins itself to one CPU (0 unless --cpu; through `taskset`
when present) with one OpenMP/BLAS thread, so freesasa, mdtraj and tavik all run on one core.
Each time is the median of repeated runs; ratio = peer ms / tavik ms (above 1: tavik is faster).
The peak memory column is ru_maxrss of a child process that imports tavik, reads the input and
runs the tavik operation once (in brackets: the rise over the same child just before the
operation).

--instructions adds a table of instruction counts under valgrind's callgrind: for each side a
child reads the input, makes one warm-up call, then --calls more (default 5); the same child with
the warm-up alone is subtracted and the rest divided by the number of calls. PYTHONHASHSEED is 0
in both, so the count is deterministic. Each table gives the performance goals of its rows with
"met" or "short", and a summary of every goal closes the output.
"""
from __future__ import annotations

import argparse
import gc
import importlib.metadata
import io
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from typing import Callable

# The structure files beside the repository (../shared/data/structures), else the workplace copy.
DEFAULT_DATA = next((p for p in (os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data",
                                              "structures"), "/work/shared/data/structures") if os.path.isdir(p)),
                    "/work/shared/data/structures")
BONDI = {"H": 1.20, "C": 1.70, "N": 1.55, "O": 1.52, "S": 1.80, "P": 1.80, "SE": 1.90, "FE": 2.00, "ZN": 1.39,
         "MG": 1.73, "CA": 2.31, "NA": 2.27, "CL": 1.75, "K": 2.75, "MN": 2.00, "CO": 2.00, "NI": 1.63,
         "CU": 1.40, "BR": 1.85, "I": 1.98, "F": 1.47}
PROBE, POINTS = 1.4, 960
THREAD_VARS = ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "NUMEXPR_NUM_THREADS")


class Unavailable(Exception):
    """A side that cannot run here: its text goes into the table instead of a time."""


# ---------------------------------------------------------------- pinning ---

def pin_to_one_core(cpu: int) -> None:
    """Runs this script again on CPU `cpu` alone, with one thread for OpenMP and BLAS."""
    if os.environ.get("TAVIK_BENCH_PINNED") != "1":
        env = dict(os.environ, TAVIK_BENCH_PINNED="1", **{v: "1" for v in THREAD_VARS})
        argv = [sys.executable, os.path.abspath(__file__), *sys.argv[1:]]
        if shutil.which("taskset"):
            os.execve(shutil.which("taskset"), ["taskset", "-c", str(cpu), *argv], env)
        os.sched_setaffinity(0, {cpu})
        os.execve(sys.executable, argv, env)


# ------------------------------------------------------------------ inputs ---

class Inputs:
    """File contents and models, loaded once and shared by the cases."""

    def __init__(self, data: str):
        self.data = data
        self._cache: dict = {}

    def path(self, name: str) -> str:
        p = os.path.join(self.data, name)
        if not os.path.exists(p):
            raise Unavailable("no file")
        return p

    def _memo(self, key, make):
        if key not in self._cache:
            self._cache[key] = make()
        return self._cache[key]

    def text(self, name: str) -> str:
        return self._memo(("text", name), lambda: open(self.path(name), encoding="utf-8", errors="replace").read())

    def raw(self, name: str) -> bytes:
        return self._memo(("bytes", name), lambda: open(self.path(name), "rb").read())

    def assembly(self, name: str, level: str = "Heavy"):
        """The tavik model of a text file at a completion level (default Heavy)."""
        t, lv = tavik_module(), completion(level)
        read = t.Assembly.from_pdb if name.endswith(".pdb") else member(t.Assembly, "from_mmcif")
        return self._memo(("asm", name, level), lambda: read(self.text(name), lv))

    def atom_rows(self, name: str) -> int:
        """ATOM and HETATM records of a PDB file up to its first ENDMDL, or the atom-site rows of an
        mmCIF file whose rows start with their group word: the unit of the per-atom goals."""
        def count():
            n = 0
            for line in self.text(name).splitlines():
                if line.startswith(("ATOM", "HETATM")):
                    n += 1
                elif name.endswith(".pdb") and line.startswith("ENDMDL"):
                    break
            return n
        return self._memo(("rows", name), count)

    def gemmi_structure(self, name: str):
        gemmi = peer("gemmi")
        if name.endswith(".pdb"):
            return self._memo(("gemmi", name), lambda: gemmi.read_pdb_string(self.text(name)))
        return self._memo(("gemmi", name), lambda: gemmi_from_cif(gemmi, self.text(name)))


def tavik_module():
    try:
        import tavik
    except ImportError as e:
        raise Unavailable("tavik not importable") from e
    return tavik


def peer(module: str):
    try:
        return __import__(module, fromlist=["_"])
    except ImportError as e:
        raise Unavailable("missing") from e


def member(obj, name: str):
    if not hasattr(obj, name):
        raise Unavailable("n/a")
    return getattr(obj, name)


def gemmi_from_cif(gemmi, text: str):
    return gemmi.make_structure_from_block(gemmi.cif.read_string(text)[0])


# ------------------------------------------------------------------- cases ---

Factory = Callable[[Inputs], Callable[[], object]]


@dataclass
class Case:
    operation: str
    file: str
    tavik: Factory
    peers: list[tuple[str, Factory]] = field(default_factory=list)
    bytes_of: Callable[[Inputs], int] | None = None  # throughput figure for the note
    calls: int | None = None  # calls counted under callgrind when fewer than --calls will do

    @property
    def key(self) -> str:
        return f"{self.operation}|{self.file}"

    @property
    def sides(self) -> list[tuple[str, Factory]]:
        return [("tavik", self.tavik), *self.peers]


def completion(level: str):
    return getattr(member(tavik_module(), "Completion"), level)


def tavik_pdb(name: str, level: str) -> Factory:
    def make(inp: Inputs):
        t, text, lv = tavik_module(), inp.text(name), completion(level)
        return lambda: t.Assembly.from_pdb(text, lv)
    return make


def tavik_mmcif(name: str, level: str) -> Factory:
    def make(inp: Inputs):
        t, text, lv = tavik_module(), inp.text(name), completion(level)
        from_mmcif = member(t.Assembly, "from_mmcif")
        return lambda: from_mmcif(text, lv)
    return make


def tavik_bcif(name: str, level: str) -> Factory:
    def make(inp: Inputs):
        t, data, lv = tavik_module(), inp.raw(name), completion(level)
        from_bcif = member(t.Assembly, "from_bcif")
        return lambda: from_bcif(data, lv)
    return make


def gemmi_pdb(name: str) -> Factory:
    def make(inp: Inputs):
        gemmi, text = peer("gemmi"), inp.text(name)
        return lambda: gemmi.read_pdb_string(text)
    return make


def gemmi_cif(name: str) -> Factory:
    def make(inp: Inputs):
        gemmi, text = peer("gemmi"), inp.text(name)
        return lambda: gemmi_from_cif(gemmi, text)
    return make


def gemmi_bcif(name: str) -> Factory:
    def make(inp: Inputs):
        gemmi, path = peer("gemmi"), inp.path(name)
        try:
            gemmi.read_structure(path)
        except Exception as e:  # gemmi releases without BinaryCIF support say "Unknown format"
            raise Unavailable("unsupported") from e
        return lambda: gemmi.read_structure(path)
    return make


def biopython_pdb(name: str) -> Factory:
    def make(inp: Inputs):
        parser_mod, text = peer("Bio.PDB"), inp.text(name)
        run = lambda: parser_mod.PDBParser(QUIET=True).get_structure("x", io.StringIO(text))
        try:
            run()
        except Exception as e:  # hybrid-36 residue numbers, for one
            raise Unavailable("fails") from e
        return run
    return make


def biotite_pdb(name: str) -> Factory:
    def make(inp: Inputs):
        pdb, text = peer("biotite.structure.io.pdb"), inp.text(name)
        return lambda: pdb.PDBFile.read(io.StringIO(text)).get_structure(model=1)
    return make


def biotite_cif(name: str) -> Factory:
    def make(inp: Inputs):
        pdbx, text = peer("biotite.structure.io.pdbx"), inp.text(name)
        return lambda: pdbx.get_structure(pdbx.CIFFile.read(io.StringIO(text)), model=1)
    return make


def biotite_bcif(name: str) -> Factory:
    def make(inp: Inputs):
        pdbx, data = peer("biotite.structure.io.pdbx"), inp.raw(name)
        return lambda: pdbx.get_structure(pdbx.BinaryCIFFile.read(io.BytesIO(data)), model=1)
    return make


def tavik_write_pdb(name: str) -> Factory:
    def make(inp: Inputs):
        t, a = tavik_module(), inp.assembly(name)
        if hasattr(a, "to_pdb"):
            return a.to_pdb
        snapshot = a.to_assembly_bytes()  # no direct writer yet: snapshot decode + write
        return lambda: t.assembly_bytes_to_pdb(snapshot)
    return make


def gemmi_write_pdb(name: str) -> Factory:
    def make(inp: Inputs):
        st = inp.gemmi_structure(name)
        return st.make_pdb_string
    return make


def tavik_write_mmcif(name: str) -> Factory:
    def make(inp: Inputs):
        return member(inp.assembly(name), "to_mmcif")
    return make


def gemmi_write_mmcif(name: str) -> Factory:
    def make(inp: Inputs):
        st = inp.gemmi_structure(name)
        return lambda: st.make_mmcif_document().as_string()
    return make


def tavik_protein_atoms(inp: Inputs, name: str):
    """Positions and Bondi radii of the atoms tavik's sasa covers, read back from its mmCIF text."""
    def make():
        gemmi = peer("gemmi")
        a = inp.assembly(name)
        chains, names = set(), set()
        for e in a.entities():
            if e.kind == "Protein":
                chains.add(e.chain_id or "")
                names.update(r.name for r in e.residues())
        block = gemmi.cif.read_string(a.to_mmcif())[0]
        table = block.find("_atom_site.", ["group_PDB", "type_symbol", "label_comp_id", "label_asym_id",
                                           "Cartn_x", "Cartn_y", "Cartn_z"])
        coords, radii = [], []
        for row in table:
            if row[0] != "ATOM" or row[3] not in chains or row[2] not in names:
                continue
            coords.extend((float(row[4]), float(row[5]), float(row[6])))
            radii.append(BONDI.get(row[1].upper(), 1.70) + PROBE)
        return coords, radii
    return inp._memo(("protein_atoms", name), make)


def tavik_sasa(name: str) -> Factory:
    def make(inp: Inputs):
        sasa = member(inp.assembly(name), "sasa")
        return lambda: sasa(PROBE, POINTS)
    return make


def freesasa_sasa(name: str) -> Factory:
    def make(inp: Inputs):
        freesasa = peer("freesasa")
        coords, radii = tavik_protein_atoms(inp, name)
        radii = [r - PROBE for r in radii]  # freesasa adds the probe itself
        params = freesasa.Parameters({"algorithm": freesasa.ShrakeRupley, "n-points": POINTS,
                                      "probe-radius": PROBE, "n-threads": 1})
        return lambda: freesasa.calcCoord(coords, radii, params)
    return make


def biopython_sasa(name: str) -> Factory:
    def make(inp: Inputs):
        bio = peer("Bio.PDB")
        sr_mod = peer("Bio.PDB.SASA")
        structure = bio.PDBParser(QUIET=True).get_structure("x", io.StringIO(inp.text(name)))
        model = structure[0]
        for chain in model:  # protein heavy atoms, as tavik covers at level Heavy
            for res in list(chain):
                if res.id[0] != " ":
                    chain.detach_child(res.id)
                    continue
                for atom in list(res):
                    if atom.element == "H":
                        res.detach_child(atom.id)
        radii = {k.capitalize(): v for k, v in BONDI.items()}
        radii.update({k: v for k, v in BONDI.items()})
        sr = sr_mod.ShrakeRupley(probe_radius=PROBE, n_points=POINTS, radii_dict=radii)
        return lambda: sr.compute(model, level="A")
    return make


def tavik_ss(name: str) -> Factory:
    def make(inp: Inputs):
        return member(inp.assembly(name), "recompute_ss")
    return make


def tavik_load_ss(name: str) -> Factory:
    def make(inp: Inputs):
        t = tavik_module()
        member(t.Assembly, "recompute_ss")
        path = inp.path(name)
        if name.endswith(".pdb"):
            read = t.Assembly.from_pdb
        else:
            read = member(t.Assembly, "from_mmcif")

        def run():
            with open(path, encoding="utf-8") as f:
                a = read(f.read())
            a.recompute_ss()
            return a.secondary_structure()
        return run
    return make


def mdtraj_ss(name: str) -> Factory:
    def make(inp: Inputs):
        md = peer("mdtraj")
        traj = inp._memo(("mdtraj", name), lambda: md.load(inp.path(name)))
        return lambda: md.compute_dssp(traj, simplified=True)
    return make


def mdtraj_load_ss(name: str) -> Factory:
    def make(inp: Inputs):
        md, path = peer("mdtraj"), inp.path(name)
        return lambda: md.compute_dssp(md.load(path), simplified=True)
    return make


def biotite_ss(name: str) -> Factory:
    def make(inp: Inputs):
        struc = peer("biotite.structure")
        pdb = peer("biotite.structure.io.pdb")
        annotate = member(struc, "annotate_sse")
        atoms = pdb.PDBFile.read(io.StringIO(inp.text(name))).get_structure(model=1)
        return lambda: annotate(atoms)
    return make


def biotite_load_ss(name: str) -> Factory:
    def make(inp: Inputs):
        struc = peer("biotite.structure")
        pdb = peer("biotite.structure.io.pdb")
        annotate, path = member(struc, "annotate_sse"), inp.path(name)
        return lambda: annotate(pdb.PDBFile.read(path).get_structure(model=1))
    return make


def mkdssp_run(name: str) -> Factory:
    def make(inp: Inputs):
        exe = shutil.which("mkdssp")
        if not exe:
            raise Unavailable("missing")
        path = inp.path(name)
        out = os.path.join(tempfile.mkdtemp(prefix="tavik-bench-"), "out.dssp")
        return lambda: subprocess.run([exe, path, out], check=True, capture_output=True)
    return make


def tavik_encode(name: str) -> Factory:
    def make(inp: Inputs):
        return inp.assembly(name).to_assembly_bytes
    return make


def tavik_decode(name: str) -> Factory:
    def make(inp: Inputs):
        t, snapshot = tavik_module(), snapshot_of(inp, name)
        return lambda: t.Assembly.from_assembly_bytes(snapshot)
    return make


def snapshot_of(inp: Inputs, name: str) -> bytes:
    return inp._memo(("snapshot", name), lambda: inp.assembly(name).to_assembly_bytes())


def tavik_bond_query(name: str, level: str, method: str) -> Factory:
    def make(inp: Inputs):
        return member(inp.assembly(name, level), method)
    return make


def tuples_only(name: str, level: str, method: str) -> Factory:
    """The interpreter's own share of a bond list: the same 2-tuples built by list(zip()) from ints
    that already exist, a floor no module returning such a list goes below."""
    def make(inp: Inputs):
        pairs = member(inp.assembly(name, level), method)()
        xs, ys = [i for i, _ in pairs], [j for _, j in pairs]
        return lambda: list(zip(xs, ys))
    return make


PDB_FILES = ["1ubq.pdb", "1crn.pdb", "1igy.pdb", "1hv4.pdb", "1tw7_charmm2namd_doubled_h36.pdb"]
PDB_WRITE_FILES = ["1ubq.pdb", "1igy.pdb", "1hv4.pdb"]
SASA_FILES = ["1ubq.pdb", "1igy.pdb", "1hv4.pdb", "6zu5.cif"]
CIF_FILES = ["1igy.cif", "6zu5.cif"]
BCIF_FILES = ["1igy.bcif", "1crr.bcif"]
LARGEST = "6zu5.cif"


def all_cases() -> list[Case]:
    cases: list[Case] = []
    for f in PDB_FILES:
        cases.append(Case("PDB read Raw", f, tavik_pdb(f, "Raw"),
                          [("gemmi", gemmi_pdb(f)), ("biopython", biopython_pdb(f)), ("biotite", biotite_pdb(f))]))
    for f in PDB_FILES:
        cases.append(Case("PDB read Heavy", f, tavik_pdb(f, "Heavy"), [("gemmi", gemmi_pdb(f))]))
    for f in CIF_FILES:
        cases.append(Case("mmCIF read Raw", f, tavik_mmcif(f, "Raw"),
                          [("gemmi", gemmi_cif(f)), ("biotite", biotite_cif(f))]))
    for f in CIF_FILES:
        cases.append(Case("mmCIF read Heavy", f, tavik_mmcif(f, "Heavy"), [("gemmi", gemmi_cif(f))]))
    for f in BCIF_FILES:
        cases.append(Case("BinaryCIF read Raw", f, tavik_bcif(f, "Raw"),
                          [("biotite", biotite_bcif(f)), ("gemmi", gemmi_bcif(f))]))
    for f in BCIF_FILES:
        cases.append(Case("BinaryCIF read Heavy", f, tavik_bcif(f, "Heavy"), [("gemmi", gemmi_bcif(f))]))
    for f in PDB_WRITE_FILES:
        cases.append(Case("PDB write", f, tavik_write_pdb(f), [("gemmi", gemmi_write_pdb(f))]))
    for f in CIF_FILES:
        cases.append(Case("mmCIF write", f, tavik_write_mmcif(f), [("gemmi", gemmi_write_mmcif(f))]))
    for f in SASA_FILES:
        peers = [("freesasa", freesasa_sasa(f))]
        if f.endswith(".pdb"):
            peers.append(("biopython", biopython_sasa(f)))
        # Seconds a call even natively: one call under callgrind is plenty.
        cases.append(Case("SASA 960 pts", f, tavik_sasa(f), peers, calls=1 if f == LARGEST else None))
    for f in ["1igy.pdb", "1hv4.pdb"]:
        cases.append(Case("recompute_ss", f, tavik_ss(f), [("mdtraj", mdtraj_ss(f)), ("biotite", biotite_ss(f))]))
    for f in ["1igy.pdb", "1hv4.pdb"]:
        cases.append(Case("load + ss", f, tavik_load_ss(f),
                          [("mkdssp", mkdssp_run(f)), ("mdtraj", mdtraj_load_ss(f)), ("biotite", biotite_load_ss(f))]))
    cases.append(Case("load + ss", "1igy.cif", tavik_load_ss("1igy.cif"), [("mkdssp", mkdssp_run("1igy.cif"))]))
    cases.append(Case("snapshot encode", LARGEST, tavik_encode(LARGEST), [],
                      bytes_of=lambda inp: len(snapshot_of(inp, LARGEST))))
    cases.append(Case("snapshot decode", LARGEST, tavik_decode(LARGEST), [],
                      bytes_of=lambda inp: len(snapshot_of(inp, LARGEST))))
    for method in ("covalent_bonds", "disulfides"):
        for level in ("Raw", "Heavy"):
            floor = [("tuples only", tuples_only(LARGEST, level, method))] if method == "covalent_bonds" else []
            cases.append(Case(f"{method} {level}", LARGEST, tavik_bond_query(LARGEST, level, method), floor))
    return cases


# ------------------------------------------------------------------ goals ---

@dataclass(frozen=True)
class Goal:
    """A performance goal for the rows of one operation on some files. A ratio goal holds for
    the wall clock and for instruction counts alike; a time or throughput goal for the wall
    clock only; a per-row goal for instruction counts only."""
    operation: str
    files: tuple[str, ...]
    text: str
    peer: str = ""  # the side a ratio goal compares with
    min_ratio: float | None = None
    max_ms: float | None = None
    min_mb_s: float | None = None
    max_per_row: float | None = None  # instructions per atom (see Inputs.atom_rows)

    def applies(self, case: Case) -> bool:
        return case.operation == self.operation and case.file in self.files

    def about(self, measure: str) -> bool:
        if self.min_ratio is not None:
            return True
        return self.max_per_row is not None if measure == "instructions" else self.max_per_row is None

    def verdict(self, measure: str, figures: dict, extra: float | None) -> str | None:
        """'met' or 'short' for `figures` (side -> ms or instructions) of one measure, or None when
        the goal is not about that measure or a side did not run. `extra` is MB/s (wall) or
        instructions per row (instructions)."""
        mine = figures.get("tavik")
        if not isinstance(mine, (int, float)):
            return None
        if self.min_ratio is not None:
            theirs = figures.get(self.peer)
            if not isinstance(theirs, (int, float)):
                return None
            return "met" if theirs / mine >= self.min_ratio else "short"
        if measure == "wall" and self.max_ms is not None:
            return "met" if mine <= self.max_ms else "short"
        if measure == "wall" and self.min_mb_s is not None and extra is not None:
            return "met" if extra >= self.min_mb_s else "short"
        if measure == "instructions" and self.max_per_row is not None and extra is not None:
            return "met" if extra <= self.max_per_row else "short"
        return None


PLAIN_PDB = ("1ubq.pdb", "1crn.pdb", "1igy.pdb", "1hv4.pdb")
GOALS = [
    Goal("PDB read Raw", tuple(PDB_FILES), ">= 1.5x gemmi", "gemmi", min_ratio=1.5),
    Goal("PDB read Raw", PLAIN_PDB, "<= 1,200 instructions per atom", max_per_row=1200),
    Goal("PDB read Heavy", tuple(PDB_FILES), ">= 1.25x gemmi", "gemmi", min_ratio=1.25),
    Goal("mmCIF read Raw", tuple(CIF_FILES), ">= 4x gemmi", "gemmi", min_ratio=4.0),
    Goal("mmCIF read Raw", tuple(CIF_FILES), "<= 2,000 instructions per row", max_per_row=2000),
    Goal("snapshot decode", (LARGEST,), ">= 400 MB/s", min_mb_s=400),
    Goal("covalent_bonds Raw", (LARGEST,), "<= 20 ms", max_ms=20),
    Goal("covalent_bonds Heavy", (LARGEST,), "<= 20 ms", max_ms=20),
    Goal("disulfides Raw", (LARGEST,), "<= 10 ms", max_ms=10),
    Goal("disulfides Heavy", (LARGEST,), "<= 10 ms", max_ms=10),
    Goal("SASA 960 pts", tuple(SASA_FILES), ">= 3.5x freesasa", "freesasa", min_ratio=3.5),
    Goal("PDB write", tuple(PDB_WRITE_FILES), ">= 2x gemmi", "gemmi", min_ratio=2.0),
]
GOAL_PEERS = sorted({g.peer for g in GOALS if g.peer})


# ----------------------------------------------------------------- timing ---

def time_case(case: Case, inp: Inputs, repeats: int, budget_s: float) -> list[float | str]:
    """Median ms of the tavik side and of each peer (or the text saying why not).

    The sides take turns, one run each per round, so a change in the machine's
    load during the case falls on all of them alike."""
    sides = [case.tavik] + [factory for _, factory in case.peers]
    fns: list = []
    results: list[float | str] = []
    for factory in sides:
        try:
            fns.append(factory(inp))
            results.append("")
        except Unavailable as e:
            fns.append(None)
            results.append(str(e))
        except Exception as e:  # a peer that fails on this file: say so, keep going
            fns.append(None)
            results.append(f"error: {type(e).__name__}")
    times: list[list[float]] = [[] for _ in sides]
    spent = [0.0] * len(sides)

    def run(k: int) -> None:
        try:
            gc.collect()
            t0 = time.perf_counter()
            fns[k]()
            dt = time.perf_counter() - t0
        except Exception as e:
            fns[k], results[k] = None, f"error: {type(e).__name__}"
            return
        times[k].append(dt * 1e3)
        spent[k] += dt

    for k in range(len(sides)):  # warm-up: imports, caches, first-touch allocation
        if fns[k] is not None:
            run(k)
            # A run of seconds has nothing left to warm: it counts as the first of three.
            if times[k] and times[k][0] < 1e3:
                times[k].clear()
            spent[k] = 0.0

    def done(k: int) -> bool:
        n = len(times[k])
        return fns[k] is None or n >= repeats or (n >= 3 and spent[k] > budget_s)

    while not all(done(k) for k in range(len(sides))):
        for k in range(len(sides)):
            if not done(k):
                run(k)
    return [statistics.median(times[k]) if fns[k] is not None else results[k] for k in range(len(sides))]


def child_peak(case: Case, data: str) -> str:
    """ru_maxrss of a fresh process running the tavik side once, as 'peak MB (+rise)'."""
    cmd = [sys.executable, os.path.abspath(__file__), "--child", case.key, "--data", data]
    try:
        out = subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=600).stdout
        figures = json.loads(out.strip().splitlines()[-1])
    except (subprocess.SubprocessError, ValueError, IndexError):
        return "-"
    if "error" in figures:
        return "-"
    return f"{figures['peak_kb'] / 1024:.0f} (+{(figures['peak_kb'] - figures['before_kb']) / 1024:.0f})"


def run_child(key: str, data: str) -> None:
    case = next(c for c in all_cases() if c.key == key)
    inp = Inputs(data)
    try:
        fn = case.tavik(inp)
    except Exception as e:
        print(json.dumps({"error": str(e)}))
        return
    gc.collect()
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    fn()
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(json.dumps({"before_kb": before, "peak_kb": peak}))


# ------------------------------------------------------- instruction counts ---

def callgrind_child(key: str, side: int, calls: int, data: str) -> None:
    """Under callgrind: set the side up, one warm-up call, then `calls` more."""
    case = next(c for c in all_cases() if c.key == key)
    inp = Inputs(data)
    try:
        fn = case.sides[side][1](inp)
    except Unavailable as e:
        print(json.dumps({"unavailable": str(e)}))
        return
    except Exception as e:  # a peer that fails on this file
        print(json.dumps({"unavailable": f"error: {type(e).__name__}"}))
        return
    gc.collect()
    for _ in range(1 + calls):
        fn()
    print(json.dumps({"ok": True}))


def callgrind_total(key: str, side: int, calls: int, data: str, cpus: set[int]) -> int | str:
    """Instructions of one child run under callgrind, or the text saying why there is no count."""
    out_dir = tempfile.mkdtemp(prefix="tavik-callgrind-")
    out = os.path.join(out_dir, "callgrind.out")
    env = dict(os.environ, PYTHONHASHSEED="0", TAVIK_BENCH_PINNED="1", **{v: "1" for v in THREAD_VARS})
    cmd = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", sys.executable, os.path.abspath(__file__),
           "--callgrind-child", key, "--side", str(side), "--calls", str(calls), "--data", data]
    try:
        # The counts do not depend on the CPU, so the children may use every one this run was given.
        proc = subprocess.run(cmd, capture_output=True, text=True, env=env,
                              preexec_fn=lambda: os.sched_setaffinity(0, cpus))
        lines = proc.stdout.strip().splitlines()
        report = json.loads(lines[-1]) if lines else {}
        if "unavailable" in report:
            return report["unavailable"]
        if proc.returncode != 0 or not report.get("ok"):
            return "error: callgrind run failed"
        with open(out) as f:
            for line in f:
                if line.startswith(("totals:", "summary:")):
                    return int(line.split()[1])
        return "error: no totals"
    finally:
        shutil.rmtree(out_dir, ignore_errors=True)


def count_case(case: Case, data: str, calls: int, peers: set[str] | None, jobs: int,
               cpus: set[int]) -> dict[str, float | str]:
    """Instructions per call of each side: (warm-up + calls) - (warm-up alone), over calls."""
    from concurrent.futures import ThreadPoolExecutor
    n = case.calls or calls
    wanted = [k for k, (name, _) in enumerate(case.sides) if k == 0 or peers is None or name in peers]
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        runs = {(k, c): pool.submit(callgrind_total, case.key, k, c, data, cpus) for k in wanted for c in (0, n)}
        figures: dict[str, float | str] = {}
        for k, (name, _) in enumerate(case.sides):
            if k not in wanted:
                figures[name] = "not counted"
                continue
            base, full = runs[(k, 0)].result(), runs[(k, n)].result()
            if isinstance(base, str) or isinstance(full, str):
                figures[name] = base if isinstance(base, str) else full
            else:
                figures[name] = (full - base) / n
    return figures


# ------------------------------------------------------------------ table ---

def fmt_ms(v: float | str) -> str:
    return f"{v:.2f}" if isinstance(v, float) else v


def fmt_count(v: float | str) -> str:
    return f"{v / 1e6:.2f} M" if isinstance(v, (int, float)) else v


def print_table(header: tuple, rows: list[tuple]) -> None:
    widths = [max(len(str(r[i])) for r in [header, *rows]) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


def goal_texts(case: Case, measure: str, figures: dict, extra: float | None,
               verdicts: dict) -> dict[str, list[str]]:
    """Per side name, the goals of the case shown on that side's row ('' for the first row), with
    each verdict also kept in `verdicts` for the summary."""
    shown: dict[str, list[str]] = {}
    for g in GOALS:
        if not g.applies(case) or not g.about(measure):
            continue
        v = g.verdict(measure, figures, extra) or "not run"
        verdicts.setdefault((g.text, case.operation, case.file), {})[measure] = v
        shown.setdefault(g.peer, []).append(f"{g.text}: {v}")
    return shown


def case_rows(case: Case, figures: dict, fmt, shown: dict, first_extra: list) -> list[tuple]:
    """Table rows of one case: one per peer (or one alone), ratio = peer / tavik."""
    t = figures["tavik"]
    peers = [name for name, _ in case.peers] or ["-"]
    rows = []
    for i, name in enumerate(peers):
        p = figures.get(name, "-")
        ratio = f"{p / t:.2f}" if isinstance(p, (int, float)) and isinstance(t, (int, float)) else "-"
        goals = shown.get(name, []) + (shown.get("", []) if i == 0 else [])
        rows.append((case.operation if i == 0 else "", case.file if i == 0 else "", name, fmt(t) if i == 0 else "",
                     fmt(p), ratio, *(first_extra if i == 0 else [""] * len(first_extra)), "; ".join(goals)))
    return rows


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--data", default=os.path.normpath(DEFAULT_DATA), help="folder of the structure files")
    ap.add_argument("--repeats", type=int, default=7, help="runs per side (at least 3 are kept)")
    ap.add_argument("--budget", type=float, default=8.0, help="seconds per side before stopping at 3 runs")
    ap.add_argument("--only", default="", help="run only cases whose 'operation|file' contains this text")
    ap.add_argument("--cpu", type=int, default=0, help="the CPU the wall-clock runs are pinned to")
    ap.add_argument("--no-memory", action="store_true", help="skip the child processes for peak memory")
    ap.add_argument("--instructions", action="store_true", help="add the table of callgrind instruction counts")
    ap.add_argument("--no-wall", action="store_true", help="skip the wall-clock table (with --instructions)")
    ap.add_argument("--calls", type=int, default=5, help="calls counted after the warm-up under callgrind")
    ap.add_argument("--peers", default="",
                    help="comma-separated peers counted under callgrind (default: those the goals name, "
                         f"{', '.join(GOAL_PEERS)}; 'all' for every one)")
    ap.add_argument("--jobs", type=int, default=1, help="callgrind children run at once")
    ap.add_argument("--child", help=argparse.SUPPRESS)
    ap.add_argument("--callgrind-child", help=argparse.SUPPRESS)
    ap.add_argument("--side", type=int, default=0, help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.child:
        run_child(args.child, args.data)
        return 0
    if args.callgrind_child:
        callgrind_child(args.callgrind_child, args.side, args.calls, args.data)
        return 0
    if args.instructions and not shutil.which("valgrind"):
        print("--instructions needs valgrind on PATH", file=sys.stderr)
        return 2
    if os.environ.get("TAVIK_BENCH_PINNED") != "1":
        os.environ["TAVIK_BENCH_CPUS"] = ",".join(str(c) for c in sorted(os.sched_getaffinity(0)))
        pin_to_one_core(args.cpu)
    cpus = {int(c) for c in os.environ.get("TAVIK_BENCH_CPUS", "").split(",") if c} or os.sched_getaffinity(0)

    print(f"cpu affinity {sorted(os.sched_getaffinity(0))}, python {sys.version.split()[0]}, data {args.data}")
    versions = []
    for dist in ("gemmi", "biotite", "biopython", "freesasa", "mdtraj"):
        try:  # metadata only: importing here would raise the children's inherited peak
            versions.append(f"{dist} {importlib.metadata.version(dist)}")
        except importlib.metadata.PackageNotFoundError:
            versions.append(f"{dist} missing")
    print(", ".join(versions), "; mkdssp", "found" if shutil.which("mkdssp") else "missing", flush=True)

    cases = [c for c in all_cases() if not args.only or args.only in c.key]
    inp = Inputs(args.data)
    verdicts: dict = {}
    if not args.no_wall:
        # Children first: Linux keeps the peak RSS across exec, so a child forked
        # once this process holds the peers' models would report their memory.
        peaks = {c.key: "-" if args.no_memory else child_peak(c, args.data) for c in cases}
        rows = []
        for case in cases:
            t, *peer_times = time_case(case, inp, args.repeats, args.budget)
            figures = {"tavik": t, **{name: p for (name, _), p in zip(case.peers, peer_times)}}
            peak = peaks[case.key] if isinstance(t, float) else "-"
            rate = None
            if case.bytes_of and isinstance(t, float):
                rate = case.bytes_of(inp) / 1e6 / (t / 1e3)
            shown = goal_texts(case, "wall", figures, rate, verdicts)
            new = case_rows(case, figures, fmt_ms, shown, [peak, f"{rate:.0f} MB/s" if rate else ""])
            for r in new:
                print("  ".join(str(c) for c in r), file=sys.stderr, flush=True)
            rows.extend(new)
        print("\nWall clock (median ms; ratio = peer / tavik)")
        print_table(("operation", "file", "peer", "tavik ms", "peer ms", "ratio", "tavik peak MB", "note", "goals"),
                    rows)

    if args.instructions:
        peers = None if args.peers == "all" else set((args.peers or ",".join(GOAL_PEERS)).split(","))
        rows = []
        for case in cases:
            figures = count_case(case, args.data, args.calls, peers, args.jobs, cpus)
            t = figures["tavik"]
            per_row = None
            if isinstance(t, float) and any(g.max_per_row for g in GOALS if g.applies(case)):
                per_row = t / max(1, inp.atom_rows(case.file))
            shown = goal_texts(case, "instructions", figures, per_row, verdicts)
            new = case_rows(case, figures, fmt_count, shown, [f"{per_row:,.0f}" if per_row else ""])
            for r in new:
                print("  ".join(str(c) for c in r), file=sys.stderr, flush=True)
            rows.extend(new)
        print(f"\nInstructions per call (callgrind, {args.calls} calls after one warm-up; ratio = peer / tavik)")
        print_table(("operation", "file", "peer", "tavik", "peer", "ratio", "tavik per atom", "goals"), rows)

    if verdicts:
        print("\nGoals")
        print_table(("goal", "operation", "file", "wall", "instructions"),
                    [(g, op, f, v.get("wall", "-"), v.get("instructions", "-"))
                     for (g, op, f), v in verdicts.items()])
    return 0


if __name__ == "__main__":
    sys.exit(main())
