#!/usr/bin/python3
"""Batch processing against serial: simulated recordings of the rotor rig processed with
examples/rotor-kit.json one by one in this process, then on a local Dask cluster.

    PYTHONPATH=build/python bench/python/batch_speedup.py [--recordings 8] [--seconds 300] [--workers 4]

Prints the wall time of both, the speed-up, and the cluster's own start-up time (which
the batch time includes)."""

import argparse
import os
import shutil
import tempfile
import time
from pathlib import Path

import brt
import brt.batch

SOURCE = Path(__file__).resolve().parents[2]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--recordings", type=int, default=8)
    parser.add_argument("--seconds", type=float, default=300, help="length of each recording [s]")
    parser.add_argument("--workers", type=int, default=4)
    args = parser.parse_args()
    test = brt.Test.load(SOURCE / "examples" / "rotor-kit.json")
    folder = Path(tempfile.mkdtemp(prefix="brt-batch-bench-"))
    try:
        paths = []
        for i in range(args.recordings):
            paths.append(folder / f"run{i}.ksn")
            brt.sim.write_recording(paths[-1], seconds=args.seconds, rpm=1200 + 200 * i)
        megabytes = sum(p.stat().st_size for p in paths) / 1e6

        start = time.perf_counter()
        serial = [brt.batch.process_one(str(p), test.to_json()) for p in paths]
        serial_s = time.perf_counter() - start

        from distributed import Client, LocalCluster

        start = time.perf_counter()
        with LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                          dashboard_address=None) as cluster, Client(cluster) as client:
            ready_s = time.perf_counter() - start
            batch = brt.batch.process_many(paths, test, client=client)
        batch_s = time.perf_counter() - start

        assert [r.values for r in batch] == [r.values for r in serial], "batch and serial differ"
        assert not batch.failed, batch.table()
        print(f"{args.recordings} recordings of {args.seconds:g} s ({megabytes:.0f} MB), {os.cpu_count()} processors")
        print(f"serial, one by one:     {serial_s:7.2f} s  ({sum(r.seconds for r in serial):.2f} s processing)")
        print(f"{args.workers} workers (Dask):      {batch_s:7.2f} s  (cluster start {ready_s:.2f} s, "
              f"{sum(r.seconds for r in batch):.2f} s processing in the workers)")
        print(f"speed-up:               {serial_s / batch_s:7.2f} x  ({serial_s / (batch_s - ready_s):.2f} x "
              "without the cluster's start)")
    finally:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
