"""The README's test command sets up its own build needs: tools/test.sh run
against stand-in commands (id, dpkg-query, apt-get, cmake, the compiler) that
log their calls; the stand-in cmake stops the script once set-up is done."""

import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
TEST_SH = ROOT / "tools" / "test.sh"


def stub(folder, name, body):
    path = folder / name
    path.write_text("#!/bin/sh\n" + body + "\n")
    path.chmod(0o755)


def run(tmp_path, uid, missing, apt=True):
    """tools/test.sh with `missing` Debian packages absent; returns (exit code, stderr, logged calls)."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "calls"
    record = f'echo "$(basename "$0") $*" >> "{log}"'
    stub(bin_dir, "id", f"echo {uid}")
    installed = " ".join(p for p in ("libgtest-dev", "zlib1g-dev") if p not in missing)
    stub(bin_dir, "dpkg-query", f'for p in {installed}; do [ "$p" = "$3" ] && echo "install ok installed"; done; exit 0')
    if apt:
        stub(bin_dir, "apt-get", record)
    stub(bin_dir, "cmake", f'[ "$1" = --version ] && {{ echo "cmake version 3.28.3"; exit 0; }}; {record}; exit 3')
    for tool in ("g++", "make"):
        stub(bin_dir, tool, "exit 0")
    # Only the stand-ins and the plain tools the script uses are on PATH.
    for tool in ("dirname", "basename", "grep", "head", "awk", "sort"):
        (bin_dir / tool).symlink_to(shutil.which(tool))
    env = {k: v for k, v in os.environ.items() if k not in ("CXX", "CMAKE_GENERATOR")}
    env["PATH"] = str(bin_dir)
    done = subprocess.run([shutil.which("bash"), str(TEST_SH)], env=env, capture_output=True, text=True, timeout=60)
    calls = log.read_text().splitlines() if log.exists() else []
    return done.returncode, done.stderr, calls


def test_root_with_apt_get_installs_only_what_is_missing(tmp_path):
    code, _, calls = run(tmp_path, 0, ["libgtest-dev"])
    assert code == 3
    assert calls[:2] == ["apt-get update", "apt-get install -y libgtest-dev"]
    assert calls[2].startswith("cmake -S . -B build/tests")


def test_nothing_missing_installs_nothing(tmp_path):
    code, _, calls = run(tmp_path, 0, [])
    assert code == 3
    assert [c for c in calls if c.startswith("apt-get")] == []


@pytest.mark.parametrize("uid, apt", [(1000, True), (0, False)], ids=["not root", "no apt-get"])
def test_without_a_way_to_install_it_stops_at_once_naming_the_package(tmp_path, uid, apt):
    code, err, calls = run(tmp_path, uid, ["libgtest-dev", "zlib1g-dev"], apt=apt)
    assert code == 1
    assert err == ("test.sh: missing Debian package(s) libgtest-dev zlib1g-dev; "
                   "install with: sudo apt-get install libgtest-dev zlib1g-dev\n")
    assert calls == []
