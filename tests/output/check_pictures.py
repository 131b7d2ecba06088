#!/usr/bin/python3
"""Checks pictures without the library that drew them.

PNG: the signature and the IHDR chunk read with struct (width, height, 8-bit RGB or
RGBA, not interlaced), the IDAT data inflated with zlib and unfiltered here (numpy), and at
least 1 % of the pixels different from the background (the top-left pixel).
SVG: parsed with xml.etree: an <svg> root with a width and a height, and drawing.
PDF: rendered with pdftoppm (poppler-utils) to PNG at 36 dpi, then checked as a PNG
of half the size in points.

Usage: check_pictures.py WIDTH HEIGHT FILE...   (PNG sizes in pixels, SVG and PDF in
points)
"""
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

import numpy as np


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG signature")
    pos, chunks = 8, []
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"bad CRC in chunk {kind!r}")
        chunks.append((kind, body))
        pos += 12 + length
    if chunks[0][0] != b"IHDR":
        raise ValueError("the first chunk is not IHDR")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"unexpected format: depth {depth}, colour type {colour}, interlace {interlace}")
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    stride = width * bpp
    lines = np.frombuffer(raw, dtype=np.uint8).reshape(height, stride + 1)
    rows = np.zeros((height, stride), dtype=np.uint8)
    previous = np.zeros(stride, dtype=np.uint8)
    for y in range(height):
        kind, row = lines[y, 0], lines[y, 1:].astype(np.int64)
        if kind == 0:
            out = row
        elif kind == 1:  # Sub: a running sum along each channel
            out = np.cumsum(row.reshape(width, bpp), axis=0).reshape(stride)
        elif kind == 2:  # Up
            out = row + previous
        else:  # Average and Paeth depend on the byte just decoded: one byte at a time
            out = [0] * stride
            up = previous.tolist()
            values = row.tolist()
            for i in range(stride):
                a = out[i - bpp] if i >= bpp else 0
                c = up[i - bpp] if i >= bpp else 0
                predictor = (a + up[i]) // 2 if kind == 3 else paeth(a, up[i], c)
                out[i] = (values[i] + predictor) & 0xFF
            out = np.asarray(out)
        rows[y] = np.asarray(out, dtype=np.int64) & 0xFF
        previous = rows[y].astype(np.int64)
    rows = rows.reshape(height, width, bpp)
    return width, height, bpp, rows


def check_png(path, width, height):
    w, h, bpp, rows = read_png(path)
    if (w, h) != (width, height):
        raise ValueError(f"{w}x{h} pixels, expected {width}x{height}")
    colours = rows[:, :, :3]
    background = colours[0, 0]
    share = np.count_nonzero(np.any(colours != background, axis=2)) / (w * h)
    if share < 0.01:
        raise ValueError(f"blank: only {share:.2%} of the pixels differ from the background")
    return f"{w}x{h}, {share:.1%} drawn"


def check_svg(path, width, height):
    root = ET.parse(path).getroot()
    if not root.tag.endswith("svg"):
        raise ValueError(f"root element {root.tag}")
    w, h = (float(root.get(k).rstrip("pt")) for k in ("width", "height"))
    if (round(w), round(h)) != (width, height):
        raise ValueError(f"{w}x{h}, expected {width}x{height}")
    drawn = [e for e in root.iter() if e.tag.split("}")[-1] in ("path", "use", "rect", "image")]
    if len(drawn) < 20:
        raise ValueError(f"blank: {len(drawn)} drawing elements")
    return f"{w:g}x{h:g} pt, {len(drawn)} drawing elements"


def check_pdf(path, width, height):
    with tempfile.TemporaryDirectory() as folder:
        stem = os.path.join(folder, "page")
        subprocess.run(["pdftoppm", "-png", "-r", "36", "-singlefile", path, stem], check=True)
        return "rendered " + check_png(stem + ".png", width // 2, height // 2)


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    failed = False
    for path in sys.argv[3:]:
        check = {".png": check_png, ".svg": check_svg, ".pdf": check_pdf}[os.path.splitext(path)[1].lower()]
        try:
            print(f"{path}: {check(path, width, height)}")
        except Exception as e:  # any fault of the file is a failed check
            print(f"{path}: FAILED: {e}")
            failed = True
    sys.exit(1 if failed else 0)


main()
