// What crosses between Python and the library: sample arrays (handed over without a
// copy), date-times, instants and test descriptions.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <vector>

#include "entities/ensayo.h"
#include "platform/datetime.h"

namespace brtpy {

namespace py = pybind11;
using Corvel::Brantel::Analyzer::Entitys::Ensayo;
using platform::DateTime;

// A numpy array that takes over the library's buffer: no sample is copied, and the
// array's base is the capsule that owns the vector (freed with the last view).
template <typename T>
py::array_t<T> TakeOver(std::vector<T>&& values) {
  auto* owner = new std::vector<T>(std::move(values));
  py::capsule base(owner, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  // An empty vector may have no storage; numpy wants a pointer all the same.
  static T none{};
  T* data = owner->empty() ? &none : owner->data();
  return py::array_t<T>({static_cast<py::ssize_t>(owner->size())}, {static_cast<py::ssize_t>(sizeof(T))}, data, base);
}

// The same for a table of rows × columns held row after row.
template <typename T>
py::array_t<T> TakeOver(std::vector<T>&& values, size_t rows, size_t columns) {
  py::array_t<T> flat = TakeOver(std::move(values));
  return flat.reshape({static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(columns)});
}

// A library date-time (local time) as an aware datetime.datetime in local time.
py::object ToPython(DateTime local);

// An instant given from Python: seconds (int or float) after `zero`, or a
// datetime.datetime (naive: local time; aware: converted to local time), or ISO-8601
// local date-time text. `name` names the argument in the error.
DateTime Instant(py::handle value, DateTime zero, const char* name);

// A test description given from Python: a brt.Test, a dict in the JSON form, or the
// path of a JSON file. Faults raise TestDescriptionError.
std::shared_ptr<Ensayo> DescriptionOf(py::handle value);

// A fresh copy of a description's timing and lists (the entities are shared, which
// the offline reader only reads), so that setting its time reference or range leaves
// the caller's description as it was.
std::shared_ptr<Ensayo> CopyOf(const Ensayo& e);

}  // namespace brtpy
