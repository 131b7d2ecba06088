// The parts of the _brt extension module; each Bind… function adds its classes and
// functions to the module (or a submodule) it is given.
#pragma once

#include <pybind11/pybind11.h>

namespace brtpy {

namespace py = pybind11;

void BindErrors(py::module_& m);
void BindDescription(py::module_& m);
void BindRecording(py::module_& m);
void BindLive(py::module_& m);
void BindSim(py::module_& sim);
void BindSettings(py::module_& settings);
void BindAnalysis(py::module_& analysis);

}  // namespace brtpy
