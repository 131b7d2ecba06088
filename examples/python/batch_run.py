#!/usr/bin/python3
"""Batch run: many recordings processed with one test description on a Dask cluster,
with the last value of every variable of each.

    PYTHONPATH=build/python examples/python/batch_run.py [RECORDING ...] [--test T]
        [--workers N | --scheduler tcp://HOST:PORT] [--csv results.csv]

Without recordings it simulates eight of the rotor rig (the sixth damaged, to show a
failure reported as one). Without --scheduler a local cluster of worker processes is
started for the run; with it, the run goes to that scheduler's workers (which need brt
installed), which is how a Slurm or Kubernetes cluster (dask-jobqueue, dask-kubernetes)
is used."""

import argparse
import csv
import tempfile
from pathlib import Path

import brt
import brt.batch

EXAMPLES = Path(__file__).resolve().parents[1]


def simulated(count, folder):
    paths = []
    for i in range(count):
        paths.append(folder / f"run{i}.ksn")
        brt.sim.write_recording(paths[-1], seconds=20, rpm=1200 + 200 * i)
    with open(paths[5], "r+b") as f:
        f.write(b"BROKEN!\0")
    print(f"simulated {count} recordings into {folder} ({paths[5].name} damaged)")
    return paths


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("recordings", nargs="*", help="raw recordings (default: eight simulated ones)")
    parser.add_argument("--test", default=EXAMPLES / "rotor-kit.json", help="test description (JSON)")
    parser.add_argument("--workers", type=int, help="local worker processes (default: one per recording)")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler to use instead")
    parser.add_argument("--csv", help="write the results here as well")
    args = parser.parse_args()

    if args.recordings:
        run(args, args.recordings)
        return
    # The simulated recordings and what processing derives from them go once the table is out.
    with tempfile.TemporaryDirectory(prefix="brt-batch-") as folder:
        run(args, simulated(8, Path(folder)))


def run(args, paths):
    """Processes `paths` with args.test and prints (and with --csv writes) the results."""
    report = lambda r: print(f"  {r.status:6} {r.seconds:6.2f} s  {r.path}")
    if args.scheduler:
        from distributed import Client

        with Client(args.scheduler) as client:
            results = brt.batch.process_many(paths, args.test, client=client, on_result=report)
    else:
        results = brt.batch.process_many(paths, args.test, workers=args.workers, on_result=report)

    print()
    print(results.table())
    names = sorted({k for r in results.ok for k in r.values}, key=lambda k: (len(k), k))
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            out = csv.writer(f)
            out.writerow(["recording", "status", "error", "seconds"] + names)
            for r in results:
                out.writerow([r.path, r.status, r.error or "", f"{r.seconds:.3f}"] + [r.values.get(k, "") for k in names])
        print(f"results: {args.csv}")
    print(f"{len(results.ok)} processed, {len(results.failed)} failed")


if __name__ == "__main__":
    main()
