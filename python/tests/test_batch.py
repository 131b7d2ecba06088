"""Batch processing on Dask: a local cluster of four worker processes gives the results
of processing one by one, and every failure is a result."""

import os
import shutil

import pytest

import brt
import brt.batch
from conftest import ROTOR_KIT

distributed = pytest.importorskip("distributed")


def recordings(folder, count):
    folder.mkdir()
    paths = []
    for i in range(count):
        path = folder / f"run{i}.ksn"
        brt.sim.write_recording(path, seconds=14, rpm=1200 + 200 * i)
        paths.append(path)
    return paths


def test_eight_recordings_on_four_workers_equal_one_by_one_and_the_damaged_one_fails(tmp_path):
    serial = recordings(tmp_path / "serial", 8)
    batch = []
    (tmp_path / "batch").mkdir()
    for p in serial:
        batch.append(tmp_path / "batch" / p.name)
        shutil.copy(p, batch[-1])
    for p in (serial[5], batch[5]):
        with open(p, "r+b") as f:
            f.write(b"BROKEN!\0")  # the signature
    test_json = brt.Test.load(ROTOR_KIT).to_json()

    one_by_one = [brt.batch.process_one(str(p), test_json) for p in serial]
    results = brt.batch.process_many(batch, ROTOR_KIT, workers=4)

    assert [r.path for r in results] == [str(p) for p in batch]
    assert [r.status for r in results] == ["ok"] * 5 + ["failed"] + ["ok"] * 2
    assert results.failed == [results[5]]
    assert "RecordingError" in results[5].error and "Firma" in results[5].error
    assert results[5].error.replace(str(tmp_path / "batch"), "") == one_by_one[5].error.replace(
        str(tmp_path / "serial"), "")
    for alone, together in zip(one_by_one, results):
        assert together.values == alone.values  # the same numbers, to the bit
    assert len(results[0].values) == 13 + 4  # every variable, and the phases of the four tracked orders
    for i, r in enumerate(results.ok):
        assert r.values["Variables[8]"] == pytest.approx(1200 + 200 * [0, 1, 2, 3, 4, 6, 7][i], rel=1e-3)
    assert all(r.worker.split(":")[1] != str(os.getpid()) for r in results)  # in other processes
    assert "failed" in results.table().splitlines()[6]


def test_a_given_client_is_used_and_a_missing_recording_is_a_result(tmp_path):
    paths = recordings(tmp_path / "given", 1) + [tmp_path / "given" / "missing.ksn"]
    finished = []
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True, host="127.0.0.1",
                                  dashboard_address=None) as cluster, distributed.Client(cluster) as client:
        results = brt.batch.process_many(paths, ROTOR_KIT, client=client, on_result=finished.append)
        assert not client.status == "closed"  # a given client stays the caller's
    assert [r.status for r in results] == ["ok", "failed"]
    assert "cannot be opened" in results[1].error
    assert sorted(r.path for r in finished) == sorted(str(p) for p in paths)

