"""Finished recordings: brt.Recording and the series its extractions return.

Instants are seconds from the recording's start (int or float), datetime.datetime
(naive: local time) or ISO-8601 local date-time text, as on the command line. Indices
(``fdo``, ``var``, ``trigger``) are 0-based positions in the test description's lists.
Values are the library's own arrays (float32), handed over without a copy; axes are
drawn lazily, the way ``brt-analyzer extract`` draws them.
"""

from typing import NamedTuple

import numpy as np

from brt import _brt


class Series:
    """Values with their axis.

    ``values``: the library's array (float32; float64 for spectra). ``axis``, also
    under its name (``t`` for time, ``f`` for frequency, ``sample`` for sample
    indices): float64, made on first use. ``axis_name``,
    ``axis_unit`` name it. Extractions add what they give besides (``xmin``, ``xmax``,
    ``xint`` of waveform blocks, ``averaged`` of averaged trends).
    """

    def __init__(self, values, axis, axis_name="t", axis_unit="s", **extra):
        self.values = values
        self.axis_name = axis_name
        self.axis_unit = axis_unit
        self._make_axis = axis
        self._axis = None
        self.__dict__.update(extra)

    @property
    def axis(self):
        if self._axis is None:
            self._axis = self._make_axis(len(self.values))
        return self._axis

    def __getattr__(self, name):
        # The axis under its own name: t, f or sample.
        if name == self.__dict__.get("axis_name"):
            return self.axis
        raise AttributeError(f"a series over {self.__dict__.get('axis_name')} has no '{name}'")

    def __len__(self):
        return len(self.values)

    def __array__(self, dtype=None):
        return self.values if dtype is None else self.values.astype(dtype)

    def __repr__(self):
        return f"<brt.Series of {len(self.values)} values over {self.axis_name} [{self.axis_unit}]>"


class Curve:
    """A light curve of a long range: the values themselves (``values``) when the range
    is short, else a min/max envelope of 2000 bins (``min``, ``max``); ``t`` is the time
    of each value or the start of each bin [s from the recording's start]. A range too
    short for either has neither (``empty``)."""

    def __init__(self, values, minimum, maximum, t):
        self.values, self.min, self.max, self.t = values, minimum, maximum, t

    @property
    def is_envelope(self):
        return self.max is not None

    @property
    def empty(self):
        return self.values is None and self.max is None

    def __repr__(self):
        if self.is_envelope:
            return f"<brt.Curve envelope of {len(self.max)} bins>"
        return f"<brt.Curve of {0 if self.values is None else len(self.values)} values>"


class Map:
    """Spectra in rows: ``values`` (rows × bins, the library's buffer), the bins' axis
    (``f`` [Hz] of a waterfall, ``order`` of an order map), and per row ``t`` [s from
    the recording's start] and ``rpm`` (the speed there; an order map's speed step, with
    ``rpm_measured`` its block's mean speed)."""

    def __init__(self, values, bin_name, bin_step, **rows):
        self.values = values
        self.bin_name = bin_name
        self.bin_step = bin_step
        setattr(self, bin_name, np.arange(values.shape[1], dtype=np.float64) * bin_step)
        self.__dict__.update(rows)

    def __repr__(self):
        return f"<brt.Map of {self.values.shape[0]} rows × {self.values.shape[1]} bins over {self.bin_name}>"


class Vector(NamedTuple):
    """The vector record of a tracked order: amplitude, phase [degrees], speed [rpm]."""

    amp: float
    phase: float
    rpm: float


class Bode(NamedTuple):
    """Amplitude and phase [degrees] of a tracked order against speed [rpm]."""

    rpm: np.ndarray
    amp: np.ndarray
    phase: np.ndarray


class SpeedProfile(NamedTuple):
    """When the speed passed each target: ``t`` [s from the recording's start] and the
    same instants as datetimes; targets never passed are left out."""

    t: np.ndarray
    instants: list


def _linear(start, step):
    return lambda n: start + np.arange(n, dtype=np.float64) * step


def _over_rate(start, fs):
    # start + k / fs, divided as the command line divides, so that the axes agree to the bit
    fs = np.float64(fs)
    return lambda n: np.float64(start) + np.arange(n, dtype=np.float64) / fs


def _curve(d, value_axis, bin_axis):
    values = d.get("values")
    if values is not None:
        return Curve(values, None, None, value_axis(len(values)))
    if "max" in d:
        return Curve(None, d["min"], d["max"], bin_axis(len(d["max"])))
    return Curve(None, None, None, np.empty(0))


class Recording:
    """A raw recording file and the folder of derived files beside it (named after it
    without the extension).

    ``test``: the test description the derived files are made with (a brt.Test, a dict
    or a JSON path); ``process(test=...)`` sets it too. ``origin``: the instant of the
    derived files' first entry, when it is neither the recording's start (a live
    recording) nor the one ``process`` gives.
    """

    def __init__(self, path, test=None, origin=None):
        self._core = _brt.Recording(_path(path), test, origin)

    path = property(lambda self: self._core.path)
    folder = property(lambda self: self._core.folder)
    start = property(lambda self: self._core.start, doc="the recording's start (local, aware datetime)")
    origin = property(lambda self: self._core.origin, doc="the instant of the derived files' first entry")
    test = property(lambda self: self._core.test, doc="the description extractions use, or None")

    def info(self):
        """Header, inputs, start and end: file, folder, rate, start, end, frames, duration,
        frame_bytes, partial_frame_bytes, triggers, channels."""
        return self._core.info()

    @property
    def fs(self):
        return self.info()["rate"]

    @property
    def end(self):
        """The instant of the last whole second of data."""
        return self.info()["end"]

    def notes(self):
        return self._core.notes()

    def log(self):
        return self._core.log()

    def process(self, test=None, start=None, end=None, progress=None, clean=False):
        """Reruns a test description over the recording and rewrites its derived files.

        ``start``/``end`` limit the range (the settling time before ``start`` is
        processed too); ``progress(percent)`` is called once per block; Ctrl-C (or an
        exception from ``progress``) cancels, and is raised once the files are closed.
        Returns origin (the derived files' first instant), duration_ms and folder."""
        return self._core.process(test, start, end, progress, clean)

    # --- waveforms ---

    def waveform(self, fdo, at, time=None, cycles=None, averages=1, trigger=None):
        """A block of waveform ``fdo`` at ``at``: ``time`` seconds of it, or ``cycles``
        revolutions of ``trigger`` from the sample before the first edge; averaged
        synchronously over ``averages`` revolutions. ``t`` is relative to ``at`` (by
        time) or to the edge (by cycles)."""
        if (time is None) == (cycles is None):
            raise ValueError("waveform: give either time (seconds) or cycles (revolutions)")
        if cycles is not None:
            if trigger is None:
                raise ValueError("waveform by cycles: give the trigger")
            d = self._core.waveform_by_cycles(fdo, trigger, at, cycles, averages)
        else:
            d = self._core.waveform_by_time(fdo, at, float(time), averages, trigger)
        extra = {"xmin": d["xmin"], "xmax": d["xmax"], "fs": d["fs"]}
        if "xint" in d:
            extra["xint"] = d["xint"]
        return Series(d["values"], _over_rate(d["xmin"], d["fs"]), **extra)

    def waveform_envelope(self, fdo, start, end, progress=None):
        """Waveform ``fdo`` from ``start`` to ``end`` as a Curve; Ctrl-C cancels."""
        d = self._core.waveform_envelope(fdo, start, end, progress)
        n, fs, t0 = d["n"], np.float64(d["fs"]), d["t0"]
        return _curve(d, _over_rate(t0, fs), lambda b: t0 + np.floor(np.arange(b) * n / 2000) / fs)

    def waveform_samples(self, fdo, first, count):
        """``count`` samples of waveform ``fdo`` from sample index ``first``."""
        return Series(self._core.waveform_samples(fdo, first, count), _linear(float(first), 1.0), "sample", "")

    # --- variables ---

    def trend(self, var, start, end, mode="envelope", max_values=1000, progress=None):
        """Variable ``var`` from ``start`` to ``end``: ``mode`` "raw" (every value, a
        Series), "averaged" (at most ``max_values`` means, a Series) or "envelope" (a
        Curve)."""
        return self._trend(var, start, end, mode, max_values, False, progress)

    def phase(self, var, start, end, mode="envelope", progress=None):
        """The phase of tracked order ``var`` [degrees]: mode "raw" or "envelope"."""
        return self._trend(var, start, end, mode, 0, True, progress)

    def _trend(self, var, start, end, mode, max_values, phase, progress):
        d = self._core.trend(var, start, end, mode, max_values, phase, progress)
        t0, step, n = d["t0"], d["step"], d["n"]
        if mode == "raw":
            return Series(d["values"], _linear(t0, step))
        if mode == "averaged":
            if d["averaged"]:
                axis = lambda k: t0 + np.floor(np.arange(k) * n / max_values) * step
            else:
                axis = _linear(t0, step)
            return Series(d["values"], axis, averaged=d["averaged"])
        return _curve(d, _linear(t0, step), lambda b: t0 + np.floor(np.arange(b) * n / 2000) * step)

    # --- triggers and vectors ---

    def trigger_times(self, trigger, at, time, display_fs=0.0, seek_first=False, route=False):
        """Edge times [s from the window start] in a window of ``time`` seconds at
        display rate ``display_fs`` (0: the acquisition rate) from ``at``."""
        return self._core.trigger_times(trigger, at, float(time), display_fs, seek_first, route)

    def speed(self, trigger, at, time, display_fs=0.0, seek_first=False):
        """Mean speed over the edges of the window [rpm]; 0 below 30 or without two edges."""
        return self._core.speed(trigger, at, float(time), display_fs, seek_first)

    def speed_profile(self, trigger, rpm_from, rpm_to, count, start, end):
        """When the speed passed each of ``count`` speeds from ``rpm_from`` to ``rpm_to``."""
        d = self._core.speed_profile(trigger, rpm_from, rpm_to, count, start, end)
        return SpeedProfile(d["t"], d["instants"])

    def vector(self, var, at):
        """The vector record of tracked order ``var`` nearest to ``at``."""
        return Vector(*self._core.vector(var, at))

    def bode(self, var, start, end, delta_rpm=10.0, delta_ms=1000):
        """The vector records of ``var`` from ``start`` to ``end``, one each time the
        speed moved ``delta_rpm`` or ``delta_ms`` passed."""
        d = self._core.bode(var, start, end, delta_rpm, delta_ms)
        return Bode(d["rpm"], d["amp"], d["phase"])

    def trigger_signal(self, trigger, at, time):
        """``time`` seconds of an analog trigger's signal [mV] from ``at``."""
        d = self._core.trigger_signal(trigger, at, float(time))
        return Series(d["values"], _over_rate(0.0, d["fs"]))

    # --- spectra ---

    def spectrum(self, fdo, at, points=4096, window="hann", scale="peak", db=False, reference=1.0, averages=1,
                 overlap=0.5, max_frequency=0.0):
        """The averaged amplitude spectrum of waveform ``fdo`` from the sample at or
        before ``at`` (see brt.analysis.spectrum); the bins above ``max_frequency`` [Hz]
        are left out. ``t0``: its first sample [s from the recording's start]; ``unit``:
        the waveform's."""
        from brt.analysis import _series

        d = self._core.spectrum(fdo, at, points, window, scale, db, reference, averages, overlap, max_frequency)
        return _series(d, t0=d["t0"], unit=d["unit"])

    def waterfall(self, fdo, start, end, step=0.0, trigger=None, rpm_from=0.0, rpm_to=0.0, rpm_step=0.0,
                  points=4096, window="hann", scale="peak", db=False, reference=1.0, averages=1, overlap=0.5,
                  max_frequency=0.0):
        """Spectra of waveform ``fdo`` from ``start`` to ``end``: a row every ``step``
        seconds, or (with ``trigger`` and ``rpm_step``) where the speed passed each step
        from ``rpm_from`` to ``rpm_to``; each row's blocks centred on its instant. A Map
        over ``f``; ``trigger`` also gives each row's speed."""
        d = self._core.waterfall(fdo, start, end, step, -1 if trigger is None else trigger, rpm_from, rpm_to,
                                 rpm_step, points, window, scale, db, reference, averages, overlap, max_frequency)
        return Map(d["amplitude"], "f", d["df"], t=d["t"], rpm=d["rpm"], df=d["df"], unit=d["unit"])

    def order_map(self, fdo, trigger, start, end, rpm_from, rpm_to, rpm_step, revolutions=16, max_order=10.0,
                  window="hann", scale="peak", db=False, reference=1.0):
        """Amplitude against order and speed over a run-up or coast-down: one row per
        speed step the shaft passed, from blocks of ``revolutions`` revolutions
        resampled over shaft angle. A Map over ``order``."""
        d = self._core.order_map(fdo, trigger, start, end, rpm_from, rpm_to, rpm_step, revolutions, max_order,
                                 window, scale, db, reference)
        return Map(d["amplitude"], "order", d["order_bin"], rpm=d["rpm"], rpm_measured=d["rpm_measured"], t=d["t"],
                   order_bin=d["order_bin"], unit=d["unit"])

    def __repr__(self):
        return f"<brt.Recording {self.path}>"


def _path(path):
    import os

    return os.fspath(path)
