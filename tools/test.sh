#!/usr/bin/env bash
# Builds and runs the C++ unit tests, then the Python tests against the
# installed module. Run from anywhere; expects `pip install ".[test]"` first.
# What the C++ build needs is set up first (tools/setup.sh): missing Debian
# packages are installed when run as root, else named before anything runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
source tools/setup.sh
need_test_build
jobs="${TAVIK_JOBS:-2}"
cmake -S . -B build/tests -DCMAKE_BUILD_TYPE=Release -DTAVIK_BUILD_TESTS=ON -DTAVIK_BUILD_MODULE=OFF >/dev/null
cmake --build build/tests -j"$jobs"
ctest --test-dir build/tests --output-on-failure -j"$jobs"
"$py" -m pytest -q tests/python
