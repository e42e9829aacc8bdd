"""Analyses from Python: rmsd and gaussian_field (errors, exact geometry), and the
Assembly methods recompute_ss, secondary_structure, sasa and disulfides on real
structures and small synthetic ones."""

import math

import numpy as np
import pytest

import snapshot_bytes as snap
import tavik
from structures import pdb_text
from tavik import Assembly, Completion


def read(name, level=Completion.Heavy):
    return Assembly.from_pdb(pdb_text(name), level)


def rotation(axis, angle):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + math.sin(angle) * k + (1 - math.cos(angle)) * k @ k


def kabsch_rmsd(a, b):
    """Float64 oracle: RMSD of a superposed onto b."""
    a = a - a.mean(0)
    b = b - b.mean(0)
    u, s, vt = np.linalg.svd(a.T @ b)
    d = np.sign(np.linalg.det(u @ vt))
    e = (a * a).sum() + (b * b).sum() - 2 * (s[0] + s[1] + d * s[2])
    return math.sqrt(max(e, 0.0) / len(a))


# ---- rmsd ---------------------------------------------------------------------------

def test_rmsd_of_rotated_and_shifted_copy_is_zero():
    rng = np.random.default_rng(7)
    a = rng.uniform(-10, 10, (50, 3))
    b = a @ rotation((1, 2, 3), 1.1).T + (4.0, -2.0, 7.5)
    assert tavik.rmsd(a, b) == pytest.approx(0.0, abs=1e-4)
    assert tavik.rmsd(b, a) == pytest.approx(0.0, abs=1e-4)


def test_rmsd_of_a_rigid_copy_of_a_planar_set_is_zero():
    rng = np.random.default_rng(5)
    a = np.zeros((12, 3))
    a[:, :2] = rng.uniform(-8, 8, (12, 2))  # the plane z = 0
    for _ in range(50):
        b = a @ rotation(rng.normal(size=3), rng.uniform(-3, 3)).T + rng.uniform(-20, 20, 3)
        assert tavik.rmsd(a, b) == pytest.approx(0.0, abs=1e-4)
        assert tavik.rmsd(b, a) == pytest.approx(0.0, abs=1e-4)


def test_rmsd_matches_a_float64_kabsch():
    rng = np.random.default_rng(3)
    a = rng.uniform(-5, 5, (40, 3)).astype(np.float32)
    b = (a @ rotation((0, 1, 1), 0.4).T + rng.normal(0, 0.5, (40, 3))).astype(np.float32)
    assert tavik.rmsd(a, b) == pytest.approx(kabsch_rmsd(a.astype(float), b.astype(float)), rel=1e-4)


def test_rmsd_reads_lists_tuples_and_arrays_of_any_numeric_type():
    pts = [(0, 0, 0), (1, 0, 0), (0, 2, 0), (0, 0, 3)]
    moved = [(x + 1, y, z) for x, y, z in pts]
    expected = tavik.rmsd(pts, moved)
    assert expected == pytest.approx(0.0, abs=1e-5)
    assert tavik.rmsd(tuple(list(p) for p in pts), np.array(moved, dtype=np.int64)) == expected
    assert tavik.rmsd(np.array(pts, dtype=np.float32), np.array(moved, dtype=np.float64)) == expected
    assert tavik.rmsd(a=pts, b=moved) == expected


def test_rmsd_reads_float64_at_32_bit_precision():
    rng = np.random.default_rng(11)
    a, b = rng.uniform(-3, 3, (2, 20, 3))
    assert tavik.rmsd(a, b) == tavik.rmsd(a.astype(np.float32), b.astype(np.float32))


@pytest.mark.parametrize("a, b, message", [
    ([(0, 0, 0)] * 2, [(1, 1, 1)] * 2, "rmsd: need at least 3 points to superpose"),
    ([], [], "rmsd: need at least 3 points to superpose"),
    ([(0, 0, 0)] * 3, [(1, 1, 1)] * 4, "rmsd: length mismatch (a=3, b=4)"),
    ([(0, 0, 0)] * 5, [(1, 1, 1)] * 2, "rmsd: length mismatch (a=5, b=2)"),
])
def test_rmsd_refusals(a, b, message):
    with pytest.raises(ValueError) as info:
        tavik.rmsd(a, b)
    assert str(info.value) == message


def test_rmsd_passes_reading_errors_through_unchanged():
    with pytest.raises(TypeError) as info:
        tavik.rmsd([(0, 0, "x")] * 3, [(0, 0, 0)] * 3)
    assert "must be real number" in str(info.value)
    assert not getattr(info.value, "__notes__", None)
    with pytest.raises(IndexError):
        tavik.rmsd([(0, 0)] * 3, [(0, 0, 0)] * 3)
    with pytest.raises(TypeError):
        tavik.rmsd(5, [(0, 0, 0)] * 3)
    with pytest.raises(TypeError) as info:
        tavik.rmsd([(0, 0, 0)] * 3)
    assert str(info.value) == "rmsd() missing 1 required positional argument: 'b'"


# ---- gaussian_field -----------------------------------------------------------------

def field(positions=((0.0, 0.0, 0.0),), radii=(1.0,), dims=(9, 9, 9), origin=(-4.0, -4.0, -4.0),
          spacing=(1.0, 1.0, 1.0), **kw):
    return tavik.gaussian_field(positions, radii, dims, origin, spacing, **kw)


def test_single_gaussian_peak_values_and_symmetry():
    g = field(spacing=(0.5, 0.5, 0.5), origin=(-2.0, -2.0, -2.0))
    assert g.shape == (9, 9, 9) and g.dtype == np.float32 and g.flags.c_contiguous
    assert g[4, 4, 4] == 1.0  # exp(0) times the radius
    sigma = np.float32(0.7)
    inv = np.float32(1.0) / (sigma * (np.float32(2.0) * sigma))
    for d2, voxel in ((0.25, (4, 4, 5)), (0.5, (4, 5, 5)), (1.0, (6, 4, 4)), (1.5, (5, 5, 6))):
        assert g[voxel] == pytest.approx(np.exp(np.float32(-d2) * inv), rel=1e-6)
    # Symmetric under every axis flip and axis permutation.
    for axes in ((0,), (1,), (2,), (0, 1, 2)):
        assert np.array_equal(g, np.flip(g, axes))
    assert np.array_equal(g, g.transpose(1, 0, 2)) and np.array_equal(g, g.transpose(2, 1, 0))
    # Cut at 3 sigma = 2.1 A: a voxel at 2.0 A gets density, one at 2.83 A none.
    assert g[8, 4, 4] > 0.0 and g[8, 8, 4] == 0.0


def test_layout_is_x_slowest_z_fastest():
    g = field(positions=((1.0, 0.0, 0.0),), dims=(4, 3, 2), origin=(0.0, 0.0, 0.0))
    assert g.shape == (4, 3, 2)
    assert np.unravel_index(np.argmax(g), g.shape) == (1, 0, 0)


def test_amplitude_none_and_omitted_agree_and_amplitude_scales():
    base = field(radii=(1.5,))
    assert np.array_equal(base, field(radii=(1.5,), amplitude=None))
    assert base[4, 4, 4] == np.float32(1.5)
    neg = field(radii=(1.5,), amplitude=-1.0)
    assert neg[4, 4, 4] == -1.0 and np.all(neg <= 0)


def test_quadratic_tail_between_two_and_three_sigma():
    # sigma 1.0: voxels along x at distance 0..4.
    kw = dict(radii=(1.0,), sigma_scale=1.0, dims=(5, 1, 1), origin=(0.0, 0.0, 0.0))
    plain = field(**kw)
    tail = field(quadratic_tail=True, **kw)
    assert np.array_equal(plain[:3], tail[:3])  # up to and at 2 sigma the Gaussian
    assert plain[2, 0, 0] == pytest.approx(math.exp(-2), rel=1e-6)
    # At exactly 3 sigma the Gaussian still counts (a step of e^-4.5 to the cut), the tail is 0.
    assert plain[3, 0, 0] == pytest.approx(math.exp(-4.5), rel=1e-6) and tail[3, 0, 0] == 0.0
    assert plain[4, 0, 0] == tail[4, 0, 0] == 0.0
    kw["spacing"] = (0.625, 1.0, 1.0)  # 2.5 sigma at index 4
    assert field(**kw)[4, 0, 0] == pytest.approx(math.exp(-3.125), rel=1e-6)
    assert field(quadratic_tail=True, **kw)[4, 0, 0] == pytest.approx(0.5 * 0.5 * math.exp(-2), rel=1e-6)


def test_two_atoms_at_one_place_add_up():
    assert np.array_equal(field(positions=[(0, 0, 0)] * 2, radii=[1.0, 1.0]), 2 * field())


def test_positions_and_radii_accept_arrays():
    g = field(positions=np.zeros((1, 3), np.float64), radii=np.array([1.0], np.float32))
    assert np.array_equal(g, field())


@pytest.mark.parametrize("kw, message", [
    (dict(radii=(1.0, 1.0), sigma_scale=0.0), "positions and radii must have equal lengths"),
    (dict(radii=(0.0,), sigma_scale=0.0), "width must be finite and positive; amplitude must be finite"),
    (dict(amplitude=float("nan")), "width must be finite and positive; amplitude must be finite"),
    (dict(sigma_scale=float("inf"), dims=(0, 1, 1)), "width must be finite and positive; amplitude must be finite"),
    (dict(dims=(0, 1, 1)), "grid dimensions must be in 1..=2^24; origin and positive spacing must be finite"),
    (dict(dims=(1, 2**24 + 1, 1)), "grid dimensions must be in 1..=2^24; origin and positive spacing must be finite"),
    (dict(spacing=(1.0, 0.0, 1.0)), "grid dimensions must be in 1..=2^24; origin and positive spacing must be finite"),
    (dict(origin=(float("inf"), 0.0, 0.0)), "grid dimensions must be in 1..=2^24; origin and positive spacing must be finite"),
    (dict(origin=(3e38, 0, 0), spacing=(3e38, 1, 1), dims=(3, 1, 1)), "grid endpoint must be finite"),
    (dict(dims=(2**24, 2**24, 2**24), radii=(0.0,)), "grid voxel count overflows"),
    (dict(radii=(0.0,)), "positions must be finite and radii must produce a finite positive width and kernel"),
    (dict(positions=((0.0, float("nan"), 0.0),)), "positions must be finite and radii must produce a finite positive width and kernel"),
    (dict(dims=(2**24, 2**24, 2**14)), "cannot allocate Gaussian grid: 4611686018427387904 voxels exceed the addressable size"),
    (dict(dims=(2**24, 2**24, 16)), "cannot allocate Gaussian grid: out of memory"),
])
def test_gaussian_field_validation_texts_in_order(kw, message):
    with pytest.raises(ValueError) as info:
        field(**kw)
    assert str(info.value) == message


def test_gaussian_field_argument_conversion():
    with pytest.raises(ValueError) as info:
        field(dims=(2, 2))
    assert str(info.value) == "expected a sequence of length 3 (got 2)"
    assert info.value.__notes__ == ["while processing 'dims'"]
    with pytest.raises(OverflowError):
        field(dims=(-1, 2, 2))
    with pytest.raises(TypeError) as info:
        field(quadratic_tail=1)
    assert info.value.__notes__ == ["while processing 'quadratic_tail'"]
    with pytest.raises(TypeError) as info:
        tavik.gaussian_field([(0, 0, 0)], [1.0], (1, 1, 1), (0, 0, 0), (1, 1, 1), 0.7)
    assert str(info.value) == "gaussian_field() takes 5 positional arguments but 6 were given"
    # The grid arguments are converted before the points are read.
    with pytest.raises(ValueError) as info:
        tavik.gaussian_field(5, [1.0], (1, 1), (0, 0, 0), (1, 1, 1))
    assert "length 3" in str(info.value)
    with pytest.raises(TypeError):
        tavik.gaussian_field([(0, 0, 0)], [object()], (1, 1, 1), (0, 0, 0), (1, 1, 1))


def test_gaussian_field_signature():
    assert tavik.gaussian_field.__text_signature__ == (
        "(positions, radii, dims, origin, spacing, *, sigma_scale=0.7, amplitude=None, quadratic_tail=False)")
    assert tavik.rmsd.__text_signature__ == "(a, b)"


# ---- recompute_ss / secondary_structure ----------------------------------------------

@pytest.mark.parametrize("name", ["1crn", "1ubq", "1dix"])
def test_recompute_ss_finds_helix_and_strand(name):
    a = read(name)
    before = a.secondary_structure()
    assert before[0] == "C" * a[0].residue_count
    assert a.recompute_ss() is None
    after = a.secondary_structure()
    assert len(after[0]) == a[0].residue_count
    assert "HHHHHHH" in after[0] and "EEE" in after[0]
    assert set(after[0]) <= set("HEC")
    assert after[1:] == before[1:] == [""] * (len(a) - 1)
    assert a.generation == 0


def test_ubiquitin_helix_and_first_hairpin_positions():
    a = read("1ubq")
    a.recompute_ss()
    ss = a.secondary_structure()[0]
    assert ss[23:34] == "H" * 11  # residues 24-34 of the alpha helix
    assert ss[1:7] == "E" * 6 and ss[11:16] == "E" * 5  # the N-terminal hairpin


def test_recompute_ss_is_stored_until_a_projection():
    a = read("1crn")
    a.recompute_ss()
    ss = a.secondary_structure()
    a.recompute_ss()
    assert a.secondary_structure() == ss
    assert a.normalize().secondary_structure() == ["C" * len(ss[0])]
    assert a.secondary_structure() == ss


# ---- sasa ----------------------------------------------------------------------------

BONDI = {"H": 1.20, "C": 1.70, "N": 1.55, "O": 1.52, "S": 1.80, "P": 1.80, "SE": 1.90}


def shrake_rupley(xyz, radii, n):
    """Float64 oracle over the same golden spiral."""
    k = np.arange(n)
    z = 1 - 2 * k / max(n - 1, 1)
    rho = np.sqrt(np.maximum(1 - z * z, 0))
    theta = k * 2.3999631
    unit = np.stack([rho * np.cos(theta), rho * np.sin(theta), z], 1)
    total = 0.0
    for i in range(len(xyz)):
        d = np.linalg.norm(xyz - xyz[i], axis=1)
        nb = np.nonzero((d < radii + radii[i]) & (np.arange(len(xyz)) != i))[0]
        pts = xyz[i] + radii[i] * unit
        buried = np.zeros(n, bool)
        for j in nb:
            buried |= ((pts - xyz[j]) ** 2).sum(1) < radii[j] ** 2
        total += radii[i] ** 2 * 4 * math.pi * (n - buried.sum()) / n
    return total


@pytest.mark.parametrize("name", ["1crn", "1ubq"])
def test_sasa_of_a_real_structure_matches_an_independent_shrake_rupley(name):
    a = read(name)
    headers, rows, _ = snap.read(a.to_assembly_bytes())
    protein = [r for h, entity_rows in zip(headers, rows) if h[0] == 0 for r in entity_rows]
    xyz = np.array([r[:3] for r in protein], float)
    radii = np.array([BONDI[r[6].rstrip(b"\x00").decode().strip().upper()] for r in protein]) + 1.4
    expected = shrake_rupley(xyz, radii, 960)
    assert a.sasa() == pytest.approx(expected, rel=1e-3)
    assert a.sasa() == a.sasa(1.4, 960) == a.sasa(probe_radius=1.4, n_points=960)
    assert a.sasa(n_points=100) == pytest.approx(shrake_rupley(xyz, radii, 100), rel=1e-3)
    assert a.sasa(0.5, 100) == pytest.approx(shrake_rupley(xyz, radii - 0.9, 100), rel=1e-3)


def test_sasa_counts_protein_atoms_only():
    a = read("1ubq")
    waters_only = Assembly.from_assembly_bytes(
        snap.write([[5, 3, 0, "W"]], [[snap.row(4.0 * i, 0.0, 0.0, "HOH", i + 1, "O", "O") for i in range(3)]]))
    assert waters_only.sasa() == 0.0
    # 1ubq's waters bury nothing: the same area as the protein alone.
    headers, rows, tail = snap.read(a.to_assembly_bytes())
    protein_only = Assembly.from_assembly_bytes(snap.write(headers[:1], rows[:1]))
    assert a.sasa() == protein_only.sasa()


def test_sasa_argument_edges():
    a = read("1crn")
    assert a.sasa(n_points=0) == 0.0
    with pytest.raises(OverflowError):
        a.sasa(n_points=-1)
    with pytest.raises(MemoryError):
        a.sasa(n_points=2**63)
    with pytest.raises(TypeError) as info:
        a.sasa("1.4")
    assert info.value.__notes__ == ["while processing 'probe_radius'"]


def test_sasa_borrows_before_converting_the_probe():
    a = read("1crn")

    class Reentrant:
        def __float__(self):
            a.recompute_ss()  # needs the exclusive borrow sasa already holds shared
            return 1.4

    with pytest.raises(RuntimeError) as info:
        a.sasa(Reentrant())
    assert str(info.value) == "Already borrowed"
    assert a.secondary_structure() == ["C" * 46]

    class Reads:
        def __float__(self):
            return float(len(a.secondary_structure()))  # a shared borrow is fine

    assert a.sasa(Reads()) == a.sasa(1.0)


# ---- disulfides ----------------------------------------------------------------------

def test_crambin_disulfides_are_sg_pairs_in_flat_order():
    a = read("1crn")
    pairs = a.disulfides()
    _, rows, _ = snap.read(a.to_assembly_bytes())
    flat = rows[0]
    assert len(pairs) == 3
    numbers = []
    for i, j in pairs:
        assert i < j
        for k in (i, j):
            assert flat[k][3] == b"CYS" and flat[k][5].strip() == b"SG"
        d = math.dist(flat[i][:3], flat[j][:3])
        assert 1.5 <= d <= 2.5
        numbers.append((flat[i][4], flat[j][4]))
    assert sorted(numbers) == [(3, 40), (4, 32), (16, 26)]


def atom_line(serial, name, res, chain, seq, xyz, element):
    return "ATOM  {:5d} {:<4s} {:3s} {:1s}{:4d}    {:8.3f}{:8.3f}{:8.3f}  1.00  0.00          {:>2s}".format(
        serial, name if len(name) == 4 else " " + name, res, chain, seq, *xyz, element)


def cysteine(chain, serial, sg):
    x, y, z = sg
    atoms = [("N", (x - 3.0, y + 1.0, z), "N"), ("CA", (x - 2.0, y + 1.5, z), "C"), ("C", (x - 2.0, y + 3.0, z), "C"),
             ("O", (x - 3.0, y + 3.6, z), "O"), ("CB", (x - 1.0, y + 0.8, z), "C"), ("SG", sg, "S")]
    return [atom_line(serial + k, n, "CYS", chain, 1, p, e) for k, (n, p, e) in enumerate(atoms)]


def test_disulfide_across_two_chains_links_their_flat_indices():
    text = "\n".join(cysteine("A", 1, (0.0, 0.0, 0.0)) + ["TER"] + cysteine("B", 7, (2.05, 0.0, 0.0)) + ["END"]) + "\n"
    a = Assembly.from_pdb(text, Completion.Raw)
    assert len(a) == 2 and [e.atom_count for e in a] == [6, 6]
    _, rows, _ = snap.read(a.to_assembly_bytes())
    flat = rows[0] + rows[1]
    [(i, j)] = a.disulfides()
    assert i < 6 <= j
    assert flat[i][5].strip() == flat[j][5].strip() == b"SG"


def test_no_disulfides_without_close_sg_pairs():
    far = "\n".join(cysteine("A", 1, (0.0, 0.0, 0.0)) + ["TER"] + cysteine("B", 7, (2.6, 0.0, 0.0))) + "\n"
    assert Assembly.from_pdb(far, Completion.Raw).disulfides() == []
    assert read("1ubq").disulfides() == []
    waters = Assembly.from_assembly_bytes(snap.write([[5, 1, 0, "W"]], [[snap.row(0.0, 0.0, 0.0, "HOH", 1, "O", "O")]]))
    assert waters.disulfides() == []


def packed_protein(residue, atoms, count):
    """One protein entity of `count` copies of a residue, every copy on the same spot."""
    rows = [snap.row(*xyz, residue, i + 1, name, element) for i in range(count) for name, element, xyz in atoms]
    return Assembly.from_assembly_bytes(snap.write([[0, len(rows), 0, "A"]], [rows]))


# A backbone whose O accepts the N-H of its own spot: piled up, every pair of residues bonds.
BONDING_BACKBONE = [("N", "N", (0.0, 0.0, 0.0)), ("CA", "C", (1.46, 0.0, 0.0)), ("C", "C", (2.0, 1.42, 0.0)),
                    ("O", "O", (-2.763, -0.881, 0.0))]
CYSTEINE = BONDING_BACKBONE + [("CB", "C", (2.0, -0.8, 1.2)), ("SG", "S", (3.0, -1.5, 2.0))]


@pytest.mark.parametrize("call, atoms, count, message", [
    (lambda a: a.sasa(), CYSTEINE, 1500,
     "sasa: atoms packed too densely for this probe radius (more than 8192 neighbour candidates per atom)"),
    (lambda a: a.recompute_ss(), BONDING_BACKBONE, 3000,
     "recompute_ss: backbone packed too densely (more than 4096 hydrogen-bond candidates or 8 bonds per residue)"),
    (lambda a: a.disulfides(), CYSTEINE, 4000,
     "disulfides: SG atoms packed too densely (more than 256 pair candidates or 8 bonds per SG atom)"),
], ids=["sasa", "recompute_ss", "disulfides"])
def test_packing_far_beyond_real_structures_is_refused(call, atoms, count, message):
    a = packed_protein("CYS", atoms, count)
    before = a.secondary_structure()
    with pytest.raises(ValueError) as info:
        call(a)
    assert str(info.value) == message
    assert a.secondary_structure() == before and a.generation == 0
    # A few dozen copies on the same spot still answer.
    call(packed_protein("CYS", atoms, 40))


def test_analysis_signatures():
    assert Assembly.sasa.__text_signature__ == "($self, probe_radius=..., n_points=...)"
    assert Assembly.recompute_ss.__text_signature__ == "($self)"
    assert Assembly.disulfides.__text_signature__ == "($self)"
    with pytest.raises(TypeError) as info:
        read("1crn").recompute_ss(1)
    assert str(info.value) == "Assembly.recompute_ss() takes 0 positional arguments but 1 was given"
