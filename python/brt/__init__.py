"""The brt analyzer library for Python.

- ``brt.Recording(path)``: a finished recording: its header, inputs, notes and log,
  offline processing (``process``) and every extraction of ``brt-analyzer extract`` as
  numpy arrays with their axes.
- ``brt.Test``: test descriptions: ``load``, ``from_dict``, ``validate``, ``save``.
- ``brt.live(test, instrument)``: a live measurement, one result per update interval.
- ``brt.sim``: a simulated KSN unit and simulated recordings of the rotor rig.
- ``brt.analysis.spectrum``: spectra of sample arrays.
- ``brt.batch.process_many``: many recordings processed on a Dask cluster.

The library keeps one recording reader per process: calls on recordings run one at a
time (``ReaderBusyError`` otherwise); run recordings in parallel as processes, as
``brt.batch`` does.
"""

from brt._brt import (
    ConnectError,
    Error,
    NoResultError,
    ProcessError,
    ReaderBusyError,
    RecordingError,
    RunError,
    Test,
    TestDescriptionError,
)
from brt import analysis
from brt._brt import settings, sim
from brt.live import Live, Update, live
from brt.recording import Bode, Curve, Map, Recording, Series, Speed, SpeedProfile, Vector

__all__ = [
    "Bode", "ConnectError", "Curve", "Error", "Live", "Map", "NoResultError", "ProcessError", "ReaderBusyError",
    "Recording", "RecordingError", "RunError", "Series", "Speed", "SpeedProfile", "Test", "TestDescriptionError", "Update",
    "Vector", "analysis", "live", "settings", "sim",
]
