"""Every result on every structure file stays what the recorded build gave: snapshots, table,
writers and analyses, compared digest by digest (see result_digests.py). After a change meant to
move results, record again with tools/record_result_digests.py.

Without the structure folder beside the repository, its files are skipped (tests/data still
runs); under CI (CI=true) a missing folder fails instead."""

import json
import os

import pytest

import result_digests as rd

with open(rd.TABLE) as f:
    RECORDED = json.load(f)


def test_the_structure_folder_is_present_under_ci():
    if os.path.isdir(rd.SHARED_DATA):
        return
    if os.environ.get("CI", "").lower() == "true":
        pytest.fail(f"structure folder missing: {rd.SHARED_DATA}")
    pytest.skip(f"structure folder missing: {rd.SHARED_DATA}")


def test_every_input_file_has_a_record():
    assert sorted(set(rd.input_files()) - set(RECORDED)) == []


@pytest.mark.parametrize("name", sorted(RECORDED))
def test_results_match_the_record(name):
    path = rd.input_files().get(name)
    if path is None:
        if os.environ.get("CI", "").lower() == "true":
            pytest.fail(f"{name}: not found in {rd.SHARED_DATA} or {rd.TEST_DATA}")
        pytest.skip(f"{name}: structure folder missing")
    recorded = RECORDED[name]
    got = rd.digests(name, path)
    assert got["input"] == recorded["input"], f"{name}: the input file differs from the recorded one"
    changed = {key: (recorded.get(key), got.get(key)) for key in sorted(set(recorded) | set(got))
               if recorded.get(key) != got.get(key)}
    assert changed == {}, f"{name}: results differ from the record (recorded, now)"
