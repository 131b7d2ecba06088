"""Live runs against the simulated KSN unit in this process: the values of every
update interval within the demo's bounds of the rig's truth, failures and Ctrl-C said
as exceptions, and a disconnect that never waits for Python."""

import math
import os
import signal
import threading

import pytest

import brt
from conftest import rotor_kit

# The rotor-kit test with 2 s of settling, so that updates start soon.
TEST = rotor_kit(TiempoDeEstablecimiento=2)


def first_updates(run, count):
    updates = []
    for update in run:
        updates.append(update)
        if len(updates) == count:
            break
    return updates


def within(measured, truth, relative):
    return abs(measured - truth) <= relative * abs(truth)


def phase_off(measured, truth):
    return abs(math.remainder(measured - truth, 360))


def test_a_live_run_measures_the_rigs_truth(tmp_path):
    rig = brt.sim.rotor_rig()
    record = tmp_path / "live.ksn"
    with brt.sim.KsnUnit() as unit, brt.live(TEST, unit, record=record) as run:
        assert run.instrument["channels"] == 16
        updates = first_updates(run, 3)
    assert run.end == {"name": "Ninguna", "text": "the measurement was stopped", "failure": False}
    assert [u.seconds for u in updates] == sorted({u.seconds for u in updates})
    assert [u.instant for u in updates] == sorted(u.instant for u in updates)
    assert updates[0].instant.utcoffset() is not None
    last = updates[-1]
    assert [p.status for p in last.points] == ["ok"] * 4
    assert all(p.vdc == pytest.approx(-9.0, abs=0.1) for p in last.points[:2])  # the probes' gap [V]
    v = last.variables
    # The demo's bounds: speed 0.1 %, levels and order amplitudes 2 %, phases 2 degrees.
    assert within(v[8].value, rig["rpm"], 0.001)
    assert within(last.triggers[0], rig["rpm"], 0.001)
    shaft_hz = rig["rpm"] / 60
    velocity = [dict(o, amplitude=o["amplitude"] * 9810 / (2 * math.pi * o["order"] * shaft_hz))
                for o in rig["accelerometers"][0]["orders"]]  # g to mm/s
    assert within(v[0].value, brt.sim.rms(velocity), 0.02)
    probe = rig["probes"][0]["orders"]  # Puntos[0], at 45 degrees, the displacement of FormasDeOnda[0]
    assert within(v[4].value, brt.sim.peak_to_peak(probe), 0.02)
    for var, order in ((9, 1), (11, 2)):  # tracked orders, peak-to-peak; phase + point angle 45 - trigger angle 0
        truth = next(o for o in probe if o["order"] == order)
        assert within(v[var].value, 2 * truth["amplitude"], 0.02)
        assert phase_off(v[var].phase, truth["phase"] + 45) <= 2
        assert v[var].frequency == pytest.approx(rig["rpm"] * order, rel=0.001)
    # Every value measured as described, in the unit measure gives it.
    assert [x.status for x in v] == ["ok"] * len(v)
    assert (v[0].unit, v[4].unit, v[8].unit, v[9].unit) == ("mm/s", "µm", "rpm", "µm")
    # The recording reads back.
    assert brt.Recording(record).info()["duration"] >= 2


def test_a_value_whose_sensor_is_out_of_its_dc_window_says_so():
    # The first probe sits at -9 V; a window of -5 to -2 V puts it out, and with it
    # every variable drawn from it: of its waveform (4, and the orders 9 and 11) or of
    # the point itself (7).
    test = rotor_kit(TiempoDeEstablecimiento=2)
    test["Puntos"][0].update(VdcLow=-5, VdcHigh=-2)
    with brt.sim.KsnUnit() as unit, brt.live(test, unit) as run:
        last = first_updates(run, 2)[-1]
    assert last.points[0].status == "DC too low"
    faulty = {4, 7, 9, 11}
    assert [v.status for v in last.variables] == [
        "dc_out_of_window" if i in faulty else "ok" for i in range(len(last.variables))]


def test_a_run_that_fails_raises_when_the_block_ends():
    with brt.sim.KsnUnit() as unit:
        with pytest.raises(brt.RunError, match="register link"):
            with brt.live(TEST, unit) as run:
                run.next(timeout=30)
                unit.drop_link()
                assert list(run) is not None  # the updates end with the run
        assert run.end["failure"] and run.end["name"] == "KeepAlive"


def test_no_unit_at_the_address_is_a_connect_error():
    with pytest.raises(brt.ConnectError, match="127.0.0.9"):
        with brt.live(TEST, "127.0.0.9", connect_timeout=20):
            pass


def test_a_faulty_description_is_refused_before_connecting():
    d = rotor_kit()
    d["Variables"][9]["Ciclos"] = 0
    with pytest.raises(brt.TestDescriptionError, match=r"Variables\[9\]\.Ciclos") as e:
        with brt.live(d, "127.0.0.9"):
            pass
    assert len(e.value.faults) == 1


def test_leaving_the_block_wakes_a_reader_blocked_in_another_thread():
    with brt.sim.KsnUnit() as unit:
        run = brt.live(TEST, unit)
        seen = []
        with run:
            run.next(timeout=30)
            reader = threading.Thread(target=lambda: seen.extend(run))
            reader.start()  # blocks in the engine's queue without the GIL
        reader.join(timeout=30)
        assert not reader.is_alive()
        # A new run starts at once: the engine is idle again.
        with brt.live(TEST, unit) as again:
            assert again.next(timeout=30) is not None


def test_ctrl_c_while_waiting_for_an_update_disconnects():
    with brt.sim.KsnUnit() as unit:
        run = brt.live(TEST, unit)
        waiting = threading.Event()
        killer = threading.Thread(target=lambda: (waiting.wait(), os.kill(os.getpid(), signal.SIGINT)))
        with pytest.raises(KeyboardInterrupt):
            with run:
                run.next(timeout=30)
                killer.start()
                waiting.set()
                while True:
                    run.next(timeout=30)
        killer.join()
        assert run.end is not None and not run.end["failure"]


def test_a_second_run_at_once_is_refused_and_the_first_goes_on():
    with brt.sim.KsnUnit() as unit, brt.live(TEST, unit) as run:
        with pytest.raises(brt.ConnectError, match="run is active"):
            with brt.live(TEST, unit):
                pass
        assert run.next(timeout=30) is not None
