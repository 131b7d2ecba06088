"""Many recordings processed on a Dask cluster, one task per recording.

    results = brt.batch.process_many(paths, "examples/rotor-kit.json")
    print(results.table())

Without a client a local cluster is made for the call (workers as processes with one
thread each, on loopback); pass a ``distributed.Client`` of any scheduler to use it
instead (dask-jobqueue for Slurm, dask-kubernetes, ...), with brt installed on its
workers. The library keeps one recording reader per process, so recordings go to
processes, never to threads of one process.

Every recording gets exactly one result, in the order given, whatever happens to its
task: a recording that cannot be processed, a task that raised, and a worker that died
are all results with status "failed" and the error.
"""

import os
import socket
import time
from dataclasses import dataclass, field

import brt


@dataclass
class RecordingResult:
    """What became of one recording: ``status`` "ok" or "failed", the ``error`` of a
    failure, the last ``values`` of every variable ("Variables[i]": value; tracked
    orders also "Variables[i].phase"), the ``seconds`` processing took, and where."""

    path: str
    status: str
    error: str = None
    values: dict = field(default_factory=dict)
    seconds: float = 0.0
    worker: str = None


class BatchResult(list):
    """The results, one per recording in the order of the paths given."""

    @property
    def ok(self):
        return [r for r in self if r.status == "ok"]

    @property
    def failed(self):
        return [r for r in self if r.status != "ok"]

    def table(self):
        """A text table: one line per recording with its status, time and error."""
        width = max([len(r.path) for r in self] + [9])
        lines = [f"{'recording':<{width}}  status  seconds  error"]
        for r in self:
            lines.append(f"{r.path:<{width}}  {r.status:<6}  {r.seconds:7.2f}  {r.error or ''}")
        return "\n".join(lines)


def process_one(path, test_json):
    """Processes one recording with the description (JSON text) and reads the last value
    of every variable; a failure is returned as such, never raised."""
    start = time.perf_counter()
    where = f"{socket.gethostname()}:{os.getpid()}"
    try:
        test = brt.Test.from_json(test_json, "the batch's test description")
        rec = brt.Recording(path)
        done = rec.process(test)
        values = last_values(rec, test, done)
        return RecordingResult(path, "ok", None, values, time.perf_counter() - start, where)
    except Exception as e:  # every failure of one recording is its result
        return RecordingResult(path, "failed", f"{type(e).__name__}: {e}", {}, time.perf_counter() - start, where)


def last_values(rec, test, done):
    """The last entry of every variable's file, read by the library."""
    tact = test.update_ms / 1000
    # process wrote entries 0 .. duration_ms / update interval from the origin on.
    last = (done["origin"] - rec.start).total_seconds() + done["duration_ms"] // test.update_ms * tact
    variables = test.to_dict()["Variables"]
    values = {}
    for i, v in enumerate(variables):
        values[f"Variables[{i}]"] = float(rec.trend(i, last, last + tact, mode="raw").values[0])
        if v["Tipo"] == 4:
            values[f"Variables[{i}].phase"] = float(rec.phase(i, last, last + tact, mode="raw").values[0])
    return values


def process_many(paths, test, client=None, workers=None, on_result=None):
    """Processes every recording of ``paths`` with ``test`` (a brt.Test, a dict or a
    JSON path), one Dask task per recording, and returns a BatchResult.

    ``client``: a distributed.Client to submit to; without one a local cluster of
    ``workers`` processes (default: one per recording, at most one per processor) is
    made for the call. ``on_result(result)`` is called as each recording finishes."""
    paths = [os.fspath(p) for p in paths]
    test_json = _description(test).to_json()
    if client is not None:
        return _submit(client, paths, test_json, on_result)
    from distributed import Client, LocalCluster

    n = workers or max(1, min(len(paths), os.cpu_count() or 1))
    with LocalCluster(n_workers=n, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None) as cluster, Client(cluster) as local:
        return _submit(local, paths, test_json, on_result)


def _description(test):
    if isinstance(test, brt.Test):
        return test
    if isinstance(test, dict):
        return brt.Test.from_dict(test)
    return brt.Test.load(test)


def _submit(client, paths, test_json, on_result):
    from distributed import as_completed

    futures = [client.submit(process_one, p, test_json, pure=False) for p in paths]
    position = {f.key: i for i, f in enumerate(futures)}
    results = [None] * len(paths)
    for future in as_completed(futures):
        i = position[future.key]
        try:
            results[i] = future.result()
        except BaseException as e:  # the task itself failed: a worker died, it was cancelled ...
            if isinstance(e, KeyboardInterrupt):
                client.cancel(futures)
                raise
            results[i] = RecordingResult(paths[i], "failed", f"{type(e).__name__}: {e}")
        if on_result is not None:
            on_result(results[i])
    return BatchResult(results)
