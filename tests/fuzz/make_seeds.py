#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (corpus/NAME/seed-*). Each seed follows
the layout its target reads (see the comment at the top of targets/NAME.cpp): valid
inputs of every kind the target knows, from which the fuzzer mutates. Reproducers of
faults found later are added beside them by hand (repro-*), never by this script."""
import json
import math
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


def u8(v): return struct.pack("<B", v & 0xFF)
def u16(v): return struct.pack("<H", v & 0xFFFF)
def u32(v): return struct.pack("<I", v & 0xFFFFFFFF)
def i32(v): return struct.pack("<i", v)
def be16(v): return struct.pack(">H", v & 0xFFFF)
def be32(v): return struct.pack(">I", v & 0xFFFFFFFF)


def chksum(block):
    if len(block) % 2:
        block = block + b"\0"
    s = sum(struct.unpack(">%dH" % (len(block) // 2), block))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


def raw_file(fs, triggers, channels, frames, date=(2024, 3, 18, 9, 30, 0)):
    head = b"KSNFILE\0" + u16(100) + b"".join(u16(x) for x in date) + struct.pack("<f", fs)
    head += u16(len(triggers)) + u16(len(channels))
    return head + b"".join(u16(w) for w in triggers) + b"".join(u16(c) for c in channels) + frames


def frames_for(triggers, channels, count, fs):
    out = bytearray()
    period = max(1, int(fs / 25))  # 25 revolutions per second
    for k in range(count):
        for w in triggers:
            if w & 0xC000:
                out += struct.pack("<f", 100.0 if k % period < period // 2 else 0.0)
            else:
                out += u16(1 if k % period == 0 else 0)
        for c in channels:
            out += struct.pack("<f", 50.0 * math.sin(2 * math.pi * 25 * k / fs + c))
    return bytes(out)


def test_descriptions():
    with open(os.path.join(HERE, "..", "..", "examples", "rotor-kit.json"), "rb") as f:
        write("test_description", "rotor-kit", f.read())
    minimal = {"Fs": 24000, "TiempoDeActualizacion": 1000, "TiempoDeMedicion": 1000,
               "Puntos": [{"Canal": 1, "Sensor": 1, "Sensibilidad": 100}],
               "FormasDeOnda": [{"Punto": 0, "Fs": 3000, "Fmin": 2, "Fmax": 800}],
               "Variables": [{"Tipo": 0, "Fdo": 0}]}
    write("test_description", "minimal", json.dumps(minimal).encode())
    virtual = {"Fs": 12000, "TiempoDeActualizacion": 500, "TiempoDeMedicion": 1000,
               "Puntos": [{"Canal": 1, "Sensor": 3, "Sensibilidad": 7.87, "Trigger": 0},
                          {"Canal": 2, "Sensor": 3, "Sensibilidad": 7.87, "Trigger": 0,
                           "RotacionVirtualHabilitada": True, "PuntoAsociado": 0, "AnguloVirtual": 90}],
               "Triggers": [{"TipoDeEnt": 0, "TriggerIndex": 1, "NivelDeDisparo": 50,
                             "NivelDeHisteresis": 25, "TensionMinima": 1}],
               "FormasDeOnda": [{"Punto": 1, "Magnitud": 3, "Fs": 3000, "Fmin": 2, "Fmax": 800}],
               "Variables": [{"Tipo": 4, "Fdo": 0, "Orden": 1, "Ciclos": 4}, {"Tipo": 5, "Trigger": 0}]}
    write("test_description", "virtual-probe", json.dumps(virtual).encode())


def raw_recordings():
    trig, chans = [0x0001, 0x4002, 0x8003], [1, 2, 3]
    fs = 1000.0
    body = raw_file(fs, trig, chans, frames_for(trig, chans, 300, fs))
    write("raw_recording", "three-kinds", i32(0)[:2] + u16(1) + u8(0) + u8(0) + u16(0) + body)
    body = raw_file(24000.0, [], [1], frames_for([], [1], 100, 24000.0))
    write("raw_recording", "one-channel", u16(0) + u16(1) + u8(0) + u8(0) + u16(0) + body)


def offline():
    trig, chans = [0x0001], [1, 2]
    fs = 1000.0
    body = raw_file(fs, trig, chans, frames_for(trig, chans, 1200, fs))
    write("offline_processing", "all", u8(1) + u8(0) + u8(1) + u8(0) + u8(1) + u8(0) + body)
    write("offline_processing", "range", u8(0) + u8(0) + u8(1) + u8(0) + u8(1) + u8(0) + body)


def derived():
    def below(v): return u32(v)
    edges = b"".join(u16(1 if k % 960 == 0 else 0) for k in range(1000))  # 25 rev/s at 24000
    analog = b"".join(struct.pack("<f", 100.0 if k % 960 < 480 else 0.0) for k in range(500))
    wave = b"".join(struct.pack("<f", math.sin(2 * math.pi * k / 120)) for k in range(500))
    values = b"".join(struct.pack("<f", 1.0 + k) for k in range(20))
    phases = b"".join(struct.pack("<f", 10.0 * k) for k in range(20))
    vectors = b"".join(struct.pack("<fffQ", 1.0, 10.0 * k, 1500.0, 2400 * k) for k in range(20))
    files = b""
    for part in (edges, analog, wave, values, phases, vectors, edges):
        part = part[:2047]
        files += u16(len(part)) + part + u8(1)
    for case in range(16):
        head = below(0) + below(110) + below(3)  # 24000 S/s, Tact 100 ms, waveform 3000 S/s
        args = i32(0) + below(1) + below(1) + below(4) + below(2) + below(100)
        write("derived_files", "case-%02d" % case, head + files + below(case) + args + i32(1000) + i32(50000))


def notes_log():
    def note(title, year=2024):
        return (b"".join(u16(x) for x in (year, 3, 18, 9, 30, 0)) + i32(0) +
                title.ljust(51, b"\0")[:51] + b"description".ljust(513, b"\0"))
    def logg(kind): return b"".join(u16(x) for x in (2024, 3, 18, 9, 30, 0)) + i32(kind) + i32(1) + i32(2)
    for name, notes, log in (("whole", note(b"a") + note(b"b"), logg(1) + logg(3)),
                             ("partial", note(b"a") + note(b"b")[:200], logg(1) + logg(2)[:10]),
                             ("empty", b"", b"")):
        write("notes_log", name, u16(len(notes)) + notes + u16(len(log)) + log +
              u32(5) + b"title" + u32(1) + i32(0) + i32(2))


def firmware():
    def header(fwlen):
        h = (u32(0) + b"brt-unit".ljust(32, b"\0") + b"seed image".ljust(256, b"\0") + b"1.2.3".ljust(32, b"\0") +
             i32(3) + i32(fwlen) + i32(541400123) + b"KSN V2".ljust(32, b"\0") + i32(2) + b"\0\0")
        assert len(h) == 374
        return h
    program = bytes(range(256)) * 4
    write("firmware_image", "signed", u8(1) + header(len(program)) + program)
    # The same image as a file: signature 0x4D524946 and key start 0xA5, as the target's format.
    h = bytearray(header(len(program)))
    h[0:4] = u32(0x4D524946)
    h[372:374] = be16(chksum(bytes(h)))
    scrambled = bytes(b ^ ((0xA5 + i) & 0xFF) for i, b in enumerate(h))
    write("firmware_image", "file", u8(0) + scrambled + program)


def discovery():
    text = (b"Marca:\tCORVEL\nModelo:\tKSN\nHardWare:\tV2\nFirmWare:\t2.1\nCanales:\t16\nTriggers:\t2\n"
            b"Numero de Serie:\t5414-00123\nIp:\t127.0.0.2\nMac:\t02:00:00:00:00:01\n")
    for mode, kind, name in ((3, 0xAD52, "search"), (2, 0xADBB, "assign")):
        write("ksn_discovery", name, u8(mode) + u16(kind) + b"\0\0" + text)
    v1 = text.replace(b"V2", b"V1").replace(b"5414-00123", b"0042")
    write("ksn_discovery", "v1", u8(3) + u16(0xAD52) + b"\0\0" + v1 + b"\0trailing")


def registers():
    entradas = u32(0) + u32(2) + u32(1) + u32(2) + u32(1) + u8(0) + u32(1) + u32(1)
    text = b"Marca:\tCORVEL\nModelo:\tKSN\nHardWare:\tV2\nCanales:\t16\nTriggers:\t2\n"
    write("register_replies", "ident", u8(4 | (0 << 3)) + entradas + text.ljust(512, b"\0"))
    cal = b"".join(i32(10 * c) for c in range(16)) + b"".join(struct.pack("<f", 0.001) for c in range(16)) + bytes(9)
    write("register_replies", "calibration", u8(4 | (1 << 3)) + entradas + cal)
    sets = bytearray(be32(541400002) + b"\0\0" + be32(1) + bytes(6) +
                     b"".join(be32(5) + struct.pack(">f", 0.002) for _ in range(18)))
    sets[4:6] = be16(chksum(bytes(sets)))
    write("register_replies", "settings", u8(5 | (2 << 3)) + entradas + bytes(sets))
    write("register_replies", "keepalive-write", u8(6 | (3 << 3)) + entradas)


def streams():
    for gen in (1, 2):
        name = "ksn%d_stream" % gen
        # A byte k: the next number in order plus (signed k) / 8; 0xFF then any number.
        write(name, "in-order", u8(1) + bytes(20))
        write(name, "loss", u8(1) + bytes([0] * 5 + [8] + [0] * 10))                # one lost
        write(name, "duplicate", u8(1) + bytes([0] * 5 + [0xF8] + [0] * 5))         # a late copy
        write(name, "reorder", u8(1) + bytes([0] * 5 + [8, 0xF0, 8] + [0] * 5))     # one comes late
        write(name, "far", u8(1) + bytes([0] * 5) + b"\xff" + u32(1 << 30) + bytes(3))  # a real jump
        # Raw datagrams of a test of two points and a trigger, built by hand.
        entradas = u32(0) + u32(2) + u32(0) + u32(5) + u32(1) + u8(0) + u32(0) + u32(0)
        cal = bytes(160)
        n = 3 if gen == 2 else 3
        p = 256 // n if gen == 1 else (486 // n) - ((486 // n) * n % 2)
        length = 4 + p * 3 * n
        first = 1 if gen == 1 else 0
        grams = b"".join(u8(1) + be32(first + k) + bytes(length - 4) for k in range(4))
        write(name, "raw", u8(0) + entradas + cal + grams)


def quorra():
    text = (b"Marca:\tCORVEL\nEquipo:\tQRA400\nVersion de Hardware:\t2\nFirmware:\tqra\nVersion de Firmware:\t1.4\n"
            b"Numero de Serie:\t7001\nIp:\t127.0.0.3\nNombre:\tbench\nEstado:\tok\nKsn:\tSi\n")
    header = bytearray(be32(0x52575852) + be32(7001) + be32(100) + be32(0) + be32(0xBEEF) + be32(0) +
                       be32(len(text)) + be32(0) + b"\0\0")
    header[32:34] = be16(chksum(bytes(header[:32])))
    write("quorra_discovery", "reply", u8(0) + u32(0xBEEF) + bytes(header) + text)
    write("quorra_discovery", "signed", u8(1) + u32(0xBEEF) + bytes(34) + text.replace(b"QRA400", b"QRA800"))
    write("quorra_discovery", "no-prefix", u8(1) + u32(1) + bytes(34) + b"Marca:\tOTHER\n")
    steps = u8(1) + bytes(20)
    write("quorra_stream", "in-order", steps)
    write("quorra_stream", "loss-reorder-duplicate", u8(1) + bytes([0] * 5 + [8, 0xF0, 8, 0xF8] + [0] * 5))
    write("quorra_stream", "far", u8(1) + bytes([0] * 5) + b"\xff" + u32(1 << 30) + bytes(3))
    # Raw: a test of two points and the trigger input, four datagrams of zeros.
    entradas = u32(0) + u32(2) + u32(0) + u32(5) + u32(1) + u8(0) + u32(0) + u32(0)
    n = 3
    length = 4 + (486 // n) * 3 * n
    grams = b"".join(u8(1) + be32(k) + bytes(length - 4) for k in range(4))
    write("quorra_stream", "raw", u8(0) + entradas + bytes(118) + grams)


def halden():
    # Built: one point (F = 4), chunks, then counters: in order, one skipped, one repeated.
    head = u8(1) + u32(8) + u32(0) + bytes([3, 5, 7, 9, 11, 13, 15, 17])
    write("halden_stream", "in-order", head + bytes(200))
    write("halden_stream", "gap-and-repeat", head + bytes([0] * 80 + [16] + [0] * 60 + [0xF0] + [0] * 60))
    # Raw: a test of two points and the trigger input, frames of counter, 3 slots.
    entradas = u32(0) + u32(2) + u32(0) + u32(1) + u32(1) + u8(0) + u32(0) + u32(0)
    fct = u32(541400123) + b"".join(i32(0) + struct.pack("<f", 1.0) for _ in range(3))
    frames = b"".join(bytes([k & 0xFF]) + bytes([1, 2, 3, 4, 5, 6, 7, 8, 9]) for k in range(300))
    write("halden_stream", "raw", u8(0) + entradas + fct + u32(4) + u32(1) + bytes([64] * 8) + frames)
    def rwc(op, addr, data):
        body = u16(op) + u32(addr) + u16(len(data)) + data
        return body + u16(sum(body) & 0xFFFF)
    write("halden_registers", "read-reply", u8(0) + u32(0x100) + u16(4) + rwc(0, 0x100, b"\x01\x02\x03\x04"))
    write("halden_registers", "write-reply", u8(1) + u32(0x200) + u16(2) + rwc(1, 0x200, b""))
    write("halden_registers", "signed", u8(2) + u32(0x300) + u16(6) + bytes(16))


def rwx():
    def reply(serial, cmd, seq, ack, addr, data):
        h = bytearray(be32(0x52575852) + be32(serial) + be32(cmd) + be32(seq) + be32(ack) + be32(addr) +
                      be32(len(data)) + b"\0\0")
        h[28:30] = be16(chksum(bytes(h[:28])))
        return bytes(h) + data
    expect = u32(541400123) + u32(430) + u32(7) + u32(9) + u32(0x24000) + u32(16) + u32(0xBEEF)
    write("rwx_replies", "read", u8(0) + expect + reply(541400123, 430, 7, 9, 0x24000, bytes(range(16))))
    ident = u32(541400123) + u32(100) + u32(0) + u32(0xBEEF) + u32(0) + u32(0) + u32(0xBEEF)
    write("rwx_replies", "ident", u8(8) + ident + reply(541400123, 100, 0, 0xBEEF, 0, b"KSN V2 unit"))
    write("rwx_replies", "connect", u8(1) + u32(5) + u32(200) + u32(0) + u32(77) + u32(0) + u32(0) + u32(0) +
          reply(5, 200, 1234, 77, 0, b""))


def vector():
    write("vector_requests", "one", u8(4) + b"\0\0\0\0")
    write("vector_requests", "three", u8(4) + b"abcd" + u8(4) + b"efgh" + u8(4) + b"ijkl")
    write("vector_requests", "short", u8(4) + b"abcd" + u8(3) + b"xyz")


if __name__ == "__main__":
    for folder in os.listdir(CORPUS) if os.path.isdir(CORPUS) else []:
        for f in os.listdir(os.path.join(CORPUS, folder)):
            if f.startswith("seed-"):
                os.remove(os.path.join(CORPUS, folder, f))
    test_descriptions(); raw_recordings(); offline(); derived(); notes_log(); firmware()
    discovery(); registers(); streams(); quorra(); halden(); rwx(); vector()
