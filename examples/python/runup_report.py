#!/usr/bin/python3
"""Run-up report: the Bode plot (amplitude and phase against speed) and the polar plot
of a tracked order, and the speed over time, from one recording.

    PYTHONPATH=build/python examples/python/runup_report.py [RECORDING] [--test T] [--var V] [--out report.png]

Without RECORDING it simulates a run-up of the rotor rig (600 to 3000 rpm in 45 s) and
reports on that. The recording is processed with the test description first."""

import argparse
import math
import sys
import tempfile
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt
import numpy as np

import brt

EXAMPLES = Path(__file__).resolve().parents[1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("recording", nargs="?", help="raw recording (default: a simulated run-up)")
    parser.add_argument("--test", default=EXAMPLES / "rotor-kit.json", help="test description (JSON)")
    parser.add_argument("--var", type=int, default=9, help="the tracked order's index in Variables (default 9)")
    parser.add_argument("--speed-var", type=int, default=8, help="the speed variable's index (default 8)")
    parser.add_argument("--delta-rpm", type=float, default=20, help="one Bode point per this much speed [rpm]")
    parser.add_argument("--out", default="runup-report.png", help="the report (PNG, PDF or SVG)")
    args = parser.parse_args()

    if args.recording is not None:
        report(args, args.recording)
        return
    # The simulated run-up and what processing derives from it go once the report is out.
    with tempfile.TemporaryDirectory(prefix="brt-runup-") as folder:
        recording = Path(folder) / "runup.ksn"
        brt.sim.write_recording(recording, seconds=50, rpm=600, ramp_to=3000, ramp_seconds=45)
        print(f"simulated a run-up into {recording}")
        report(args, recording)


def report(args, recording):
    """Processes `recording` with args.test and writes the report to args.out."""
    rec = brt.Recording(recording)
    # A progress line only on a terminal; a log gets the result alone.
    show = (lambda p: print(f"\rprocessing {p:5.1f} %", end="", file=sys.stderr, flush=True)) if sys.stderr.isatty() else None
    done = rec.process(args.test, progress=show)
    if show:
        print(file=sys.stderr)
    print(f"processed into {done['folder']}")

    start = (rec.origin - rec.start).total_seconds()
    end = (rec.end - rec.start).total_seconds()
    bode = rec.bode(args.var, start, end, delta_rpm=args.delta_rpm, delta_ms=10**9)
    speed = rec.trend(args.speed_var, start, end, mode="raw")
    test = brt.Test.load(args.test).to_dict()
    order = test["Variables"][args.var].get("Orden", 1)

    figure = plt.figure(figsize=(11, 8))
    amplitude = figure.add_subplot(2, 2, 1)
    units = bode.units  # the units of each field, as the command line's --json gives them
    amplitude.plot(bode.frequency, bode.amplitude)
    amplitude.set(title=f"Bode: order {order}X of Variables[{args.var}]", ylabel=f"amplitude [{units['amplitude']}]")
    amplitude.grid(True)
    phase = figure.add_subplot(2, 2, 3, sharex=amplitude)
    phase.plot(bode.frequency, bode.phase)
    phase.set(xlabel=f"frequency of {order}X [{units['frequency']}]", ylabel=f"phase [{units['phase']}]")
    phase.grid(True)
    polar = figure.add_subplot(2, 2, 2, projection="polar")
    polar.plot(np.radians(bode.phase), bode.amplitude, marker=".")
    polar.set_theta_zero_location("N")
    polar.set_theta_direction(-1)  # phase lag clockwise
    polar.set_title("polar (amplitude, phase)")
    over_time = figure.add_subplot(2, 2, 4)
    over_time.plot(speed.time, speed.value)
    over_time.set(title="speed", xlabel=f"time [{speed.axis_unit} from the recording's start]",
                  ylabel=f"speed [{speed.unit}]")
    over_time.grid(True)
    figure.tight_layout()
    figure.savefig(args.out)
    peak = int(np.argmax(bode.amplitude))
    f = bode.frequency
    print(f"{len(f)} Bode points from {f.min():.0f} to {f.max():.0f} {units['frequency']}; largest amplitude "
          f"{bode.amplitude[peak]:.4g} {units['amplitude']} at {f[peak]:.0f} {units['frequency']}, "
          f"phase {bode.phase[peak]:.1f} {units['phase']}")
    print(f"report: {args.out}")
    if math.isnan(float(bode.amplitude[peak])):
        raise SystemExit("the Bode data hold no number")


if __name__ == "__main__":
    main()
