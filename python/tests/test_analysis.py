"""Spectra of sample arrays against closed forms: a tone's amplitude as peak and RMS,
and what does not fit said as a ValueError."""

import math

import numpy as np
import pytest

import brt


def tone(amplitude, cycles, n, phase=0.3):
    return (amplitude * np.cos(2 * np.pi * cycles * np.arange(n) / n + phase)).astype(np.float32)


@pytest.mark.parametrize("window", ["hann", "flattop"])
@pytest.mark.parametrize("scale, factor", [("peak", 1.0), ("rms", 1 / math.sqrt(2))])
def test_a_tone_on_a_bin_reads_its_amplitude(window, scale, factor):
    fs, n = 8192.0, 4096
    s = brt.analysis.spectrum(tone(0.75, 200, n), fs, points=n, window=window, scale=scale)
    assert s.df == fs / n and len(s) == n // 2 + 1
    assert s.f[200] == 400.0
    assert s.values[200] == pytest.approx(0.75 * factor, rel=1e-6)
    assert s.values.dtype == np.float64 and type(s.values.base).__name__ == "PyCapsule"


def test_decibels_and_averages():
    x = np.concatenate([tone(2.0, 64, 1024)] * 4)
    s = brt.analysis.spectrum(x, 1024, points=1024, db=True, reference=0.5, averages=5, overlap=0.5)
    assert s.blocks == 5
    assert s.values[64] == pytest.approx(20 * math.log10(2.0 / 0.5), abs=1e-5)


@pytest.mark.parametrize("kwargs, expected", [
    ({"points": 1024, "averages": 3}, "2048 samples needed, 1000 given"),
    ({"window": "blackman"}, "window 'blackman'"),
    ({"scale": "pp"}, "scale 'pp'"),
    ({"points": 15}, "spectrum: "),
])
def test_what_does_not_fit_is_a_value_error(kwargs, expected):
    with pytest.raises(ValueError, match=expected):
        brt.analysis.spectrum(np.zeros(1000, dtype=np.float32), 1000, **kwargs)
