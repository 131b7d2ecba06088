#!/usr/bin/python3
"""Reads exported files with readers that share nothing with the writers, and compares
what they hold with an expected JSON (written by the test from the data it exported,
or from brt-analyzer extract's output). The description must hold every field of the
expected one with its value (it may hold more, such as the time reference).

  check_exports.py uff  FILE EXPECTED.json   universal file dataset 58, ASCII or 58b
  check_exports.py hdf5 FILE EXPECTED.json   h5py
  check_exports.py mat  FILE EXPECTED.json   scipy.io.loadmat
  check_exports.py wav  FILE EXPECTED.json   wave (PCM), a RIFF reader written here (float)

The dataset-58 reader follows the published field layout (records of 80 columns):
record 6 2(I5,I10),2(1X,10A1,I10,I4); record 7 3I10,3E13.5; records 8-11
I10,3I5,2(1X,20A1); record 12 by ordinate type and spacing (double precision:
4E20.12 even, 2(E13.5,E20.12) real uneven, E13.5,2E20.12 complex uneven). The binary
form's identifier record is I6,1A1,I6,I6,I12,I12,I6,I6,I12,I12 (58, b, byte order,
float format, ASCII lines following, bytes following) and its record 12 is those
bytes: the same numbers in the same order, IEEE doubles.
Exits 0 when everything agrees, else prints what differs and exits 1.
"""
import json
import re
import struct
import sys
import wave

import numpy as np

problems = []


def expect(condition, what):
    if not condition:
        problems.append(what)


def contains(got, want):
    """Every key of want is in got with a value that contains want's (lists item by item)."""
    if isinstance(want, dict):
        return isinstance(got, dict) and all(k in got and contains(got[k], v) for k, v in want.items())
    if isinstance(want, list):
        return isinstance(got, list) and len(got) == len(want) and all(contains(g, w) for g, w in zip(got, want))
    return got == want


def same_floats(name, got, want, rtol=0.0):
    got = np.asarray(got, dtype=np.float64).ravel()
    want = np.asarray(want, dtype=np.float64).ravel()
    if got.shape != want.shape:
        problems.append(f"{name}: {got.size} values, expected {want.size}")
        return
    if rtol == 0:
        bad = np.flatnonzero(got.astype(np.float32) != want.astype(np.float32))
    else:
        bad = np.flatnonzero(np.abs(got - want) > rtol * np.maximum(np.abs(want), np.max(np.abs(want)) * 1e-6))
    if bad.size:
        i = bad[0]
        problems.append(f"{name}: {bad.size} values differ, first at {i}: {got[i]!r} against {want[i]!r}")


# --- universal file dataset 58 ---

def fields(line, widths):
    out, pos = [], 0
    for w in widths:
        out.append(line[pos:pos + w])
        pos += w
    return out


def read_uff(path):
    data = open(path, "rb").read()
    pos, datasets = 0, []

    def next_line():
        nonlocal pos
        end = data.index(b"\n", pos)
        line = data[pos:end].decode("ascii")
        pos = end + 1
        return line

    while pos < len(data):
        if next_line().strip() != "-1":
            raise ValueError("a dataset does not start with -1")
        ident = next_line().ljust(80)
        binary = ident[6] == "b"
        if int(ident[0:6]) != 58:
            raise ValueError(f"dataset {ident[0:6]} is not 58")
        if binary:
            _, _, order, floats, lines, nbytes, *_ = fields(ident, [6, 1, 6, 6, 12, 12, 6, 6, 12, 12])
            if int(order) != 1 or int(floats) != 2 or int(lines) != 11:
                raise ValueError(f"58b header: byte order {order}, float format {floats}, {lines} ASCII lines")
        ids = [next_line() for _ in range(5)]
        r6 = next_line().ljust(80)
        func, fid, version, load, _, rname, rnode, rdir, _, fname, fnode, fdir = fields(r6, [5, 10, 5, 10, 1, 10, 10, 4, 1, 10, 10, 4])
        r7 = next_line().ljust(80)
        otype, count, spacing, xmin, dx, z = fields(r7, [10, 10, 10, 13, 13, 13])
        axes = []
        for _ in range(4):
            t, le, fe, te, _, label, _, units = fields(next_line().ljust(80), [10, 5, 5, 5, 1, 20, 1, 20])
            axes.append({"type": int(t), "length_exponent": int(le), "label": label.strip(), "unit": units.strip()})
        otype, count, even = int(otype), int(count), int(spacing) == 1
        complex_ = otype in (5, 6)
        if otype not in (4, 6):
            raise ValueError(f"ordinate data type {otype}: only double precision is expected")
        per = (1 if even else 2) + (1 if complex_ else 0)
        if binary:
            values = np.frombuffer(data[pos:pos + int(nbytes)], dtype="<f8")
            pos += int(nbytes)
            if data[pos:pos + 1] == b"\n":
                pos += 1
        else:
            widths = [20, 20, 20, 20] if even else ([13, 20, 20] if complex_ else [13, 20, 13, 20])
            values = []
            while len(values) < count * per:
                line = next_line()
                for f in fields(line, widths):
                    if f.strip() and len(values) < count * per:
                        values.append(float(f))
            values = np.asarray(values)
        values = values.reshape(count, per)
        entry = {"ids": [i.strip() for i in ids], "function": int(func), "number": int(fid), "node": int(rnode),
                 "direction": int(rdir), "reference_node": int(fnode), "even": even, "x0": float(xmin),
                 "dx": float(dx), "abscissa": axes[0], "ordinate": axes[1], "denominator": axes[2], "z": axes[3]}
        col = 0
        if not even:
            entry["x"] = values[:, 0]
            col = 1
        entry["re"] = values[:, col]
        entry["im"] = values[:, col + 1] if complex_ else None
        entry["binary"] = binary
        datasets.append(entry)
        if next_line().strip() != "-1":
            raise ValueError("a dataset does not end with -1")
    return datasets


def check_uff(path, want):
    got = read_uff(path)
    expect(len(got) == len(want["datasets"]), f"{len(got)} datasets, expected {len(want['datasets'])}")
    for i, (g, w) in enumerate(zip(got, want["datasets"])):
        name = f"dataset {i + 1}"
        expect(g["binary"] == want["binary"], f"{name}: binary {g['binary']}")
        expect(g["number"] == i + 1, f"{name}: function identification number {g['number']}")
        for key in ("function", "node", "direction", "even"):
            expect(g[key] == w[key], f"{name}: {key} {g[key]}, expected {w[key]}")
        for axis in ("abscissa", "ordinate"):
            for key in ("type", "unit", "label", "length_exponent"):
                expect(g[axis][key] == w[axis][key], f"{name}: {axis} {key} {g[axis][key]!r}, expected {w[axis][key]!r}")
        expect(g["denominator"]["type"] == 0 and g["denominator"]["label"] == "NONE", f"{name}: a denominator")
        for key, text in w.get("ids", {}).items():
            expect(text in g["ids"][int(key)], f"{name}: ID line {int(key) + 1} {g['ids'][int(key)]!r} lacks {text!r}")
        # ASCII doubles carry 13 significant digits, the uneven abscissa 6; binary all.
        fine = 0 if g["binary"] else 1e-11
        if w["even"]:
            same_floats(name + " x0", [g["x0"]], [w["x0"]], 1e-5)
            same_floats(name + " dx", [g["dx"]], [w["dx"]], 1e-5)
        else:
            same_floats(name + " x", g["x"], w["x"], 0 if g["binary"] else 1e-5)
        same_floats(name + " re", g["re"], w["re"], fine)
        if w.get("im") is not None:
            expect(g["im"] is not None, f"{name}: not complex")
            if g["im"] is not None:
                same_floats(name + " im", g["im"], w["im"], fine)


# --- HDF5 and MATLAB ---

def status_name(trend):
    """trend_N's statuses are status_N."""
    return "status_" + trend.split("_", 1)[1]


def check_hdf5(path, want):
    import h5py
    with h5py.File(path, "r") as f:
        expect(f.attrs["recording"] == want["recording"], f"recording {f.attrs['recording']!r}")
        description = f["description"][()]
        description = description.decode() if isinstance(description, bytes) else description
        expect(contains(json.loads(description), json.loads(want["description"])), "the description lacks or changes fields")
        for key, value in want["header"].items():
            got = f["header"].attrs[key]
            if isinstance(value, list):
                expect(list(np.atleast_1d(got)) == value, f"header {key}: {got}, expected {value}")
            elif isinstance(value, str):
                expect(got == value, f"header {key}: {got!r}, expected {value!r}")
            else:
                expect(abs(float(got) - value) <= 1e-9 * max(1, abs(value)), f"header {key}: {got}, expected {value}")
        for group in ("waveforms", "trends"):
            statuses = {status_name(name): w["status"] for name, w in want[group].items() if "status" in w}
            expect(sorted(f[group].keys()) == sorted([*want[group].keys(), *statuses.keys()]),
                   f"{group}: {sorted(f[group].keys())}")
            for name, keys in statuses.items():
                codes = h5py.check_enum_dtype(f[group][name].dtype)
                expect(codes is not None, f"{group}/{name}: not an enumeration ({f[group][name].dtype})")
                by_code = {code: key for key, code in (codes or {}).items()}
                got = [by_code.get(int(c)) for c in f[group][name][()]]
                expect(got == keys, f"{group}/{name}: {got}, expected {keys}")
            for name, w in want[group].items():
                d = f[group][name]
                expect(d.dtype == np.float32, f"{group}/{name}: {d.dtype}")
                expect(d.attrs["unit"] == w["unit"], f"{group}/{name}: unit {d.attrs['unit']!r}, expected {w['unit']!r}")
                expect(abs(d.attrs["sample_rate"] - w["sample_rate"]) < 1e-9, f"{group}/{name}: sample_rate {d.attrs['sample_rate']}")
                expect(abs(d.attrs["t0"] - w["t0"]) < 1e-9, f"{group}/{name}: t0 {d.attrs['t0']}, expected {w['t0']}")
                same_floats(f"{group}/{name}", d[()], w["values"])
        for group in ("vectors", "bode"):
            expect(sorted(f[group].keys()) == sorted(want[group].keys()), f"{group}: {sorted(f[group].keys())}")
            for name, w in want[group].items():
                g = f[group][name]
                for key, unit in (("speed", "rpm"), ("amplitude", w["unit"]), ("phase", "°"), ("t", "s")):
                    if key not in w:
                        continue
                    expect(g[key].attrs["unit"] == unit, f"{group}/{name}/{key}: unit {g[key].attrs['unit']!r}")
                    same_floats(f"{group}/{name}/{key}", g[key][()], w[key], 1e-12 if key == "t" else 0)
                if "status" in w:
                    codes = h5py.check_enum_dtype(g["status"].dtype) or {}
                    by_code = {code: key for key, code in codes.items()}
                    got = [by_code.get(int(c)) for c in g["status"][()]]
                    expect(got == w["status"], f"{group}/{name}/status: {got}, expected {w['status']}")


def check_mat(path, want):
    from scipy.io import loadmat
    m = loadmat(path, squeeze_me=True, struct_as_record=False, chars_as_strings=True)
    expect(m["recording"].name == want["recording"], f"recording {m['recording'].name!r}")
    expect(contains(json.loads(m["recording"].description), json.loads(want["description"])),
           "the description lacks or changes fields")
    for key, value in want["header"].items():
        got = getattr(m["header"], key)
        if isinstance(value, list):
            expect(list(np.atleast_1d(got)) == value, f"header {key}: {got}, expected {value}")
        elif isinstance(value, str):
            expect(got == value, f"header {key}: {got!r}, expected {value!r}")
        else:
            expect(abs(float(got) - value) <= 1e-9 * max(1, abs(value)), f"header {key}: {got}, expected {value}")
    for group in ("waveforms", "trends"):
        for name, w in want[group].items():
            v = m[name]
            expect(v.unit == w["unit"], f"{name}: unit {v.unit!r}, expected {w['unit']!r}")
            expect(np.asarray(v.values).dtype == np.float32, f"{name}: {np.asarray(v.values).dtype}")
            expect(abs(v.sample_rate - w["sample_rate"]) < 1e-9, f"{name}: sample_rate {v.sample_rate}")
            expect(abs(v.t0 - w["t0"]) < 1e-9, f"{name}: t0 {v.t0}")
            same_floats(name, v.values, w["values"])
            if "status" in w:
                got = [str(k) for k in np.atleast_1d(v.status)]
                expect(got == w["status"], f"{name}: status {got}, expected {w['status']}")
    for group in ("vectors", "bode"):
        for name, w in want[group].items():
            v = m[name]
            expect(v.unit == w["unit"], f"{name}: unit {v.unit!r}")
            for key in ("speed", "amplitude", "phase", "t"):
                if key in w:
                    same_floats(f"{name}/{key}", getattr(v, key), w[key], 1e-12 if key == "t" else 0)
            if "status" in w:
                got = [str(k) for k in np.atleast_1d(v.status)]
                expect(got == w["status"], f"{name}: status {got}, expected {w['status']}")


# --- WAV ---

def riff_chunks(path):
    data = open(path, "rb").read()
    riff, size, form = struct.unpack("<4sI4s", data[:12])
    if riff != b"RIFF" or form != b"WAVE" or size != len(data) - 8:
        raise ValueError(f"RIFF header {riff!r} {form!r}, size {size} of {len(data) - 8}")
    pos, chunks = 12, {}
    while pos + 8 <= len(data):
        kind, length = struct.unpack("<4sI", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"LIST" and body[:4] == b"INFO":
            sub = 4
            while sub + 8 <= len(body):
                k, n = struct.unpack("<4sI", body[sub:sub + 8])
                chunks[k] = body[sub + 8:sub + 8 + n].rstrip(b"\0")
                sub += 8 + n + (n & 1)
        chunks[kind] = body
        pos += 8 + length + (length & 1)
    return chunks


def check_wav(path, want):
    chunks = riff_chunks(path)
    tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", chunks[b"fmt "][:16])
    comment = chunks[b"ICMT"].decode("utf-8")
    found = re.fullmatch(r"scale=(\S+) (.*) per full scale; unit=(.*)", comment)
    expect(found is not None, f"INFO comment {comment!r}")
    if found is None:
        return
    scale, unit = float(found.group(1)), found.group(3)
    expect(unit == want["unit"] and found.group(2) == want["unit"], f"unit {unit!r}, expected {want['unit']!r}")
    expect(channels == 1 and rate == want["rate"], f"{channels} channels at {rate}/s")
    values = np.asarray(want["values"], dtype=np.float64)
    if want["format"] == "pcm24":
        expect(tag == 1 and bits == 24, f"format tag {tag}, {bits} bits")
        with wave.open(path) as w:  # the standard library's reader
            expect(w.getsampwidth() == 3 and w.getframerate() == want["rate"], f"wave: {w.getparams()}")
            raw = w.readframes(w.getnframes())
        b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.int32)
        q = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
        q = np.where(q >= 1 << 23, q - (1 << 24), q)
        peak = np.max(np.abs(values))
        full = peak if peak > 0 else 1.0  # a silent waveform keeps scale 1
        expect(abs(scale - full) <= 1e-7 * full, f"scale {scale}, the waveform's peak is {peak}")
        lsb = scale / 8388607
        got = q * lsb
        expect(got.size == values.size, f"{got.size} samples, expected {values.size}")
        if got.size == values.size:
            worst = np.max(np.abs(got - values)) / lsb
            expect(worst <= 0.5 + 1e-6, f"PCM samples off by {worst:.3f} steps")
    else:
        expect(tag == 3 and bits == 32, f"format tag {tag}, {bits} bits")
        expect(scale == 1, f"scale {scale}")
        same_floats("float samples", np.frombuffer(chunks[b"data"], dtype="<f4"), values)


def main():
    kind, path, expected = sys.argv[1], sys.argv[2], json.load(open(sys.argv[3]))
    {"uff": check_uff, "hdf5": check_hdf5, "mat": check_mat, "wav": check_wav}[kind](path, expected)
    for p in problems:
        print(f"{path}: {p}")
    print(f"{path}: {'FAILED' if problems else 'ok'}")
    sys.exit(1 if problems else 0)


main()
