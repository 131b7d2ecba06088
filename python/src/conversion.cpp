/*
 * Turns Python arguments into library values and library times back into Python ones. Instant and
 * DescriptionOf try the accepted Python types one after another and raise a Python error naming
 * what they got when none fits. Times cross as local time in both directions, with the library's
 * 100 ns fractions scaled to and from microseconds.
 */
#include "conversion.h"

#include <cmath>
#include <string>

#include "description.h"
#include "entities/ensayo_json.h"
#include "errors.h"

namespace brtpy {

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;

py::object ToPython(DateTime local) {
  static const py::object datetime = py::module_::import("datetime").attr("datetime");
  const platform::DateParts p = local.Parts();
  // Dividing by 10 drops the last 100 ns digit: a fraction of 1234567 becomes 123456 µs. The
  // datetime is built naive, and astimezone() without an argument takes it as system local time
  // and attaches that offset.
  return datetime(p.year, p.month, p.day, p.hour, p.minute, p.second, p.fraction / 10).attr("astimezone")();
}

DateTime Instant(py::handle value, DateTime zero, const char* name) {
  static const py::object datetime = py::module_::import("datetime").attr("datetime");
  if (py::isinstance<py::float_>(value) || py::isinstance<py::int_>(value)) {
    // Seconds are an offset from `zero` and may be negative: 1.5 gives 15,000,000 ticks after it,
    // -0.5 gives 5,000,000 before.
    const double seconds = value.cast<double>();
    // NaN and infinity have no integer tick count, so they must be refused before llround.
    if (!std::isfinite(seconds)) throw py::value_error(std::string(name) + ": not a finite number of seconds");
    // As the command line reads seconds: rounded to the nearest 100 ns.
    return zero.AddTicks(static_cast<int64_t>(std::llround(seconds * platform::kTicksPerSecond)));
  }
  if (py::isinstance<py::str>(value)) {
    const std::string text = value.cast<std::string>();
    if (const auto d = DateTime::ParseIso(text)) return *d;
    throw py::value_error(std::string(name) + " '" + text + "': expected a date-time such as 2024-03-18T09:30:05, or with its UTC offset "
                           "2024-03-18T09:30:05+01:00");
  }
  if (py::isinstance(value, datetime)) {
    py::object local = py::reinterpret_borrow<py::object>(value);
    // An aware value is moved to local time before its zone is removed; dropping tzinfo first
    // would keep the clock reading of the foreign zone. A naive value is already taken as local.
    if (!local.attr("tzinfo").is_none()) local = local.attr("astimezone")().attr("replace")(py::arg("tzinfo") = py::none());
    platform::DateParts p;
    p.year = local.attr("year").cast<int>();
    p.month = local.attr("month").cast<int>();
    p.day = local.attr("day").cast<int>();
    p.hour = local.attr("hour").cast<int>();
    p.minute = local.attr("minute").cast<int>();
    p.second = local.attr("second").cast<int>();
    // Microseconds to 100 ns units: 250000 becomes 2500000.
    p.fraction = local.attr("microsecond").cast<int64_t>() * 10;
    if (const auto d = DateTime::FromParts(p)) return *d;
    throw py::value_error(std::string(name) + ": a date-time the library cannot hold");
  }
  throw py::type_error(std::string(name) + ": expected seconds from the recording's start, a datetime or an ISO "
                       "date-time text, got " +
                       py::str(py::type::of(value)).cast<std::string>());
}

std::shared_ptr<Ensayo> DescriptionOf(py::handle value) {
  // A brt.Test hands out the Ensayo it holds, not a copy, so changes made through the result show
  // in the caller's object. A dict or a path yields a newly loaded one.
  if (py::isinstance<Description>(value)) return value.cast<const Description&>().Get();
  if (py::isinstance<py::dict>(value)) return Description::FromDict(py::reinterpret_borrow<py::dict>(value)).Get();
  static const py::object pathLike = py::module_::import("os").attr("PathLike");
  if (py::isinstance<py::str>(value) || py::isinstance(value, pathLike)) {
    const std::string path = py::str(py::module_::import("os").attr("fspath")(value)).cast<std::string>();
    return Description::Load(path).Get();
  }
  throw py::type_error("a test description: expected a brt.Test, a dict or the path of a JSON file, got " +
                       py::str(py::type::of(value)).cast<std::string>());
}

std::shared_ptr<Ensayo> CopyOf(const Ensayo& e) { return std::make_shared<Ensayo>(e); }

}  // namespace brtpy
