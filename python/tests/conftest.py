"""Fixtures of the brt module's tests: simulated recordings of the rotor rig, processed
with examples/rotor-kit.json, and brt-analyzer run as a user runs it."""

import json
import os
import subprocess
from pathlib import Path

import pytest

import brt

SOURCE = Path(os.environ.get("BRT_SOURCE_DIR", Path(__file__).resolve().parents[2]))
ROTOR_KIT = SOURCE / "examples" / "rotor-kit.json"
PROGRAM = os.environ.get("BRT_ANALYZER_PROGRAM", str(SOURCE / "build" / "src" / "cli" / "brt-analyzer"))


def cli(*args):
    """brt-analyzer ARGS..., its exit code, output and errors."""
    return subprocess.run([PROGRAM, *map(str, args)], capture_output=True, text=True, timeout=300)


def cli_json(*args):
    r = cli(*args, "--json")
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def rotor_kit(**changes):
    """examples/rotor-kit.json as a dict, with top-level fields changed."""
    d = json.loads(ROTOR_KIT.read_text())
    d.update(changes)
    return d


def processed(folder, name, test=None, **simulation):
    """A simulated recording of the rig, processed by the module with `test`."""
    path = folder / f"{name}.ksn"
    brt.sim.write_recording(path, **simulation)
    rec = brt.Recording(path)
    rec.process(test if test is not None else ROTOR_KIT)
    return rec


@pytest.fixture(scope="session")
def constant(tmp_path_factory):
    """30 s at 3000 rpm; the derived files start at 11 s (10 s of settling)."""
    return processed(tmp_path_factory.mktemp("constant"), "constant", seconds=30)


@pytest.fixture(scope="session")
def runup(tmp_path_factory):
    """A run-up from 600 to 3000 rpm over the first 45 s, then 5 s at 3000 rpm."""
    return processed(tmp_path_factory.mktemp("runup"), "runup", seconds=50, rpm=600, ramp_to=3000, ramp_seconds=45)


@pytest.fixture(scope="session")
def analog(tmp_path_factory):
    """15 s with the once-per-revolution mark recorded as analog samples (TipoDeTrg 1)
    and 2 s of settling."""
    test = rotor_kit(TiempoDeEstablecimiento=2)
    test["Triggers"][0]["TipoDeTrg"] = 1
    return processed(tmp_path_factory.mktemp("analog"), "analog", test=test, seconds=15, analog_trigger=True)
