/*
 * Relays progress from a library call into Python and parks the first exception raised there,
 * cancelling the event, until RaisePending rethrows it to the caller.
 */
#include "progress.h"

#include <utility>

namespace brtpy {

Progress::Progress(py::object callback)
    : callback_(std::move(callback)), event_(std::make_shared<ProcessEvent>()) {
  event_->AddOnAdvance([this](float percent) { Advance(percent); });
}

void Progress::Advance(float percent) {
  py::gil_scoped_acquire gil;
  // Once an exception is parked, later advances return here, so the first one is what RaisePending
  // reports.
  if (pending_) return;
  try {
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (!callback_.is_none()) callback_(percent);
  } catch (py::error_already_set& e) {
    pending_.emplace(std::move(e));
    event_->Cancel(true);
  } catch (const std::exception& e) {
    // Nothing may escape into the library's loop: it becomes a Python error as well.
    PyErr_SetString(PyExc_RuntimeError, e.what());
    pending_.emplace();
    event_->Cancel(true);
  }
}

void Progress::RaisePending() {
  if (!pending_) return;
  py::error_already_set e = std::move(*pending_);
  pending_.reset();
  throw e;
}

}  // namespace brtpy
