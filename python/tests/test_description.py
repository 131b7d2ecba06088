"""Test descriptions: load, build from dicts, save, and every fault raised naming its
field, with the command line's own words."""

import json

import pytest

import brt
from conftest import ROTOR_KIT, cli, rotor_kit


def test_a_description_goes_round_through_dicts_and_files(tmp_path):
    test = brt.Test.load(ROTOR_KIT)
    d = test.to_dict()
    assert len(d["Puntos"]) == 4 and len(d["Variables"]) == 13
    assert d["Variables"][9] == {**d["Variables"][9], "Tipo": 4, "Fdo": 0, "Orden": 1}
    again = brt.Test.from_dict(d)
    assert again.to_dict() == d
    again.save(tmp_path / "copy.json")
    assert brt.Test.load(tmp_path / "copy.json").to_dict() == d
    assert (test.fs, test.update_ms, test.settling_s) == (24000, 1000, 10)


def test_the_summary_is_check_tests(tmp_path):
    r = cli("check-test", ROTOR_KIT)
    assert r.returncode == 0
    assert brt.Test.load(ROTOR_KIT).summary() == r.stdout


def with_point_channel(value):
    d = rotor_kit()
    d["Puntos"][1]["Canal"] = value
    return d


def with_variable_field(field, value):
    d = rotor_kit()
    d["Variables"][2][field] = value
    return d


@pytest.mark.parametrize("description, field", [
    (with_point_channel("two"), r"Puntos\[1\]\.Canal"),
    (with_variable_field("Fdo", 17), r"Variables\[2\]\.Fdo"),
    (with_variable_field("Colour", 1), r"Variables\[2\]\.Colour"),
    (rotor_kit(Fs="fast"), r"\bFs\b"),
], ids=["wrong type", "dangling reference", "unknown field", "top-level field"])
def test_faults_in_a_description_name_their_field_as_check_test_does(tmp_path, description, field):
    with pytest.raises(brt.TestDescriptionError, match=field):
        brt.Test.from_dict(description)
    path = tmp_path / "bad.json"
    path.write_text(json.dumps(description))
    with pytest.raises(ValueError) as e:  # a TestDescriptionError is a ValueError too
        brt.Test.load(path)
    r = cli("check-test", path)
    assert r.returncode != 0
    assert r.stderr == f"brt-analyzer: {e.value}\n"


def test_validation_lists_every_fault_in_check_tests_words(tmp_path):
    d = rotor_kit()
    d["Puntos"][2]["Sensibilidad"] = 0
    d["Puntos"][3]["Sensor"] = 7  # a number the format does not list
    d["Variables"][9]["Ciclos"] = 0
    path = tmp_path / "faulty.json"
    path.write_text(json.dumps(d))
    with pytest.raises(brt.TestDescriptionError, match=r"Puntos\[3\]\.Sensor"):
        brt.Test.load(path)  # refused as it loads, unless kept for the fault list
    test = brt.Test.load(path, keep_unlisted=True)
    with pytest.raises(brt.TestDescriptionError) as e:
        test.validate()
    r = cli("check-test", path)
    assert r.returncode != 0
    assert r.stderr.endswith(f"brt-analyzer: {e.value}\n")
    assert len(e.value.faults) == 3
    assert {f.split(":")[0] for f in e.value.faults} == {"Puntos[2].Sensibilidad", "Puntos[3].Sensor", "Variables[9].Ciclos"}
    assert brt.Test.load(ROTOR_KIT).validate() == []  # a sound one passes, without warnings


def test_saving_where_it_cannot_raises_naming_the_file(tmp_path):
    target = tmp_path / "missing-folder" / "t.json"
    with pytest.raises(brt.TestDescriptionError, match="missing-folder"):
        brt.Test.load(ROTOR_KIT).save(target)
