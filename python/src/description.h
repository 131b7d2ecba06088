// brt.Test: a test description (Ensayo and its lists) held by the library, loaded from
// its JSON form, built from a dict of that form, checked and saved.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "entities/ensayo.h"

namespace brtpy {

namespace py = pybind11;
using Corvel::Brantel::Analyzer::Entitys::Ensayo;

class Description {
 public:
  explicit Description(std::shared_ptr<Ensayo> e) : ensayo_(std::move(e)) {}

  static Description Load(const std::string& path);
  // `source` names the text in error messages.
  static Description FromJson(const std::string& text, const std::string& source);
  static Description FromDict(const py::dict& d);

  std::string ToJson() const;
  py::dict ToDict() const;
  void Save(const std::string& path) const;
  // Raises TestDescriptionError listing every fault, as configuring a measurement
  // would refuse the description.
  void Validate() const;
  std::string Summary() const;

  const std::shared_ptr<Ensayo>& Get() const { return ensayo_; }

 private:
  std::shared_ptr<Ensayo> ensayo_;
};

}  // namespace brtpy
