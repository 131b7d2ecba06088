"""Recordings through the module: info, processing as the command line processes,
every error as an exception that says what and where, Ctrl-C, and the one reader."""

import datetime
import filecmp
import json
import os
import signal
import struct
import subprocess
import sys
import textwrap
import threading

import pytest

import brt
from conftest import ROTOR_KIT, cli, cli_json, rotor_kit


def test_info_matches_the_command_line(constant):
    info = constant.info()
    expected = cli_json("info", constant.path)
    assert info["start"] == datetime.datetime.fromisoformat(expected["start"])
    assert info["end"] == datetime.datetime.fromisoformat(expected["end"])
    for key in ("file", "folder", "rate", "frames", "duration", "frame_bytes", "partial_frame_bytes", "channels"):
        assert info[key] == expected[key], key
    assert info["triggers"] == [{"input": 1, "analog": False, "from_channel": False}]
    assert expected["triggers"] == ["input 1 (edge words)"]
    assert constant.notes() == [] and constant.log() == []


def test_processing_writes_the_files_the_command_line_writes(tmp_path):
    for name in ("module", "cli"):
        brt.sim.write_recording(tmp_path / f"{name}.ksn", seconds=14, rpm=1500)
    brt.Recording(tmp_path / "module.ksn").process(ROTOR_KIT)
    r = cli("process", tmp_path / "cli.ksn", "--test", ROTOR_KIT)
    assert r.returncode == 0, r.stderr
    names = sorted(os.listdir(tmp_path / "module"))
    assert names == sorted(os.listdir(tmp_path / "cli")) and len(names) > 20
    match, mismatch, errors = filecmp.cmpfiles(tmp_path / "module", tmp_path / "cli", names, shallow=False)
    assert mismatch == [] and errors == []


def test_without_a_description_processing_uses_the_recordings_own_as_the_command_line(tmp_path):
    # Each folder stores the description it was recorded with, and its derived files
    # were last made with another one (a faster update interval).
    other = tmp_path / "other.json"
    other.write_text(json.dumps(rotor_kit(TiempoDeActualizacion=500)))
    for name in ("module", "cli"):
        brt.sim.write_recording(tmp_path / f"{name}.ksn", seconds=14, rpm=1500)
        (tmp_path / name).mkdir(exist_ok=True)
        (tmp_path / name / "Ensayo.json").write_text(ROTOR_KIT.read_text())
    brt.Recording(tmp_path / "module.ksn").process(other)
    assert cli("process", tmp_path / "cli.ksn", "--test", other).returncode == 0
    rec = brt.Recording(tmp_path / "module.ksn")
    assert rec.test.update_ms == 500  # extractions read the files as they were made

    rec.process()
    r = cli("process", tmp_path / "cli.ksn")
    assert r.returncode == 0, r.stderr
    assert "Ensayo.json (stored with the recording)" in r.stdout
    assert rec.test.update_ms == 1000
    names = sorted(os.listdir(tmp_path / "module"))
    assert names == sorted(os.listdir(tmp_path / "cli"))
    match, mismatch, errors = filecmp.cmpfiles(tmp_path / "module", tmp_path / "cli", names, shallow=False)
    assert mismatch == [] and errors == []
    record = json.loads((tmp_path / "module" / "Derivados.json").read_text())
    assert record["description"]["TiempoDeActualizacion"] == 1000


def test_a_range_is_processed_from_its_settling_time(tmp_path):
    brt.sim.write_recording(tmp_path / "r.ksn", seconds=20)
    rec = brt.Recording(tmp_path / "r.ksn")
    result = rec.process(ROTOR_KIT, start=12, end=18)
    # 10 s of settling before 12 s, then the next update interval: entry 0 at 13 s.
    assert (result["origin"] - rec.start).total_seconds() == 13
    assert rec.origin == result["origin"]
    assert len(rec.trend(8, 13, 18, mode="raw")) == 5


def damaged_header(path):
    brt.sim.write_recording(path, seconds=1)
    with open(path, "r+b") as f:
        f.seek(8)
        f.write(struct.pack("<H", 101))  # Version


@pytest.mark.parametrize("make, expected", [
    (lambda p: None, "cannot be opened"),
    (damaged_header, "Version: 101"),
    (lambda p: p.write_bytes(b"KSNFILE\0"), "file ends after 8 bytes"),
], ids=["missing", "wrong version", "short header"])
def test_a_recording_that_cannot_be_read_raises_naming_the_file(tmp_path, make, expected):
    path = tmp_path / "bad.ksn"
    make(path)
    with pytest.raises(brt.RecordingError, match=expected) as e:
        brt.Recording(path)
    assert str(path) in str(e.value)


def test_a_recording_held_by_another_program_is_refused(tmp_path):
    path = tmp_path / "held.ksn"
    brt.sim.write_recording(path, seconds=1)
    holder = subprocess.Popen([sys.executable, "-c", textwrap.dedent(f"""
        import fcntl, sys
        f = open({str(path)!r}, "rb")
        fcntl.flock(f, fcntl.LOCK_EX)
        print("held", flush=True)
        sys.stdin.read()
        """)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "held\n"
        with pytest.raises(brt.RecordingError, match="in use"):
            brt.Recording(path)
    finally:
        holder.communicate("")
    brt.Recording(path)  # free again


def test_processing_errors_name_what_does_not_fit(tmp_path):
    path = tmp_path / "r.ksn"
    brt.sim.write_recording(path, seconds=12)
    rec = brt.Recording(path)
    test = rotor_kit()
    test["Puntos"][3]["Canal"] = 5
    with pytest.raises(brt.ProcessError, match=r"Puntos\[3\]\.Canal: channel 5 is not in the recording") as e:
        rec.process(test)
    assert e.value.result == "ErrorCfg"
    with pytest.raises(brt.ProcessError, match="the range ends before the derived files would open"):
        rec.process(ROTOR_KIT, start=10.5, end=11)
    with pytest.raises(ValueError, match="is not after the start"):
        rec.process(ROTOR_KIT, start=11, end=10)
    with pytest.raises(brt.TestDescriptionError, match=r"Puntos\[0\]\.Canal"):
        rec.process({"Fs": 24000, "Puntos": [{"Canal": "one"}]})


@pytest.mark.parametrize("call, error, expected", [
    (lambda r: r.waveform(6, 12, time=0.1), IndexError, r"fdo 6: the description's FormasDeOnda list has 6 entries"),
    (lambda r: r.trend(13, 11, 20), IndexError, r"var 13: the description's Variables list has 13 entries"),
    (lambda r: r.speed(1, 12, 1), IndexError, r"trigger 1: the description's Triggers list has 1 entries"),
    (lambda r: r.waveform(0, 100, time=0.1), brt.NoResultError, r"waveform by time: no result \(.*/1\.wf missing or too short"),
    (lambda r: r.vector(0, 12), brt.NoResultError, r"1\.vc: missing; is Variables\[0\] a tracked order\?"),
    (lambda r: r.bode(9, 100, 200), brt.NoResultError, "Bode: no result"),
    (lambda r: r.trend(0, 11, 20, mode="median"), ValueError, "mode 'median'"),
    (lambda r: r.waveform(0, [12], time=0.1), TypeError, "at: expected seconds"),
    (lambda r: r.waveform(0, "noon", time=0.1), ValueError, "at 'noon'"),
    (lambda r: r.spectrum(0, 28, points=8192), brt.NoResultError, "fewer than 8192 samples"),
    (lambda r: r.waterfall(0, 12, 20), ValueError, "give step"),
    (lambda r: r.order_map(0, 0, 12, 20, 1000, 2000, 0), ValueError, "rpm_step must be above 0"),
    (lambda r: r.order_map(0, 0, 20, 12, 1000, 2000, 100), ValueError, "the end is not after the start"),
], ids=["waveform index", "variable index", "trigger index", "past the end", "not a tracked order", "no vectors",
        "unknown mode", "instant of a wrong type", "instant of wrong text", "spectrum past the end",
        "waterfall without rows", "no speed step", "reversed range"])
def test_extraction_errors_are_exceptions_saying_why(constant, call, error, expected):
    with pytest.raises(error, match=expected):
        call(constant)


def test_an_extraction_needs_a_description(tmp_path):
    path = tmp_path / "r.ksn"
    brt.sim.write_recording(path, seconds=1)
    with pytest.raises(brt.Error, match="no test description"):
        brt.Recording(path).trend(0, 0, 1)


def test_a_progress_callback_that_raises_cancels_after_its_block(tmp_path):
    path = tmp_path / "r.ksn"
    brt.sim.write_recording(path, seconds=12)
    rec = brt.Recording(path)
    calls = []

    def progress(percent):
        calls.append(percent)
        raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        rec.process(ROTOR_KIT, progress=progress)
    assert calls == [pytest.approx(16384 * 100 / 288000)]
    assert rec.origin == rec.start  # a cancelled run changes nothing the recording knows


def test_a_second_thread_gets_a_clear_error_while_the_reader_is_busy(tmp_path):
    path = tmp_path / "r.ksn"
    brt.sim.write_recording(path, seconds=12)
    rec = brt.Recording(path)
    inside, tried = threading.Event(), threading.Event()
    refused = []

    def other():
        inside.wait()
        try:
            rec.info()
        except brt.ReaderBusyError as e:
            refused.append(str(e))
        tried.set()

    def progress(percent):
        inside.set()
        tried.wait()

    t = threading.Thread(target=other)
    t.start()
    rec.process(ROTOR_KIT, progress=progress)
    t.join()
    assert len(refused) == 1 and "busy with process" in refused[0] and "brt.batch" in refused[0]
    assert rec.info()["frames"] == 288000  # free once process returned


CHILD = """
import json, os, sys, time
import brt
rec = brt.Recording(sys.argv[1])
seen = []
def progress(percent):
    seen.append(percent)
    if percent >= 15:  # past the settling time: the derived files are open
        print("progress", flush=True)
        time.sleep(0.02)
try:
    rec.process(sys.argv[2], progress=progress)
    outcome = "finished"
except KeyboardInterrupt:
    outcome = "interrupted"
open_files = []
for fd in os.listdir("/proc/self/fd"):
    try:
        open_files.append(os.readlink(f"/proc/self/fd/{fd}"))
    except FileNotFoundError:  # the listing's own descriptor, closed by now
        pass
brt.Recording(sys.argv[1]).info()  # the raw file is free again
print(json.dumps({"outcome": outcome, "last": seen[-1], "open": [f for f in open_files if sys.argv[1][:-4] in f]}))
"""


def test_ctrl_c_during_processing_cancels_and_leaves_the_files_closed(tmp_path):
    path = tmp_path / "long.ksn"
    brt.sim.write_recording(path, seconds=120)
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(path), str(ROTOR_KIT)], stdout=subprocess.PIPE,
                             text=True, env=os.environ)
    assert child.stdout.readline() == "progress\n"
    child.send_signal(signal.SIGINT)
    lines = child.communicate(timeout=120)[0].splitlines()
    assert child.returncode == 0
    result = json.loads(lines[-1])
    assert result["outcome"] == "interrupted"
    assert result["last"] < 100
    assert result["open"] == []
    # A cancelled run leaves the folder as it was: none of its files, no staging left.
    assert not (tmp_path / "long" / "1.wf").exists()
    assert not (tmp_path / "long" / "Proceso.tmp").exists()


def test_simulated_recordings_are_those_of_simulate_recording(tmp_path):
    # The module's writer also records the mark as analog samples, which the command
    # line's does not; the rest must stay the same file.
    args = dict(seconds=3, rpm=1500, ramp_to=2500, ramp_seconds=2)
    brt.sim.write_recording(tmp_path / "module.ksn", **args)
    r = cli("simulate", "recording", tmp_path / "cli.ksn", "--seconds", 3, "--rpm", 1500, "--ramp-to", 2500,
            "--ramp-seconds", 2)
    assert r.returncode == 0, r.stderr
    assert (tmp_path / "module.ksn").read_bytes() == (tmp_path / "cli.ksn").read_bytes()
