// _brt: the analyzer library for Python. The brt package (brt/__init__.py) imports it
// and adds what is better written in Python: result series with lazy axes, the live
// context manager and batch processing on Dask.
#include <Python.h>

#include <array>

#include "bindings.h"
#include "errors.h"

namespace brtpy {
namespace {

// The exception classes live as long as the interpreter; they are never released, so
// that no reference is dropped after it has shut down.
std::array<PyObject*, 7> exceptionClasses{};

PyObject* NewException(py::module_& m, const char* name, PyObject* bases, const char* doc) {
  const std::string qualified = std::string("brt.") + name;
  PyObject* cls = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
  if (cls == nullptr) throw py::error_already_set();
  Py_INCREF(cls);  // one reference for the module, one kept here
  m.add_object(name, py::handle(cls));
  return cls;
}

PyObject* Bases(PyObject* first, PyObject* second) {
  return second == nullptr ? PyTuple_Pack(1, first) : PyTuple_Pack(2, first, second);
}

}  // namespace

void BindErrors(py::module_& m) {
  PyObject* base = NewException(m, "Error", nullptr, "Any failure reported by the brt module.");
  const auto kind = [&](ErrorKind k, const char* name, PyObject* also, const char* doc) {
    PyObject* bases = Bases(base, also);
    exceptionClasses[static_cast<size_t>(k)] = NewException(m, name, bases, doc);
    Py_DECREF(bases);
  };
  kind(ErrorKind::Recording, "RecordingError", nullptr, "A raw recording or its folder cannot be used.");
  kind(ErrorKind::Description, "TestDescriptionError", PyExc_ValueError,
       "A test description is faulty; `faults` lists every fault, each naming its field.");
  kind(ErrorKind::Process, "ProcessError", nullptr,
       "Offline processing did not finish; `result` is the library's result name.");
  kind(ErrorKind::NoResult, "NoResultError", PyExc_LookupError, "An extraction has no result, and says why.");
  kind(ErrorKind::ReaderBusy, "ReaderBusyError", nullptr,
       "The process's one recording reader is in use by another thread; use processes for parallel work.");
  kind(ErrorKind::Connect, "ConnectError", nullptr, "A live run could not connect to its instrument.");
  kind(ErrorKind::Run, "RunError", nullptr, "A live run ended by a failure.");

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Error& e) {
      PyObject* cls = exceptionClasses[static_cast<size_t>(e.Kind())];
      py::object instance = py::reinterpret_borrow<py::object>(cls)(e.what());
      py::list faults;
      for (const auto& f : e.Faults()) faults.append(f);
      instance.attr("faults") = faults;
      instance.attr("result") = e.Result().empty() ? py::object(py::none()) : py::object(py::str(e.Result()));
      PyErr_SetObject(cls, instance.ptr());
    }
  });
}

}  // namespace brtpy

PYBIND11_MODULE(_brt, m) {
  m.doc() = "Bindings of the brt analyzer library; use the brt package.";
  brtpy::BindErrors(m);
  brtpy::BindDescription(m);
  brtpy::BindRecording(m);
  brtpy::BindLive(m);
  auto sim = m.def_submodule("sim", "simulated instruments and recordings");
  brtpy::BindSim(sim);
  auto analysis = m.def_submodule("analysis", "spectra of sample arrays");
  brtpy::BindAnalysis(analysis);
  auto settings = m.def_submodule("settings", "network endpoints and constants of the library");
  brtpy::BindSettings(settings);
}
