#!/usr/bin/python3
"""Checks spectra written by spectrum_test.cpp against numpy's FFT of the same samples.

The windows and the scaling are written here from their definitions, not from the
library's code:
- Hann, periodic: w[j] = 0.5 - 0.5 cos(2 pi j / n);
- HFT95 flat-top (Heinzel, Ruediger, Schilling 2002, table of flat-top windows):
  w = 1 - 1.9383379 cos(z) + 1.3045202 cos(2z) - 0.4028270 cos(3z) + 0.0350665 cos(4z);
- peak amplitude 2|X_k| / sum(w) for inner bins, |X_k| / sum(w) at DC and Nyquist;
  RMS is peak / sqrt(2) for inner bins; averaging is of the squares;
- dB: 20 log10(amplitude / reference).

Usage: check_spectra.py spectra.json   (exit 0 when every case agrees)
"""
import json
import sys

import numpy as np

HFT95 = [1.0, -1.9383379, 1.3045202, -0.4028270, 0.0350665]


def window(name, n):
    z = 2 * np.pi * np.arange(n) / n
    if name == "hann":
        return 0.5 - 0.5 * np.cos(z)
    return sum(c * np.cos(k * z) for k, c in enumerate(HFT95))


def reference(case):
    n, step, averages = case["points"], case["step"], case["averages"]
    x = np.asarray(case["samples"], dtype=np.float32).astype(np.float64)
    w = window(case["window"], n)
    power = np.zeros(n // 2 + 1)
    for b in range(averages):
        spectrum = np.fft.rfft(x[b * step:b * step + n] * w)
        amplitude = np.abs(spectrum) / w.sum()
        amplitude[1:-1] *= 2
        if case["scale"] == "rms":
            amplitude[1:-1] /= np.sqrt(2)
        power += amplitude ** 2
    amplitude = np.sqrt(power / averages)
    if case["db"]:
        amplitude = 20 * np.log10(amplitude / case["reference"])
    return amplitude


def main():
    cases = json.load(open(sys.argv[1]))
    failed = False
    for case in cases:
        ours = np.asarray(case["ours"])
        ref = reference(case)
        if case["db"]:
            # Compared as amplitudes: a bin far below the largest carries the rounding of
            # either FFT as a large share of itself, so its dB differ more than its value.
            ours = case["reference"] * 10 ** (ours / 20)
            ref = case["reference"] * 10 ** (ref / 20)
        error = np.max(np.abs(ours - ref)) / np.max(ref)
        limit = 1e-12
        df_ok = abs(case["df"] - case["fs"] / case["points"]) < 1e-12
        status = "ok" if error < limit and df_ok and len(ours) == len(ref) else "FAILED"
        failed |= status != "ok"
        print(f"{case['name']}: {len(ours)} bins, largest difference {error:.3g} ({status})")
    sys.exit(1 if failed else 0)


main()
