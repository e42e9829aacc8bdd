"""Read a PDB file, list its entities, and send it through snapshot bytes and back
to PDB text.

    python examples/quickstart.py [structure.pdb] [out.pdb | -]

The structure defaults to tests/data/1crn.pdb. The PDB text written back from the
snapshot goes to out.pdb, or to standard output for "-"; without a second
argument only its first records are shown.
"""

import os
import sys

import tavik

DEFAULT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "1crn.pdb")


def main(argv):
    path = argv[1] if len(argv) > 1 else DEFAULT
    with open(path, newline="") as f:
        text = f.read()

    assembly = tavik.Assembly.from_pdb(text)  # completion level Heavy
    out = sys.stderr if len(argv) > 2 and argv[2] == "-" else sys.stdout
    print(f"{os.path.basename(path)}: {assembly!r}", file=out)
    for entity in assembly:
        print(f"  entity {entity.id}: {entity.kind} chain={entity.chain_id} {entity.label!r} "
              f"atoms={entity.atom_count} residues={entity.residue_count}", file=out)

    snapshot = assembly.to_assembly_bytes()
    print(f"snapshot: {len(snapshot)} bytes", file=out)

    pdb_out = tavik.assembly_bytes_to_pdb(snapshot)
    lines = pdb_out.splitlines()
    if len(argv) <= 2:
        print(f"PDB text: {len(lines)} lines, starting", file=out)
        for line in lines[:3]:
            print(f"  {line}", file=out)
    elif argv[2] == "-":
        sys.stdout.write(pdb_out)
    else:
        with open(argv[2], "w", newline="") as f:
            f.write(pdb_out)
        print(f"wrote {argv[2]} ({len(lines)} lines)", file=out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
