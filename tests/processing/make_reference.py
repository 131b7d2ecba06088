#!/usr/bin/python3
"""Writes butter_reference.txt: Butterworth designs from scipy (bilinear transform with
prewarping) for the filter-design tests of FiltroO2 and FiltroO4.

The cut-off and the rate are rounded to single precision first, as the sections'
Config receives them. Each line:
    kind order fc fs b0 .. b<order> a0 .. a<order>
kind is 0 (low-pass) or 1 (high-pass); a0 is 1 (scipy's normalisation) and the
feedback terms enter as y[n] = sum(b·x) - sum(a[1:]·y).

Run with /usr/bin/python3 (numpy and scipy): /usr/bin/python3 make_reference.py
"""
import os

import numpy as np
from scipy import signal

RATES = [750, 1500, 3000, 6000, 8000, 12000, 24000]
# Cut-offs as fractions of the rate, from just above the high-pass lower limit
# (1/240000) to the low-pass upper limit (5/12), plus a few absolute values.
FRACTIONS = [5e-6, 1e-5, 1e-4, 1e-3, 0.01, 0.05, 0.1, 0.2, 0.25, 0.3, 0.4, 0.41]
ABSOLUTE = [0.5, 5.0, 10.0, 100.0, 187.5]


def cases():
    for order in (2, 4):
        for kind in (0, 1):
            for fs in RATES:
                fcs = [f * fs for f in FRACTIONS] + [f for f in ABSOLUTE if f < 0.41 * fs]
                for fc in fcs:
                    yield kind, order, np.float32(fc), np.float32(fs)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    lines = []
    for kind, order, fc, fs in cases():
        b, a = signal.butter(order, float(fc), btype="low" if kind == 0 else "high",
                             analog=False, fs=float(fs))
        fields = [str(kind), str(order), repr(float(fc)), repr(float(fs))]
        fields += [repr(float(v)) for v in b] + [repr(float(v)) for v in a]
        lines.append(" ".join(fields))
    with open(os.path.join(here, "butter_reference.txt"), "w") as out:
        out.write("# kind order fc fs b... a...  (scipy.signal.butter, analog=False)\n")
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
