"""Records the result digests that tests/python/test_result_digests.py compares against:
runs every structure file through the installed module and writes tests/data/result_digests.json.

    python tools/record_result_digests.py

Run it with the build whose results are the reference (after a change that is meant to move
results, and only then), with the structure folder beside the repository."""

import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))
import result_digests  # noqa: E402


def main():
    if not os.path.isdir(result_digests.SHARED_DATA):
        sys.exit(f"missing structure folder {result_digests.SHARED_DATA}")
    table = {name: result_digests.digests(name, path) for name, path in result_digests.input_files().items()}
    with open(result_digests.TABLE, "w") as f:
        json.dump(table, f, indent=1, sort_keys=True)
        f.write("\n")
    print(f"{len(table)} files -> {os.path.relpath(result_digests.TABLE)}")


if __name__ == "__main__":
    main()
