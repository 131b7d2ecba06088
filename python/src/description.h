// brt.Test: a test description (Ensayo and its lists) held by the library, loaded from
// its JSON form, built from a dict of that form, checked and saved.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "entities/ensayo.h"

namespace brtpy {

namespace py = pybind11;
using Corvel::Brantel::Analyzer::Entitys::Ensayo;

class Description {
 public:
  // `source` names the description in fault lists (its file, "dict" ...).
  explicit Description(std::shared_ptr<Ensayo> e, std::string source = "the test description")
      : ensayo_(std::move(e)), source_(std::move(source)) {}

  // `keepUnlisted`: an enumeration number the format does not list is kept, for
  // Validate to list among the other faults (as check-test does), instead of refused.
  static Description Load(const std::string& path, bool keepUnlisted = false);
  static Description FromJson(const std::string& text, const std::string& source, bool keepUnlisted = false);
  static Description FromDict(const py::dict& d, bool keepUnlisted = false);

  std::string ToJson() const;
  py::dict ToDict() const;
  void Save(const std::string& path) const;
  // Every rule check-test applies: raises TestDescriptionError listing every fault in
  // check-test's words; else returns the warnings' texts.
  std::vector<std::string> Validate() const;
  // The faults configuring a measurement refuses, raised the same way.
  void ValidateForMeasurement() const;
  std::string Summary() const;

  const std::shared_ptr<Ensayo>& Get() const { return ensayo_; }

 private:
  std::shared_ptr<Ensayo> ensayo_;
  std::string source_;
};

}  // namespace brtpy
