"""Live measurements: brt.live(test, instrument) connects, yields one Update per update
interval and disconnects when the with block ends.

    with brt.live("examples/rotor-kit.json", brt.sim.KsnUnit()) as run:
        for update in run:
            print(update.seconds, update.variables[0].value)
            if update.seconds >= 20:
                break

The engine's callbacks run on its own threads and only queue what they report; the
Python thread that iterates takes it from the queue. Waiting releases the GIL, so the
engine never waits for Python, and leaving the block (also by an exception or Ctrl-C)
always disconnects.
"""

import atexit
import warnings
import weakref
from typing import NamedTuple

from brt import _brt


class PointValue(NamedTuple):
    vdc: float     # DC level [V]
    status: str    # "ok", "not measured", "DC too low", "DC too high"


class VariableValue(NamedTuple):
    """One variable of an update interval, named as ``brt-analyzer measure`` names it."""

    value: float      # in ``unit``
    phase: float      # [deg], tracked orders
    frequency: float  # [cpm], tracked orders
    status: str       # "ok", or why the value cannot be trusted ("dc_out_of_window", "no_speed", ...)
    unit: str         # of the value

    @property
    def rpm(self):
        warnings.warn("'rpm' is now 'frequency'", DeprecationWarning, stacklevel=2)
        return self.frequency


class Update:
    """The values of one update interval: ``instant`` (of the data, an aware datetime),
    ``seconds`` measured, ``points``, ``triggers`` (speeds [rpm]), ``variables``, the link's
    counters, and ``missed``: updates dropped before this one because the reader lagged
    more than an hour behind."""

    def __init__(self, d):
        self.instant = d["time"]
        self.seconds = d["measured_s"]
        self.received_s = d["received_s"]
        self.recorded_ms = d["recorded_ms"]
        self.communication_errors = d["communication_errors"]
        self.retransmissions = d["retransmissions"]
        self.buffer_percent = d["buffer_percent"]
        self.log_entries = d["log_entries"]
        self.points = [PointValue(**p) for p in d["points"]]
        self.triggers = list(d["triggers"])
        self.variables = [VariableValue(**v) for v in d["variables"]]
        self.missed = d["missed"]

    @property
    def time(self):
        warnings.warn("'time' is now 'instant'", DeprecationWarning, stacklevel=2)
        return self.instant

    def __repr__(self):
        return f"<brt.Update at {self.seconds} s: {len(self.variables)} variables>"


_running = weakref.WeakSet()


@atexit.register
def _stop_all():
    for run in list(_running):
        run.stop()


class Live:
    """A live run; use it as a context manager (brt.live makes one).

    ``instrument``: a KSN unit's dotted IPv4 address, or a brt.sim.KsnUnit (the driver's
    ports are then pointed at it). ``record``: a raw file to record into (its folder is
    made beside it). A run that ends by a failure raises RunError when the block ends."""

    def __init__(self, test, instrument, record=None, connect_timeout=8.0):
        self._run = _brt.LiveRun(test, instrument, record, float(connect_timeout))
        self._instrument = instrument  # a simulated unit must outlive the run

    def __enter__(self):
        self._run.start()
        _running.add(self)
        return self

    def __exit__(self, exc_type, exc, tb):
        self.stop()
        end = self._run.end()
        if exc_type is None and end is not None and end["failure"]:
            raise _brt.RunError(f"the measurement ended: {end['text']} ({end['name']})")
        return False

    def __iter__(self):
        return self

    def __next__(self):
        return Update(self._run.next(-1.0))

    def next(self, timeout=None):
        """The next Update; None after ``timeout`` seconds without one; StopIteration
        once the run has ended."""
        d = self._run.next(-1.0 if timeout is None else float(timeout))
        return None if d is None else Update(d)

    def stop(self):
        """Disconnects; the block's end does it too."""
        self._run.stop()
        _running.discard(self)

    @property
    def instrument(self):
        """The connected unit: name, address, channels, trigger_inputs."""
        return self._run.instrument()

    @property
    def end(self):
        """None while the run goes on; else its end: name ("Ninguna" when stopped),
        text, failure."""
        return self._run.end()


def live(test, instrument, record=None, connect_timeout=8.0):
    """A live run of ``test`` (a brt.Test, dict or JSON path) on ``instrument``."""
    return Live(test, instrument, record, connect_timeout)
