#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-19) into build/fuzz, replays the kept
# regression inputs, runs every target for FUZZ_TIME seconds, FUZZ_JOBS at a
# time, then builds and runs the C++ unit tests under g++ sanitizers in
# build/asan, and the Python tests that hand caller code a chance to free
# memory the module reads, against the module built there. Any finding,
# regression or test failure fails the script.
#
#   FUZZ_TIME=30 FUZZ_JOBS=2 BUILD_JOBS=2 fuzz/run.sh [target ...]
#   FUZZ_SKIP_UNIT=1 skips the sanitized tests; FUZZ_SKIP_FUZZ=1 the fuzzers.
#   PYTHON names the interpreter that has NumPy and pytest (default: python).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
FUZZ_TIME=${FUZZ_TIME:-30}
FUZZ_JOBS=${FUZZ_JOBS:-2}
BUILD_JOBS=${BUILD_JOBS:-$(nproc)}
FUZZ_CXX=${FUZZ_CXX:-clang++-19}
PYTHON=${PYTHON:-$(command -v python || command -v python3)}
out=build/fuzz
# Seeds come from tests/data and, when present, the shared structure files.
data_dirs=(tests/data)
for d in "${TAVIK_SHARED_DATA:-}" ../shared/data ../../shared/data; do
    if [ -n "$d" ] && [ -d "$d/structures" ]; then data_dirs+=("$d/structures"); break; fi
done

run_fuzzers() {
    cmake -S . -B "$out" -G Ninja -DCMAKE_CXX_COMPILER="$FUZZ_CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTAVIK_BUILD_FUZZ=ON -DTAVIK_BUILD_TESTS=OFF -DTAVIK_BUILD_MODULE=OFF >/dev/null
    cmake --build "$out" -j "$BUILD_JOBS" --target tavik_fuzzers

    rm -rf "$out/seeds" && mkdir -p "$out/seeds"
    "$out/fuzz/tavik_fuzz_seeds" "$out/seeds" "${data_dirs[@]}"
    python3 fuzz/make_seeds.py "$out/seeds" "${data_dirs[@]}"

    local targets=("$@")
    if [ ${#targets[@]} -eq 0 ]; then
        for bin in "$out"/fuzz/fuzz_*; do targets+=("$(basename "$bin" | sed 's/^fuzz_//')"); done
    fi

    # Kept crash inputs first: each must now run clean.
    for t in "${targets[@]}"; do
        if compgen -G "fuzz/regressions/$t/*" >/dev/null; then
            echo "== regressions: $t"
            "$out/fuzz/fuzz_$t" -runs=1 -timeout=10 -rss_limit_mb=2048 fuzz/regressions/"$t"/* >"$out/regressions_$t.log" 2>&1 ||
                { tail -n 40 "$out/regressions_$t.log"; echo "regression input fails: $t"; return 1; }
        fi
    done

    export out FUZZ_TIME root
    printf '%s\n' "${targets[@]}" | xargs -P "$FUZZ_JOBS" -I{} bash -c '
        t={}
        corpus="$out/corpus/$t"; art="$out/artifacts/$t"
        rm -rf "$art" && mkdir -p "$corpus" "$art" "$out/seeds/$t"
        dict=()
        [ -f "$root/fuzz/dict/$t.dict" ] && dict=(-dict="$root/fuzz/dict/$t.dict")
        echo "== fuzz: $t (${FUZZ_TIME}s)"
        if ! "$out/fuzz/fuzz_$t" "$corpus" "$out/seeds/$t" "${dict[@]}" -max_total_time="$FUZZ_TIME" -timeout=10 \
                -max_len=65536 -rss_limit_mb=2048 -artifact_prefix="$art/" -print_final_stats=1 \
                >"$out/fuzz_$t.log" 2>&1 || compgen -G "$art/*" >/dev/null; then
            tail -n 60 "$out/fuzz_$t.log"
            echo "FINDING in $t: see $out/fuzz_$t.log and $art/"
            exit 255
        fi
        grep -h "stat::number_of_executed_units" "$out/fuzz_$t.log" | sed "s/^/   $t /"
    '
}

run_unit() {
    # -O0 with line tables: the test sources are template-heavy, and at -O0
    # they build in half the time for a run a minute longer.
    local san="-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all"
    cmake -S . -B build/asan -G Ninja -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1" -DTAVIK_BUILD_TESTS=ON -DTAVIK_BUILD_MODULE=ON \
        -DPython_EXECUTABLE="$PYTHON" -DCMAKE_CXX_FLAGS="$san -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS" \
        -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_MODULE_LINKER_FLAGS="$san" >/dev/null
    cmake --build build/asan -j "$BUILD_JOBS" --target tavik_tests tavik
    echo "== sanitized unit tests"
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=print_stacktrace=1 ./build/asan/tavik_tests --gtest_brief=1

    # The interpreter is not instrumented: the runtime goes first, with the
    # C++ library beside it (its throw interceptor needs it loaded at start),
    # and the interpreter's own allocations are not leak-checked. pytest must
    # not capture file descriptor 2, where a report goes before the abort. A
    # few tests only: those where caller code runs while the module reads.
    echo "== sanitized Python tests"
    local py=(env LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
              ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 PYTHONPATH="$root/build/asan" "$PYTHON")
    "${py[@]}" -c 'import sys, tavik; sys.exit(not tavik.__file__.startswith(sys.argv[1]))' "$root/build/asan/" ||
        { echo "the sanitized module is not the one imported"; return 1; }
    "${py[@]}" -m pytest -q -p no:cacheprovider --capture=sys tests/python/test_atom_table.py \
        tests/python/test_values.py -k "resize or before_the_text_items or errors_of_len or wrong_types or completion_equality"
}

start=$SECONDS
[ "${FUZZ_SKIP_FUZZ:-0}" = 1 ] || { run_fuzzers "$@"; echo "== fuzzers: $((SECONDS - start)) s"; }
mid=$SECONDS
[ "${FUZZ_SKIP_UNIT:-0}" = 1 ] || { run_unit; echo "== sanitized tests: $((SECONDS - mid)) s"; }
echo "fuzz/run.sh: clean in $((SECONDS - start)) s"
