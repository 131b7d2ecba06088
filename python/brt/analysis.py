"""Spectra of sample arrays (the analysis library: Hann or HFT95 flat-top window, FFTW,
power averages of overlapping blocks), as ``brt-analyzer extract spectrum`` computes
them from a recording.

    s = brt.analysis.spectrum(w.values, w.fs, points=4096)
    s.f, s.values   # bins [Hz] and amplitudes (peak or RMS of a sinusoid; or dB)
"""

from brt import _brt
from brt.recording import Series, _linear


def spectrum(x, fs, points=4096, window="hann", scale="peak", db=False, reference=1.0, averages=1, overlap=0.5):
    """The amplitude spectrum of the first samples of ``x`` (float32; others are
    converted) at ``fs`` [samples/s]: ``points`` per block, ``averages`` blocks
    ``overlap`` apart (a fraction of a block), ``scale`` "peak" or "rms", in dB re
    ``reference`` with ``db``. A Series over ``f`` [Hz] with ``df``, ``enbw`` [bins]
    and ``blocks``."""
    d = _brt.analysis.spectrum(x, float(fs), points, window, scale, db, reference, averages, overlap)
    return _series(d)


def _series(d, **extra):
    return Series(d["amplitude"], _linear(0.0, d["df"]), "f", "Hz", df=d["df"], enbw=d["enbw"], blocks=d["blocks"],
                  **extra)
