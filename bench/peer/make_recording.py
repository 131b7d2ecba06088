#!/usr/bin/env python3
"""Writes a raw recording for the rotor-kit bench description (rotor-kit-samples.json):
one analog tachometer on trigger input 1 (a 1000 mV sine of the shaft), proximity probes
on channels 1 and 2 around -10 V, accelerometers on channels 3 and 4 around 12 V with a
bearing-like tone; the shaft runs up from 10 to 50 Hz over the recording.

    make_recording.py OUT.ksn [--seconds 600]

Written in blocks of one second with numpy, so an hour takes well under a minute.
"""
import argparse
import struct
import time

import numpy as np

FS = 24000


def header(seconds_utc, triggers, channels):
    t = time.gmtime(seconds_utc)
    return (b"KSNFILE\0" + struct.pack("<7H", 100, t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)
            + struct.pack("<f", FS) + struct.pack("<2H", triggers, channels))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--seconds", type=int, default=600)
    a = ap.parse_args()
    duration = float(a.seconds)
    rng = np.random.default_rng(18)
    frame = np.dtype([("trg", "<f4"), ("ch", "<f4", (4,))])
    with open(a.out, "wb") as out:
        out.write(header(int(time.time()), 1, 4))
        out.write(struct.pack("<H", 1 | 0x4000))            # trigger input 1, analog samples
        out.write(struct.pack("<4H", 1, 2, 3, 4))
        for s in range(a.seconds):
            k = np.arange(s * FS, (s + 1) * FS, dtype=np.float64)
            t = k / FS
            revs = 10 * t + 20 * t * t / duration              # 10 Hz rising to 50 Hz
            th = 2 * np.pi * revs
            block = np.zeros(FS, dtype=frame)
            block["trg"] = 1000 * np.sin(th)
            block["ch"][:, 0] = -10000 + 300 * np.cos(th) + 60 * np.cos(2 * th)
            block["ch"][:, 1] = -10000 + 300 * np.cos(th - 1.2) + 50 * np.cos(2 * th)
            tone = 30 * np.sin(2 * np.pi * 2000.25 * t) * (1 + 0.5 * np.cos(2 * np.pi * 20 * t))
            block["ch"][:, 2] = 12000 + 100 * np.cos(th) + tone + rng.normal(0, 2, FS)
            block["ch"][:, 3] = 12000 + 100 * np.cos(th - 0.7) + tone + rng.normal(0, 2, FS)
            out.write(block.tobytes())


if __name__ == "__main__":
    main()
