"""Finished recordings: brt.Recording and the series its extractions return.

Instants are seconds from the recording's start (int or float), datetime.datetime
(naive: local time; aware: any zone) or ISO-8601 date-time text, local or with its UTC
offset, as on the command line; instants handed out are aware datetimes. Indices
(``fdo``, ``var``, ``trigger``) are 0-based positions in the test description's lists.
Values are the library's own arrays (float32), handed over without a copy, with their
units; axes are drawn lazily, the way ``brt-analyzer extract`` draws them, and every
field is named as that command's ``--json`` output names it.
"""

import warnings
from typing import NamedTuple

import numpy as np

from brt import _brt


def _deprecated(old, new):
    """A read-only alias under a field's former name, warning once per use."""

    def get(self):
        warnings.warn(f"'{old}' is now '{new}'", DeprecationWarning, stacklevel=2)
        return getattr(self, new)

    return property(get, doc=f"deprecated: use '{new}'")


class Series:
    """Values with their axis, named as ``brt-analyzer extract --json`` names them.

    ``values``: the library's array (float32), also under its key (``key``: ``value``,
    ``phase``, ``signal`` or ``offset``), in ``unit``. ``axis``, also under its name
    (``axis_name``: ``time`` [s from the recording's start], ``offset`` [s from the
    block's reference instant] or ``sample``), in ``axis_unit``: float64, made on first
    use. Extractions add what they give besides (``first_offset``, ``last_offset``,
    ``cycles_time`` of waveform blocks, ``averaged`` of averaged trends). ``units``:
    the unit of every field that has one; ``to_dict()``: the fields as the command
    line's JSON holds them.
    """

    _aliases = {"xmin": "first_offset", "xmax": "last_offset", "xint": "cycles_time"}

    def __init__(self, values, axis, axis_name, key="value", units=None, fields=(), **extra):
        self.values = values
        self.key = key
        self.axis_name = axis_name
        self.units = dict(units or {})
        self.unit = self.units.get(key, "")
        self.axis_unit = self.units.get(axis_name, "") if axis_name else ""
        self._make_axis = axis
        self._axis = None
        self._fields = tuple(fields)
        self.__dict__.update(extra)

    @property
    def axis(self):
        if self._axis is None and self._make_axis is not None:
            self._axis = self._make_axis(len(self.values))
        return self._axis

    def __getattr__(self, name):
        d = self.__dict__
        if name == d.get("axis_name"):
            return self.axis
        if name == d.get("key"):
            return d["values"]
        if name == "t" and d.get("axis_name") in ("time", "offset"):
            warnings.warn(f"'t' is now '{d['axis_name']}'", DeprecationWarning, stacklevel=2)
            return self.axis
        if name in Series._aliases and Series._aliases[name] in d:
            warnings.warn(f"'{name}' is now '{Series._aliases[name]}'", DeprecationWarning, stacklevel=2)
            return d[Series._aliases[name]]
        raise AttributeError(f"a series of {d.get('key')} over {d.get('axis_name')} has no '{name}'")

    def to_dict(self):
        d = {} if self.axis_name is None else {self.axis_name: self.axis}
        d[self.key] = self.values
        d.update((name, self.__dict__[name]) for name in self._fields)
        return d

    def __len__(self):
        return len(self.values)

    def __array__(self, dtype=None):
        return self.values if dtype is None else self.values.astype(dtype)

    def __repr__(self):
        over = f" over {self.axis_name} [{self.axis_unit}]" if self.axis_name else ""
        return f"<brt.Series of {len(self.values)} {self.key} [{self.unit}]{over}>"


class Curve:
    """A light curve of a long range: the values themselves (``values``, also under
    their key ``value`` or ``phase``) when the range is short, else a min/max envelope
    of 2000 bins (``min``, ``max``); ``time`` is the time of each value or the start of
    each bin [s from the recording's start]. A range too short for either has neither
    (``empty``). ``unit`` is the values'; ``units`` and ``to_dict()`` as the command
    line's JSON. ``status``: a variable's status per value or bin ("ok", "gap", ...),
    None for a waveform's curve."""

    def __init__(self, values, minimum, maximum, time, key="value", units=None, status=None):
        self.values, self.min, self.max, self.time = values, minimum, maximum, time
        self.status = status
        self.key = key
        self.units = dict(units or {})
        self.unit = self.units.get(key if values is not None else "max", "")

    t = _deprecated("t", "time")

    def __getattr__(self, name):
        if name == self.__dict__.get("key"):
            return self.__dict__["values"]
        raise AttributeError(f"a curve has no '{name}'")

    @property
    def is_envelope(self):
        return self.max is not None

    @property
    def empty(self):
        return self.values is None and self.max is None

    def to_dict(self):
        if self.is_envelope:
            d = {"time": self.time, "min": self.min, "max": self.max}
        elif self.values is not None:
            d = {"time": self.time, self.key: self.values}
        else:
            return {}
        if self.status is not None:
            d["status"] = self.status
        return d

    def __repr__(self):
        if self.is_envelope:
            return f"<brt.Curve envelope of {len(self.max)} bins [{self.unit}]>"
        return f"<brt.Curve of {0 if self.values is None else len(self.values)} {self.key} [{self.unit}]>"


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


class _Fields:
    """What the tuples of results share: the units of their fields and the fields as
    the command line's JSON holds them."""

    def to_dict(self):
        return self._asdict()


def _with_units(cls, d):
    result = cls(*(d[name] for name in cls._fields))
    result.units = dict(d["units"])
    return result


class _WithStatus(_Fields):
    """A result with a ``status`` beside its fields (kept out of the tuple, whose order
    stays as it was): "ok", or "gap" where it averaged revolutions that drew on data
    the stream lost."""

    status = None

    def to_dict(self):
        return {**self._asdict(), "status": self.status}


def _with_status(cls, d):
    result = _with_units(cls, d)
    result.status = d["status"]
    return result


class _VectorFields(NamedTuple):
    amplitude: float
    phase: float
    frequency: float


class Vector(_WithStatus, _VectorFields):
    """The vector record of a tracked order: amplitude (in ``units["amplitude"]``),
    phase [deg], frequency [cpm], and its ``status``."""

    amp = _deprecated("amp", "amplitude")
    rpm = _deprecated("rpm", "frequency")


class _BodeFields(NamedTuple):
    frequency: np.ndarray
    amplitude: np.ndarray
    phase: np.ndarray


class Bode(_WithStatus, _BodeFields):
    """Amplitude (in ``units["amplitude"]``) and phase [deg] of a tracked order against
    its frequency [cpm] (of a 1X order, the shaft's speed); ``status``: one key per
    record."""

    amp = _deprecated("amp", "amplitude")
    rpm = _deprecated("rpm", "frequency")


class _SpeedProfileFields(NamedTuple):
    time: np.ndarray
    instant: list


class SpeedProfile(_Fields, _SpeedProfileFields):
    """When the speed passed each target: ``time`` [s from the recording's start] and
    the same instants as aware datetimes; targets never passed are left out."""

    t = _deprecated("t", "time")
    instants = _deprecated("instants", "instant")


class Speed(float):
    """A mean speed [rpm], a float, with its ``status`` ("ok", or "no_speed" for a
    window without speed, where it reads 0)."""

    def __new__(cls, d):
        speed = super().__new__(cls, d["speed"])
        speed.status = d["status"]
        speed.units = dict(d["units"])
        return speed

    def to_dict(self):
        return {"speed": float(self), "status": self.status}


def _linear(start, step):
    return lambda n: start + np.arange(n, dtype=np.float64) * step


def _over_rate(start, fs):
    # start + k / fs, divided as the command line divides, so that the axes agree to the bit
    fs = np.float64(fs)
    return lambda n: np.float64(start) + np.arange(n, dtype=np.float64) / fs


def _curve(d, key, value_axis, bin_axis):
    values, status = d.get(key), d.get("status")
    if values is not None:
        return Curve(values, None, None, value_axis(len(values)), key, d["units"], status)
    if "max" in d:
        return Curve(None, d["min"], d["max"], bin_axis(len(d["max"])), key, d["units"], status)
    return Curve(None, None, None, np.empty(0), key, d["units"])


class Recording:
    """A raw recording file and the folder of derived files beside it (named after it
    without the extension).

    ``test``: the test description the derived files are made with (a brt.Test, a dict
    or a JSON path), as ``--test`` of the command line; without it, the one their start
    record (Derivados.json) names, else the one stored with the recording
    (Ensayo.json). ``process(test=...)`` sets it too. ``origin``: the instant of the
    derived files' first entry, for folders without a start record (it overrides the
    record, as ``--origin``).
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
        """Reruns a test description over the recording and rewrites its derived files:
        ``test``, else the one given to the constructor, else the one the recording was
        made with (Ensayo.json), as ``brt-analyzer process`` without ``--test``.

        ``start``/``end`` limit the range (the settling time before ``start`` is
        processed too); ``progress(percent)`` is called once per block; Ctrl-C (or an
        exception from ``progress``) cancels, and is raised once the files are closed.
        Returns origin (the derived files' first instant), duration_ms and folder."""
        return self._core.process(test, start, end, progress, clean)

    # --- waveforms ---

    def waveform(self, fdo, at, time=None, cycles=None, averages=1, trigger=None):
        """A block of waveform ``fdo`` at ``at``: ``time`` seconds of it, or ``cycles``
        revolutions of ``trigger`` from the sample before the first edge; averaged
        synchronously over ``averages`` revolutions. The axis ``offset`` is relative to
        ``at`` (by time) or to the edge (by cycles); by cycles ``cycles_time`` is the
        time the cycles took [s]."""
        if (time is None) == (cycles is None):
            raise ValueError("waveform: give either time (seconds) or cycles (revolutions)")
        if cycles is not None:
            if trigger is None:
                raise ValueError("waveform by cycles: give the trigger")
            d = self._core.waveform_by_cycles(fdo, trigger, at, cycles, averages)
        else:
            d = self._core.waveform_by_time(fdo, at, float(time), averages, trigger)
        fields = ["first_offset", "last_offset"] + (["cycles_time"] if "cycles_time" in d else [])
        return Series(d["value"], _over_rate(d["first_offset"], d["fs"]), "offset", units=d["units"], fields=fields,
                      fs=d["fs"], **{name: d[name] for name in fields})

    def waveform_envelope(self, fdo, start, end, progress=None):
        """Waveform ``fdo`` from ``start`` to ``end`` as a Curve; Ctrl-C cancels."""
        d = self._core.waveform_envelope(fdo, start, end, progress)
        n, fs, t0 = d["n"], np.float64(d["fs"]), d["t0"]
        return _curve(d, "value", _over_rate(t0, fs), lambda b: t0 + np.floor(np.arange(b) * n / 2000) / fs)

    def waveform_samples(self, fdo, first, count):
        """``count`` samples of waveform ``fdo`` from sample index ``first``."""
        d = self._core.waveform_samples(fdo, first, count)
        return Series(d["value"], _linear(float(first), 1.0), "sample", units=d["units"])

    # --- variables ---

    def trend(self, var, start, end, mode="envelope", max_values=1000, progress=None):
        """Variable ``var`` from ``start`` to ``end``: ``mode`` "raw" (every value, a
        Series), "averaged" (at most ``max_values`` means, a Series) or "envelope" (a
        Curve)."""
        return self._trend(var, start, end, mode, max_values, False, progress)

    def phase(self, var, start, end, mode="envelope", progress=None):
        """The phase of tracked order ``var`` [deg], under the key ``phase``: mode "raw"
        or "envelope"."""
        return self._trend(var, start, end, mode, 0, True, progress)

    def _trend(self, var, start, end, mode, max_values, phase, progress):
        d = self._core.trend(var, start, end, mode, max_values, phase, progress)
        t0, step, n = d["t0"], d["step"], d["n"]
        key = "phase" if phase else "value"
        if mode == "raw":
            return Series(d[key], _linear(t0, step), "time", key, d["units"], fields=["status"], status=d["status"])
        if mode == "averaged":
            if d["averaged"]:
                axis = lambda k: t0 + np.floor(np.arange(k) * n / max_values) * step
            else:
                axis = _linear(t0, step)
            return Series(d[key], axis, "time", key, d["units"], fields=["averaged", "status"],
                          averaged=d["averaged"], status=d["status"])
        return _curve(d, key, _linear(t0, step), lambda b: t0 + np.floor(np.arange(b) * n / 2000) * step)

    # --- triggers and vectors ---

    def trigger_times(self, trigger, at, time, display_fs=0.0, seek_first=False, route=False):
        """Edge times (``offset`` [s from the window start]) in a window of ``time``
        seconds at display rate ``display_fs`` (0: the acquisition rate) from ``at``: a
        Series without an axis."""
        d = self._core.trigger_times(trigger, at, float(time), display_fs, seek_first, route)
        return Series(d["offset"], None, None, "offset", d["units"])

    def speed(self, trigger, at, time, display_fs=0.0, seek_first=False):
        """Mean speed over the edges of the window [rpm], a float with its ``status``:
        0 and "no_speed" below 30 rpm or without two edges."""
        return Speed(self._core.speed(trigger, at, float(time), display_fs, seek_first))

    def speed_profile(self, trigger, rpm_from, rpm_to, count, start, end):
        """When the speed passed each of ``count`` speeds from ``rpm_from`` to ``rpm_to``."""
        return _with_units(SpeedProfile, self._core.speed_profile(trigger, rpm_from, rpm_to, count, start, end))

    def vector(self, var, at):
        """The vector record of tracked order ``var`` nearest to ``at``."""
        return _with_status(Vector, self._core.vector(var, at))

    def bode(self, var, start, end, delta_rpm=10.0, delta_ms=1000):
        """The vector records of ``var`` from ``start`` to ``end``, one each time the
        speed moved ``delta_rpm`` or ``delta_ms`` passed."""
        return _with_status(Bode, self._core.bode(var, start, end, delta_rpm, delta_ms))

    def trigger_signal(self, trigger, at, time):
        """``time`` seconds of an analog trigger's ``signal`` [mV] from ``at``, over
        ``offset``."""
        d = self._core.trigger_signal(trigger, at, float(time))
        return Series(d["signal"], _over_rate(0.0, d["fs"]), "offset", "signal", d["units"])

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
