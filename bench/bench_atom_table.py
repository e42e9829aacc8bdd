"""PyAtomTable at scale: from_columns on 1,000,000 rows (text columns as NumPy arrays
and as lists), then each column getter, to_assembly_bytes and from_assembly_bytes. Prints
the best of a few runs; asserts nothing.

    PYTHONPATH=build python bench/bench_atom_table.py [rows]
"""

import sys
import time

import numpy as np

from tavik import PyAtomTable

GETTERS = ["coords", "atom_names", "res_names", "elements", "chain_ids", "mol_types", "res_ids", "entity_ids",
           "chain_types", "occupancies", "b_factors", "observed_mask"]


def best(fn, repeat=3):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - start)
    return min(times), result


def columns(n):
    rng = np.random.default_rng(1)
    residues = np.arange(n, dtype=np.int32) // 8
    names = np.array([b"N", b"CA", b"C", b"O", b"CB", b"CG", b"CD", b"CE"])[np.arange(n) % 8]
    return dict(
        coords=rng.normal(scale=50.0, size=(n, 3)).astype(np.float32),
        atom_names=names,
        elements=np.array(["N", "C", "C", "O", "C", "C", "C", "C"])[np.arange(n) % 8],
        res_ids=residues,
        res_names=np.array(["LYS"] * n),
        chain_ids=np.array([chr(65 + (i * 26) // n) for i in range(n)]),
        occupancies=np.ones(n, np.float32),
        b_factors=rng.uniform(10, 80, n).astype(np.float32),
        chain_types=np.full(n, 6, np.int32),
        entity_ids=(np.arange(n, dtype=np.int32) * 26) // n,
        observed=np.ones(n, np.bool_),
    )


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    cols = columns(n)
    seconds, table = best(lambda: PyAtomTable.from_columns(**cols))
    print(f"from_columns, {n} rows, NumPy text columns: {seconds * 1e3:8.1f} ms  ({seconds * 1e9 / n:6.1f} ns/row)")
    lists = dict(cols, atom_names=cols["atom_names"].tolist(), elements=cols["elements"].tolist(),
                 res_names=cols["res_names"].tolist(), chain_ids=cols["chain_ids"].tolist())
    seconds, _ = best(lambda: PyAtomTable.from_columns(**lists))
    print(f"from_columns, {n} rows, list text columns:  {seconds * 1e3:8.1f} ms  ({seconds * 1e9 / n:6.1f} ns/row)")
    minimal = {k: cols[k] for k in ("coords", "atom_names", "elements", "res_ids", "res_names", "chain_ids")}
    seconds, _ = best(lambda: PyAtomTable.from_columns(**minimal))
    print(f"from_columns, {n} rows, required only:      {seconds * 1e3:8.1f} ms  ({seconds * 1e9 / n:6.1f} ns/row)")
    for name in GETTERS:
        seconds, array = best(lambda: getattr(table, name))
        mb = array.nbytes / 1e6
        print(f"  {name:<14} {seconds * 1e3:8.2f} ms  {mb:7.1f} MB  {mb / 1e3 / seconds if seconds else 0:6.2f} GB/s")
    seconds, data = best(table.to_assembly_bytes, 1)
    print(f"to_assembly_bytes: {seconds * 1e3:8.1f} ms  ({len(data) / 1e6:.1f} MB)")
    seconds, _ = best(lambda: PyAtomTable.from_assembly_bytes(data), 1)
    print(f"from_assembly_bytes: {seconds * 1e3:8.1f} ms")


if __name__ == "__main__":
    main()
