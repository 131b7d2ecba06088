"""Every extraction of the module against brt-analyzer extract --json on the same
processed recording: the same values and axes, to the bit."""

import datetime

import numpy as np
import pytest

from conftest import ROTOR_KIT, cli_json


def same(python, cli_values):
    """Python's array (float32 values or float64 axes) equals the command line's JSON
    numbers exactly."""
    a = np.asarray(python, dtype=np.float64)
    b = np.asarray(cli_values, dtype=np.float64)
    assert a.shape == b.shape
    np.testing.assert_array_equal(a, b)


def spectrum(s, window="hann", scale="peak", db=False, reference=None, points=4096, overlap=0.5):
    d = {"unit": s.unit, "window": window, "scale": scale, "db": db, "t0": s.t0, "points": points,
         "averages": s.blocks, "overlap": overlap, "df": s.df, "enbw_bins": s.enbw, "f": s.f, "amplitude": s.values}
    if db:
        d["reference"] = reference
    return d


def rows(m, bins, **settings):
    """A Map as the command line writes it: one line per bin of each row."""
    n_rows, n_bins = m.values.shape
    d = {"unit": m.unit, "rows": n_rows, "amplitude": m.values.ravel(),
         "t": np.repeat(m.t, n_bins), "rpm": np.repeat(m.rpm, n_bins), bins: np.tile(getattr(m, bins), n_rows)}
    if bins == "f":
        d["df"] = m.df
    else:
        d.update(order_bin=m.order_bin, rpm_measured=np.repeat(m.rpm_measured, n_bins))
    d.update(settings)
    return d


# (id, recording fixture, the module's call, the command line's kind and arguments)
CASES = [
    ("waveform by time", "constant", lambda r: r.waveform(0, 12.5, time=0.05),
     ["waveform", "--fdo", 0, "--at", 12.5, "--time", 0.05]),
    ("waveform by time, averaged", "constant", lambda r: r.waveform(2, 13, time=0.02, averages=4, trigger=0),
     ["waveform", "--fdo", 2, "--at", 13, "--time", 0.02, "--averages", 4, "--trigger", 0]),
    ("waveform by cycles, averaged", "constant",
     lambda r: r.waveform(1, 12.01, cycles=2, averages=3, trigger=0),
     ["waveform", "--fdo", 1, "--at", 12.01, "--cycles", 2, "--averages", 3, "--trigger", 0]),
    ("waveform envelope, values", "constant", lambda r: r.waveform_envelope(2, 12, 12.5),
     ["waveform", "--fdo", 2, "--from", 12, "--to", 12.5]),
    ("waveform envelope, bins", "constant", lambda r: r.waveform_envelope(3, 11.5, 28),
     ["waveform", "--fdo", 3, "--from", 11.5, "--to", 28]),
    ("waveform samples", "constant", lambda r: r.waveform_samples(0, 100, 50),
     ["waveform", "--fdo", 0, "--first", 100, "--count", 50]),
    ("trend raw", "constant", lambda r: r.trend(0, 11, 29, mode="raw"),
     ["trend", "--var", 0, "--from", 11, "--to", 29, "--mode", "raw"]),
    ("trend averaged into means", "constant",
     lambda r: r.trend(8, 11, 29.5, mode="averaged", max_values=4),
     ["trend", "--var", 8, "--from", 11, "--to", 29.5, "--mode", "averaged", "--max", 4]),
    ("trend envelope", "constant", lambda r: r.trend(4, 11, 29),
     ["trend", "--var", 4, "--from", 11, "--to", 29]),
    ("phase raw", "constant", lambda r: r.phase(9, 11, 29, mode="raw"),
     ["phase", "--var", 9, "--from", 11, "--to", 29, "--mode", "raw"]),
    ("phase envelope", "runup", lambda r: r.phase(10, 11, 49),
     ["phase", "--var", 10, "--from", 11, "--to", 49]),
    ("trigger times", "constant", lambda r: r.trigger_times(0, 12, 0.1),
     ["trigger-times", "--trigger", 0, "--at", 12, "--time", 0.1]),
    ("trigger times from the first edge, route", "runup",
     lambda r: r.trigger_times(0, 20, 0.5, display_fs=3000, seek_first=True, route=True),
     ["trigger-times", "--trigger", 0, "--at", 20, "--time", 0.5, "--display-fs", 3000, "--seek-first", "--route"]),
    ("speed", "runup", lambda r: r.speed(0, 30, 1.0),
     ["speed", "--trigger", 0, "--at", 30, "--time", 1.0]),
    ("speed profile", "runup", lambda r: r.speed_profile(0, 1000, 2800, 10, 11, 49),
     ["speed-profile", "--trigger", 0, "--rpm-from", 1000, "--rpm-to", 2800, "--count", 10, "--from", 11, "--to", 49]),
    ("vector", "constant", lambda r: r.vector(9, 15.3),
     ["vector", "--var", 9, "--at", 15.3]),
    ("Bode", "runup", lambda r: r.bode(11, 11, 49, delta_rpm=50, delta_ms=2000),
     ["bode", "--var", 11, "--from", 11, "--to", 49, "--delta-rpm", 50, "--delta-ms", 2000]),
    ("spectrum, averaged", "constant", lambda r: spectrum(r.spectrum(2, 12.3, points=2048, averages=3), points=2048),
     ["spectrum", "--fdo", 2, "--at", 12.3, "--points", 2048, "--averages", 3]),
    ("spectrum, flat-top RMS in dB up to a frequency", "runup",
     lambda r: spectrum(r.spectrum(0, 30, points=1024, window="flattop", scale="rms", db=True, reference=0.5,
                                   overlap=0.25, averages=2, max_frequency=300),
                        window="flattop", scale="rms", db=True, reference=0.5, points=1024, overlap=0.25),
     ["spectrum", "--fdo", 0, "--at", 30, "--points", 1024, "--window", "flattop", "--scale", "rms", "--db",
      "--reference", 0.5, "--overlap", 0.25, "--averages", 2, "--max-frequency", 300]),
    ("waterfall in time steps", "constant",
     lambda r: rows(r.waterfall(0, 12, 20, step=2, points=1024, max_frequency=400), "f", window="hann",
                    scale="peak", db=False),
     ["waterfall", "--fdo", 0, "--from", 12, "--to", 20, "--step", 2, "--points", 1024, "--max-frequency", 400]),
    ("waterfall at speed steps", "runup",
     lambda r: rows(r.waterfall(4, 11, 49, trigger=0, rpm_from=1200, rpm_to=2800, rpm_step=400, points=2048,
                                scale="rms"), "f", window="hann", scale="rms", db=False),
     ["waterfall", "--fdo", 4, "--from", 11, "--to", 49, "--trigger", 0, "--rpm-from", 1200, "--rpm-to", 2800,
      "--rpm-step", 400, "--points", 2048, "--scale", "rms"]),
    ("order map", "runup",
     lambda r: rows(r.order_map(0, 0, 11, 49, 1200, 2800, 200, revolutions=8, max_order=4), "order",
                    window="hann", scale="peak", db=False, revolutions=8),
     ["order-map", "--fdo", 0, "--trigger", 0, "--from", 11, "--to", 49, "--rpm-from", 1200, "--rpm-to", 2800,
      "--rpm-step", 200, "--revolutions", 8, "--max-order", 4]),
    ("trigger signal", "analog", lambda r: r.trigger_signal(0, 5, 0.01),
     ["trigger-signal", "--trigger", 0, "--at", 5, "--time", 0.01]),
]


@pytest.mark.parametrize("fixture, call, args", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_values_equal_the_command_lines(request, fixture, call, args):
    rec = request.getfixturevalue(fixture)
    kind, rest = args[0], args[1:]
    test = rec.test
    test_file = request.getfixturevalue("tmp_path") / "test.json"
    test.save(test_file)
    expected = cli_json("extract", kind, rec.path, "--test", test_file, *rest)
    result = call(rec)
    # Results carry their fields under the command line's keys, and their units;
    # spectra and maps have a unit of their own instead.
    got, units = (result.to_dict(), result.units) if hasattr(result, "to_dict") else (result, {})
    assert datetime.datetime.fromisoformat(expected.pop("origin")) == rec.origin
    assert units == expected.pop("units")
    if "instant" in expected:  # texts with their UTC offset; the module's are aware datetimes
        assert [datetime.datetime.fromisoformat(i) for i in expected.pop("instant")] == got.pop("instant")
    assert set(got) == set(expected)
    for key, value in expected.items():
        if isinstance(value, list) and value and isinstance(value[0], str):  # statuses
            assert list(got[key]) == value, key
        elif isinstance(value, list):
            same(got[key], value)
        else:
            assert got[key] == value, key
    # Every array of values is the library's own buffer, handed over (axes are drawn).
    for key, value in got.items():
        if isinstance(value, np.ndarray) and key not in ("t", "time", "offset", "sample", "f", "order", "rpm", "rpm_measured"):
            base = value.base
            while isinstance(base, np.ndarray):  # a map's rows are a view of its table
                base = base.base
            assert type(base).__name__ == "PyCapsule", key


def test_speed_profile_instants_follow_the_run_up(runup):
    # The model's speed is 600 + 2400 t / 45 rpm: 1200, 1800 and 2400 rpm at 11.25,
    # 22.5 and 33.75 s; the edge files hold every edge 3825 samples late (the alignment
    # latency), and an instant is the edge between the two revolutions around a target.
    p = runup.speed_profile(0, 1200, 2400, 3, 11, 49)
    np.testing.assert_allclose(p.time - 3825 / 24000, [11.25, 22.5, 33.75], atol=0.06)
    assert [(i - runup.start).total_seconds() for i in p.instant] == pytest.approx(list(p.time), abs=1e-6)


def test_former_names_still_read_with_a_warning(constant):
    w = constant.waveform(0, 12.5, time=0.05)
    v = constant.vector(9, 15.3)
    with pytest.warns(DeprecationWarning, match="'xmin' is now 'first_offset'"):
        assert w.xmin == w.first_offset
    with pytest.warns(DeprecationWarning, match="'t' is now 'offset'"):
        assert w.t is w.offset
    with pytest.warns(DeprecationWarning, match="'rpm' is now 'frequency'"):
        assert v.rpm == v.frequency
    amplitude, phase, frequency = v  # the tuple's order is as it was
    assert (amplitude, phase, frequency) == (v.amplitude, v.phase, v.frequency)


def test_an_instant_with_its_utc_offset_is_the_same_instant(constant):
    at = constant.start + datetime.timedelta(seconds=12.5)
    elsewhere = at.astimezone(datetime.timezone(datetime.timedelta(hours=-7)))
    expected = constant.waveform(0, 12.5, time=0.05).values
    for given in (at, elsewhere, elsewhere.isoformat(), at.isoformat()):
        same(constant.waveform(0, given, time=0.05).values, expected)
    assert constant.start.utcoffset() is not None  # instants handed out carry their offset
