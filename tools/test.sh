#!/usr/bin/env bash
# Builds and runs the C++ unit tests, then the Python tests against the
# installed module. Run from anywhere; expects `pip install ".[test]"` first.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
jobs="${TAVIK_JOBS:-2}"
cmake -S . -B build/tests -DCMAKE_BUILD_TYPE=Release -DTAVIK_BUILD_TESTS=ON -DTAVIK_BUILD_MODULE=OFF >/dev/null
cmake --build build/tests -j"$jobs"
ctest --test-dir build/tests --output-on-failure -j"$jobs"
python -m pytest -q tests/python
