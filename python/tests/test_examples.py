"""The Python examples run as a user runs them: a run-up report drawn to a picture, and a
batch run of simulated recordings with one damaged."""

import csv
import subprocess
import sys

import pytest

from conftest import SOURCE


def test_the_examples_run(tmp_path):
    examples = SOURCE / "examples" / "python"
    report = tmp_path / "report.png"
    r = subprocess.run([sys.executable, examples / "runup_report.py", "--out", report], capture_output=True,
                       text=True, timeout=600)
    assert r.returncode == 0, r.stderr
    assert report.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    assert "Bode points from" in r.stdout
    table = tmp_path / "batch.csv"
    r = subprocess.run([sys.executable, examples / "batch_run.py", "--workers", "2", "--csv", table],
                       capture_output=True, text=True, timeout=600)
    assert r.returncode == 0, r.stderr
    assert "7 processed, 1 failed" in r.stdout
    rows = list(csv.DictReader(open(table)))
    assert [row["status"] for row in rows] == ["ok"] * 5 + ["failed"] + ["ok"] * 2
    assert float(rows[0]["Variables[8]"]) == pytest.approx(1200, rel=1e-3)
