#!/usr/bin/python3
"""Side-by-side peer of `brt-analyzer process` for one recording and test description,
with vectorised numpy/scipy calls only (no per-sample Python loop): every waveform chain
(alignment delay, the 31-tap half-band cascade, the Butterworth sections through sosfilt
and the leaky integrators through lfilter, all with carried state over blocks of 16384
frames; the envelope's peak-hold as a running maximum in the log domain), checked
against the .wf files that `process` wrote, within 1e-6 of full scale after settling.

    peer_process.py RECORDING TEST.json --brt build/src/cli/brt-analyzer [--threads N]

It runs `process` (timed), then the peer (timed), and prints both times and the ratio.
Not reproduced by the peer: triggers, tracking filters and variables (so the ratio
flatters the peer). The envelope detector (attack when |x| exceeds the envelope, else
release) is approximated by max(|x|, d·e), which is not the same detector: envelope
waveforms are printed but not checked.
"""
import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np
from scipy import signal

COEF = np.array([
    0.000194891688422, 0.000653481846527, 0.000647634278396, -0.001171375892302, -0.004458049816361,
    -0.004961466566335, 0.002430548845052, 0.014953251845319, 0.017737557209649, -0.003904689387877,
    -0.041016176560667, -0.052852684461396, 0.005001777668791, 0.133093728710804, 0.269239637591469,
    0.327919437921509])
COEF = np.concatenate([COEF, COEF[-2::-1]])  # symmetric, 31 taps
BLOCK = 16384
F32 = np.float32


def f32(x):
    return float(np.float32(x))


def biquad(kind, fc, fs):
    """[b0 b1 b2 1 a1 a2] of one section, or None for pass-through."""
    fc, fs = float(fc), float(fs)
    if fc <= 0 or (kind == 0 and fc > fs * f32(5 / 12)) or (kind == 1 and fc < fs * f32(1 / 240000)):
        return None
    w = 2 * np.pi * fc
    k = w / np.tan(np.pi * fc / fs)
    den = (k * k + w * w) + (k * 1.4142135623730951) * w
    b0 = w * w / den if kind == 0 else k * k / den
    b1 = 2 * b0 if kind == 0 else -2 * b0
    return [b0, b1, b0, 1.0, 2 * (w * w - k * k) / den, ((k * k + w * w) - 1.4142135623730951 * k * w) / den]


def integrator(gain, fmin, fs):
    if fmin == 0:
        return [f32(gain)], [1.0]
    th = (fmin * 2 * np.pi / 5.0) / fs
    l = 4 - 2 * np.cos(th)
    realim = (np.sqrt(l * l - 4) - l) * 0.5
    return [gain / fs], [1.0, realim]


class Stage:
    """A filter with carried state: sos (sosfilt) or b/a (lfilter)."""

    def __init__(self, sos=None, ba=None):
        self.sos, self.ba = sos, ba
        self.z = np.zeros((1, 2)) if sos is not None else np.zeros(len(ba[1]) - 1)

    def __call__(self, x):
        if self.sos is not None:
            y, self.z = signal.sosfilt(np.array([self.sos]), x, zi=self.z)
        else:
            y, self.z = signal.lfilter(self.ba[0], self.ba[1], x, zi=self.z)
        return y


class Cascade:
    """Decimation by fd (a power of two) in half-band stages; each stage keeps the
    first input and then every second one, with the newest input meeting COEF[0]."""

    def __init__(self, fd):
        self.n = int(np.log2(fd)) if fd > 1 else 0
        self.hist = [np.zeros(30) for _ in range(self.n)]
        self.phase = [0] * self.n  # index of the next kept input in the stage's stream

    def __call__(self, x):
        for s in range(self.n):
            buf = np.concatenate([self.hist[s], x])
            full = np.convolve(buf, COEF, mode="valid")  # output for every input of x
            keep = full[self.phase[s]::2]
            self.phase[s] = (self.phase[s] - len(x)) % 2
            self.hist[s] = buf[-30:]
            x = keep
        return x


class Envelope:
    """Peak hold with exponential release: e[n] = max(|x[n]|, d·e[n−1]), as a running
    maximum of log|x| + n·λ."""

    def __init__(self, fa, fs):
        self.lam = fa / fs
        self.loge = -np.inf

    def __call__(self, x):
        with np.errstate(divide="ignore"):
            la = np.log(np.abs(x)) + self.lam * np.arange(1, len(x) + 1)
        la[0] = max(la[0], self.loge)
        run = np.maximum.accumulate(la)
        out = np.exp(run - self.lam * np.arange(1, len(x) + 1))
        self.loge = np.log(out[-1]) if out[-1] > 0 else -np.inf
        return out


def chain_of(fdo, point, fs_acq):
    """The stages of one waveform, innermost first, after the description's rules."""
    mode = 0
    if point["Sensor"] == 1:
        mode = {2: 1, 3: 2, 4: 3}.get(fdo.get("Magnitud", 0), 0)
    elif point["Sensor"] == 2 and fdo.get("Magnitud", 0) == 3:
        mode = 1
    g1 = 9810.0 if point["Sensor"] == 1 else 1000.0
    fs = f32(fdo["Fs"])
    fmin, fmax = f32(fdo.get("Fmin", 5)), f32(fdo.get("Fmax", 10000))
    fd = int(F32(fs_acq) / F32(fs))
    delay = (int(fs_acq * 256 / 24000) - fd) * 15
    sec = lambda kind, fc, rate: Stage(sos=biquad(kind, fc, rate)) if biquad(kind, fc, rate) else (lambda x: x)
    pre, post = [], []
    if mode == 0:
        post = [sec(1, fmin, fs), sec(0, fmax, fs)]
    elif mode in (1, 2):
        n = mode + 1
        f = f32(fmin * (0.8022432923316956 if n == 2 else 0.7140199542045593))
        post = [sec(0, fmax, fs), sec(1, f, fs), Stage(ba=integrator(g1, fmin, fs)), sec(1, f, fs)]
        if mode == 2:
            post += [Stage(ba=integrator(1000.0, fmin, fs)), sec(1, f, fs)]
    else:
        pre = [sec(1, fmin, fs_acq), sec(0, fmax, fs_acq), Envelope(fmin, fs_acq)]
        post = [sec(1, f32(fdo.get("DemFmin", 1000)), fs), sec(0, f32(fdo.get("DemFmax", 5000)), fs)]
    return delay, pre, Cascade(fd), post


def scale(point, x):
    sensor, sens = point["Sensor"], f32(point.get("Sensibilidad", 1))
    esc = f32(1 / sens) if sensor != 4 else f32(-1 / sens)
    off = f32(point.get("Gap", 0) * -1000) if sensor in (3, 4) else 0.0
    return (np.float64(off) + x.astype(np.float64)) * np.float64(esc)


def run_peer(rec, esy):
    with open(rec, "rb") as f:
        head = f.read(30)
        fs = float(np.frombuffer(head[22:26], "<f4")[0])
        ntrg, nch = np.frombuffer(head[26:30], "<u2")
        words = np.frombuffer(f.read(2 * (ntrg + nch)), "<u2")
    fields = [("t%d" % i, "<f4" if words[i] & 0xC000 else "<u2") for i in range(ntrg)]
    fields += [("c%d" % i, "<f4") for i in range(nch)]
    frames = np.memmap(rec, dtype=np.dtype(fields), mode="r", offset=30 + 2 * (ntrg + nch))
    points = esy["Puntos"]
    chan = {int(w): i for i, w in enumerate(words[ntrg:])}
    chains = [chain_of(w, points[w["Punto"]], fs) for w in esy["FormasDeOnda"]]
    delays = [np.zeros(d) for d, _, _, _ in chains]
    outs = [[] for _ in chains]
    angle = lambda p: np.deg2rad(p.get("AnguloDelSensor", 0) - p.get("AnguloVirtual", 0))
    for start in range(0, len(frames), BLOCK):
        blk = frames[start:start + BLOCK]
        scaled = [scale(p, blk["c%d" % chan[p["Canal"]]]) for p in points]
        values = list(scaled)
        for i, p in enumerate(points):
            if p.get("RotacionVirtualHabilitada"):
                a = points[p["PuntoAsociado"]]
                tp = angle(p)
                ta = np.deg2rad(a.get("AnguloDelSensor", 0) - p.get("AnguloVirtual", 0))
                d = (-np.cos(ta)) * np.sin(tp) - np.sin(ta) * (-np.cos(tp))
                values[i] = scaled[i] * (np.sin(ta) / d) - scaled[p["PuntoAsociado"]] * (np.sin(tp) / d)
        for w, (fdo, (delay, pre, dec, post)) in enumerate(zip(esy["FormasDeOnda"], chains)):
            x = values[fdo["Punto"]]
            if delay:
                buf = np.concatenate([delays[w], x])
                x, delays[w] = buf[:len(x)], buf[len(x):]
            for st in pre:
                x = st(x)
            x = dec(x)
            for st in post:
                x = st(x)
            outs[w].append(x)
    return [np.concatenate(o) for o in outs], fs


def chains_pre(esy, w):
    """The last front-end stage of waveform w (the envelope detector in envelope mode)."""
    _, pre, _, _ = chain_of(esy["FormasDeOnda"][w], esy["Puntos"][esy["FormasDeOnda"][w]["Punto"]], esy["Fs"])
    return pre[-1] if pre else None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("recording")
    ap.add_argument("test")
    ap.add_argument("--brt", required=True)
    ap.add_argument("--threads", type=int, help="passed to process; default: process's own default")
    a = ap.parse_args()
    esy = json.load(open(a.test))
    t0 = time.perf_counter()
    hilos = ["--threads", str(a.threads)] if a.threads else []
    subprocess.run([a.brt, "process", a.recording, "--test", a.test] + hilos, check=True, stdout=subprocess.DEVNULL)
    t_brt = time.perf_counter() - t0
    t0 = time.perf_counter()
    outs, fs = run_peer(a.recording, esy)
    t_peer = time.perf_counter() - t0
    folder = os.path.splitext(a.recording)[0]
    # The .wf files start at the first update boundary after the settling time.
    worst = 0.0
    for w, (fdo, y) in enumerate(zip(esy["FormasDeOnda"], outs)):
        ours = np.fromfile(os.path.join(folder, "%d.wf" % (w + 1)), "<f4").astype(np.float64)
        tact = esy["TiempoDeActualizacion"] / 1000
        first = int(round((np.ceil(esy["TiempoDeEstablecimiento"] / tact) + 1) * tact * fdo["Fs"]))
        peer = y[first:first + len(ours)]
        n = min(len(peer), len(ours))
        full = np.max(np.abs(peer[:n]))
        err = np.max(np.abs(peer[:n] - ours[:n])) / full
        envelope = isinstance(chains_pre(esy, w), Envelope)
        if not envelope:
            worst = max(worst, err)
        print("waveform %d: %d samples, worst difference %.2e of full scale%s" %
              (w + 1, n, err, " (envelope: not checked, see below)" if envelope else ""))
    print("brt-analyzer process (%s): %.3f s" % (" ".join(hilos) or "default threads", t_brt))
    print("numpy/scipy peer (waveform chains only): %.3f s" % t_peer)
    print("ratio peer / brt: %.1f" % (t_peer / t_brt))
    sys.exit(0 if worst <= 1e-6 else 1)


if __name__ == "__main__":
    main()
