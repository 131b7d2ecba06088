"""Extraction hands the library's buffer to numpy: no copy per sample, whatever the
size."""

import tracemalloc

import numpy as np

import brt

SAMPLES = 10_000_000


def test_a_ten_million_sample_waveform_is_not_copied(tmp_path):
    raw = tmp_path / "big.ksn"
    brt.sim.write_recording(raw, seconds=1)
    # One waveform at the acquisition rate, its file written as a recorder would.
    test = brt.Test.from_dict({
        "Fs": 24000, "TiempoDeActualizacion": 1000,
        "Puntos": [{"Canal": 1, "Sensibilidad": 1}],
        "FormasDeOnda": [{"Punto": 0, "Fs": 24000, "Fmin": 2, "Fmax": 1000}],
    })
    (tmp_path / "big").mkdir()
    stored = np.arange(SAMPLES + 10, dtype=np.float32)
    stored.tofile(tmp_path / "big" / "1.wf")
    rec = brt.Recording(raw, test=test)
    seconds = SAMPLES / 24000

    tracemalloc.start()
    tracemalloc.reset_peak()
    w = rec.waveform(0, 0, time=seconds)
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()

    assert len(w) >= SAMPLES
    np.testing.assert_array_equal(w.values, stored[: len(w)])
    assert type(w.values.base).__name__ == "PyCapsule"  # the library's vector owns the samples
    assert not w.values.flags.owndata
    assert peak < 2 * w.values.nbytes
    # The axis is drawn on first use, not during the call.
    assert w.offset[-1] == (len(w) - 1) / 24000
