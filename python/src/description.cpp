/*
 * Backs the Python class Test: descriptions come in as JSON, from a file, a text or a dict, and go
 * out the same ways, while the checks run on the Ensayo held in between. The library's description
 * and configuration exceptions are rethrown as Error of kind Description, so Python sees one kind
 * of failure for a faulty description. Loading refuses unlisted enumeration numbers unless told to
 * keep them, and Validate can then report them with the other faults.
 */
#include "description.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "bindings.h"
#include "entities/description_rules.h"
#include "entities/ensayo_json.h"
#include "entities/ensayo_summary.h"
#include "errors.h"
#include "processing/configuracion.h"

namespace brtpy {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;

namespace {

// Runs `f` and passes its result through, translating only TestDescriptionError; any other
// exception leaves unchanged.
template <typename F>
auto Described(F&& f) {
  try {
    return f();
  } catch (const Entitys::TestDescriptionError& e) {
    // The library gives a single text here, so it serves both as the message and as the only entry
    // of the fault list.
    throw Error(ErrorKind::Description, e.what(), {e.what()});
  }
}

}  // namespace

namespace {
Entitys::UnlistedValues Unlisted(bool keep) { return keep ? Entitys::UnlistedValues::Keep : Entitys::UnlistedValues::Refuse; }
}  // namespace

Description Description::Load(const std::string& path, bool keepUnlisted) {
  return Described([&] { return Description(Entitys::LoadEnsayo(path, Unlisted(keepUnlisted)), path); });
}

Description Description::FromJson(const std::string& text, const std::string& source, bool keepUnlisted) {
  return Described([&] { return Description(Entitys::EnsayoFromJson(text, source, Unlisted(keepUnlisted)), source); });
}

// Goes through JSON text so that a dict meets the same parser as a file. The dumps call stands
// outside Described: a value that json cannot serialize raises Python's own exception, not a
// description error.
Description Description::FromDict(const py::dict& d, bool keepUnlisted) {
  const std::string text = py::module_::import("json").attr("dumps")(d).cast<std::string>();
  return FromJson(text, "dict", keepUnlisted);
}

std::string Description::ToJson() const {
  return Described([&] { return Entitys::EnsayoToJson(*ensayo_); });
}

// Parses freshly written text, so the dict is independent: editing it leaves the description
// unchanged until FromDict builds a new one from it.
py::dict Description::ToDict() const { return py::module_::import("json").attr("loads")(ToJson()); }

void Description::Save(const std::string& path) const {
  Described([&] {
    Entitys::SaveEnsayo(*ensayo_, path);
    return 0;
  });
}

// Splits the findings of one check by scope: warnings are returned, anything else raises. When
// there is at least one fault, the warnings found beside it are not reported.
std::vector<std::string> Description::Validate() const {
  std::vector<entities::Fault> faults;
  std::vector<std::string> texts, warnings;
  for (entities::Fault& f : entities::Check(*ensayo_, entities::kAllRules)) {
    if (f.rule->scope == entities::kWarning) {
      warnings.push_back(std::move(f.text));
    } else {
      // The text is copied, not moved, because the fault itself goes to `faults` on the next line
      // and FaultList still needs it whole.
      texts.push_back(f.text);
      faults.push_back(std::move(f));
    }
  }
  // The message joins the source with the combined list, while `texts` carries the same faults one
  // by one for Python's .faults.
  if (!faults.empty()) throw Error(ErrorKind::Description, source_ + ": " + entities::FaultList(faults), texts);
  return warnings;
}

// Builds the live-measurement model only for the checks made on the way and discards it.
// LiveRun::Start calls this before configuring the engine, so that a faulty description raises a
// description error and not a connection error.
void Description::ValidateForMeasurement() const {
  try {
    processing::ConstruirModelo(*ensayo_, processing::Destino::EnVivo);
  } catch (const processing::ErrorDeConfiguracion& e) {
    throw Error(ErrorKind::Description, e.what(), e.Faltas());
  }
}

std::string Description::Summary() const { return Entitys::DescribeEnsayo(*ensayo_); }

void BindDescription(py::module_& m) {
  // The load and save lambdas take a filesystem path so that Python may pass either a str or an
  // os.PathLike. The properties read the held Ensayo at each access, with no value cached here.
  py::class_<Description>(m, "Test", "A test description: timing, points, triggers, waveforms and variables.")
      .def_static("load", [](const std::filesystem::path& p, bool keep) { return Description::Load(p.string(), keep); },
                  py::arg("path"), py::arg("keep_unlisted") = false,
                  "Reads a description file (JSON); keep_unlisted keeps enumeration numbers the format does not "
                  "list, for validate() to list them among every fault as check-test does.")
      .def_static("from_json", &Description::FromJson, py::arg("text"), py::arg("source") = "text",
                  py::arg("keep_unlisted") = false)
      .def_static("from_dict", &Description::FromDict, py::arg("description"), py::arg("keep_unlisted") = false,
                  "Builds a description from a dict of its JSON form.")
      .def("to_json", &Description::ToJson)
      .def("to_dict", &Description::ToDict)
      .def("save", [](const Description& d, const std::filesystem::path& p) { d.Save(p.string()); }, py::arg("path"),
           "Writes the description as JSON; a failure leaves an existing file as it was.")
      .def("validate", &Description::Validate,
           "Checks every rule check-test checks: raises TestDescriptionError listing every fault in its words "
           "(also one by one in .faults), else returns the warnings.")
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
