// The ProcessEvent of one long library call (processing, an envelope) made without the
// GIL. After every block the library raises OnAdvance on the calling thread: the
// handler takes the GIL, lets Python run its signal handlers (Ctrl-C raises
// KeyboardInterrupt there) and calls the caller's progress callback with the percent
// done. An exception from either cancels the call; it is raised once the library has
// returned, so its files are closed by then.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <optional>

#include "offline/process_event.h"

namespace brtpy {

namespace py = pybind11;
using Corvel::Brantel::Analyzer::Entitys::ProcessEvent;

class Progress {
 public:
  explicit Progress(py::object callback);  // None: no callback, Ctrl-C still cancels
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  const std::shared_ptr<ProcessEvent>& Event() const { return event_; }
  // With the GIL, after the call: raises what a handler or callback raised, if anything.
  void RaisePending();

 private:
  void Advance(float percent);

  py::object callback_;
  std::shared_ptr<ProcessEvent> event_;
  std::optional<py::error_already_set> pending_;
};

}  // namespace brtpy
