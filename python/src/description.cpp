#include "description.h"

#include <pybind11/stl/filesystem.h>

#include "bindings.h"
#include "entities/ensayo_json.h"
#include "entities/ensayo_summary.h"
#include "errors.h"
#include "processing/configuracion.h"

namespace brtpy {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;

namespace {

template <typename F>
auto Described(F&& f) {
  try {
    return f();
  } catch (const Entitys::TestDescriptionError& e) {
    throw Error(ErrorKind::Description, e.what(), {e.what()});
  }
}

}  // namespace

Description Description::Load(const std::string& path) {
  return Described([&] { return Description(Entitys::LoadEnsayo(path)); });
}

Description Description::FromJson(const std::string& text, const std::string& source) {
  return Described([&] { return Description(Entitys::EnsayoFromJson(text, source)); });
}

Description Description::FromDict(const py::dict& d) {
  const std::string text = py::module_::import("json").attr("dumps")(d).cast<std::string>();
  return FromJson(text, "dict");
}

std::string Description::ToJson() const {
  return Described([&] { return Entitys::EnsayoToJson(*ensayo_); });
}

py::dict Description::ToDict() const { return py::module_::import("json").attr("loads")(ToJson()); }

void Description::Save(const std::string& path) const {
  Described([&] {
    Entitys::SaveEnsayo(*ensayo_, path);
    return 0;
  });
}

void Description::Validate() const {
  try {
    processing::ConstruirModelo(*ensayo_, processing::Destino::EnVivo);
  } catch (const processing::ErrorDeConfiguracion& e) {
    throw Error(ErrorKind::Description, e.what(), e.Faltas());
  }
}

std::string Description::Summary() const { return Entitys::DescribeEnsayo(*ensayo_); }

void BindDescription(py::module_& m) {
  py::class_<Description>(m, "Test", "A test description: timing, points, triggers, waveforms and variables.")
      .def_static("load", [](const std::filesystem::path& p) { return Description::Load(p.string()); }, py::arg("path"), "Reads a description file (JSON).")
      .def_static("from_json", &Description::FromJson, py::arg("text"), py::arg("source") = "text")
      .def_static("from_dict", &Description::FromDict, py::arg("description"),
                  "Builds a description from a dict of its JSON form.")
      .def("to_json", &Description::ToJson)
      .def("to_dict", &Description::ToDict)
      .def("save", [](const Description& d, const std::filesystem::path& p) { d.Save(p.string()); }, py::arg("path"),
           "Writes the description as JSON; a failure leaves an existing file as it was.")
      .def("validate", &Description::Validate,
           "Raises TestDescriptionError listing every fault that configuring a measurement refuses.")
      .def("summary", &Description::Summary, "The one-screen summary that check-test prints.")
      .def_property_readonly("fs", [](const Description& d) { return d.Get()->Fs(); }, "acquisition rate [samples/s]")
      .def_property_readonly("update_ms", [](const Description& d) { return d.Get()->TiempoDeActualizacion(); },
                             "update interval of the variables [ms]")
      .def_property_readonly("settling_s", [](const Description& d) { return d.Get()->TiempoDeEstablecimiento(); },
                             "settling time [s]")
      .def("__repr__", [](const Description& d) {
        const auto& e = *d.Get();
        return "<brt.Test " + std::to_string(e.Puntos().size()) + " points, " + std::to_string(e.Triggers().size()) +
               " triggers, " + std::to_string(e.FormasDeOnda().size()) + " waveforms, " +
               std::to_string(e.Variables().size()) + " variables>";
      });
}

}  // namespace brtpy
