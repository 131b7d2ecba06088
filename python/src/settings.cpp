// brt.settings: the library's network endpoints and constants, as `brt-analyzer
// settings` lists them and `--set NAME=VALUE` changes them.
#include <string>

#include "bindings.h"
#include "settings/settings.h"

namespace brtpy {

using namespace pybind11::literals;

// Lets Python read and change the settings table. Both list and get call settings::List() afresh
// instead of keeping a copy here, and set passes on SetByName's own reason for a refusal as a
// ValueError.
void BindSettings(py::module_& s) {
  s.def("list", [] {
    py::list out;
    for (const auto& i : settings::List()) {
      out.append(py::dict("name"_a = i.name, "value"_a = i.value, "default"_a = i.defaultValue,
                          "environment"_a = i.environment, "meaning"_a = i.meaning));
    }
    return out;
  }, "Every setting with its value, default, environment variable and meaning.");
  s.def("set", [](const std::string& name, const std::string& value) {
    std::string why;
    if (!settings::SetByName(name, value, &why)) throw py::value_error(why);
  }, py::arg("name"), py::arg("value"), "Changes a setting for the rest of the process; ValueError when it does not fit.");
  s.def("get", [](const std::string& name) {
    for (const auto& i : settings::List()) {
      // The match is exact, case included; a name that reaches the end of the list raises KeyError
      // instead of returning None.
      if (name == i.name) return i.value;
    }
    throw py::key_error(name + ": no such setting");
  }, py::arg("name"));
}

}  // namespace brtpy
