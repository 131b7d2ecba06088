/*
 * Turns JSON text into a tree, reads typed C++ values out of its objects and builds such objects
 * from typed values, reporting refusals as TestDescriptionError with the source and path in front.
 * ParseDocument yields the tree that a FieldReader takes one object at a time; the getters note
 * the names they ask for, and RejectUnknownFields checks the object against those notes at the
 * end. Reader and writer keep references to the source name, and the reader also to its object, so
 * these must outlive them. A FieldWriter gathers fields until Take moves the object out.
 */
#include "entities/json_fields.h"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <limits>
#include <set>
#include <utility>

#include "entities/description_rules.h"

namespace entities {

using Corvel::Brantel::Analyzer::Entitys::TestDescriptionError;

std::string Place(const std::string& source, const std::string& path) {
  if (source.empty()) return path;
  if (path.empty()) return source;
  return source + ": " + path;
}

std::string FieldPath(const std::string& path, const std::string& field) {
  return path.empty() ? field : path + "." + field;
}

void Fail(const std::string& source, const std::string& path, const std::string& what) {
  // With source and path both empty the message stands alone, without a leading ": ".
  const std::string place = Place(source, path);
  throw TestDescriptionError(place.empty() ? what : place + ": " + what);
}

std::string Describe(const Json& value) {
  if (value.is_object()) return "an object";
  if (value.is_array()) return "a list";
  constexpr size_t kMaxShown = 40;  // characters; long strings are cut
  // dump keeps the quotes round a string, so the text "3" and the number 3 look different in a
  // message.
  std::string text = value.dump();
  if (text.size() > kMaxShown) text = text.substr(0, kMaxShown) + "...";
  return text;
}

namespace {

// Follows the parser's events to know where it is, so that a key repeated within one
// object (the JSON library would keep the last value silently) or a number too large
// to read can be named by its path.
class ParseTracker {
 public:
  explicit ParseTracker(const std::string& source) : source_(source) {}

  bool OnEvent(Json::parse_event_t event, const Json& parsed) {
    using Event = Json::parse_event_t;
    switch (event) {
      // A level is pushed when its container opens and popped when it closes, so levels_ runs from
      // the document's root to the innermost open container.
      case Event::object_start: levels_.push_back({true, {}, {}, 0}); break;
      case Event::array_start: levels_.push_back({false, {}, {}, 0}); break;
      case Event::key: OnKey(parsed.get<std::string>()); break;
      case Event::object_end:
      case Event::array_end:
        levels_.pop_back();
        // The container just closed was itself an element of the level below, so a list there
        // moves on. In {"Puntos":[{},{"Canal":1e400}]} the end of the first {} takes the index
        // from 0 to 1, and the number is then named Puntos[1].Canal.
        ElementDone();
        break;
      case Event::value: ElementDone(); break;
    }
    return true;  // keep every value
  }

  // Path of the value being parsed: "Puntos[1].Canal".
  std::string CurrentPath() const { return PathOf(levels_.size()); }

 private:
  struct Level {
    bool is_object;
    std::set<std::string> keys;
    std::string key;  // key of the member being parsed (objects)
    size_t index;     // position of the element being parsed (lists)
  };

  void OnKey(const std::string& key) {
    Level& level = levels_.back();
    if (!level.keys.insert(key).second) {
      // The path stops one level short because the innermost level still holds the previous
      // member's key; the repeated key is appended in its place.
      Fail(source_, FieldPath(PathOf(levels_.size() - 1), key), "field appears more than once");
    }
    level.key = key;
  }

  void ElementDone() {
    // Objects need no step here, as the next key event replaces their key. The stack is empty once
    // the root value itself has ended.
    if (!levels_.empty() && !levels_.back().is_object) ++levels_.back().index;
  }

  // Path through the outermost `depth` levels.
  std::string PathOf(size_t depth) const {
    std::string path;
    for (size_t i = 0; i < depth; ++i) {
      const Level& level = levels_[i];
      path = level.is_object ? FieldPath(path, level.key)
                             : path + "[" + std::to_string(level.index) + "]";
    }
    return path;
  }

  const std::string& source_;
  std::vector<Level> levels_;
};

// The library's message without its prefix: "[json.exception.parse_error.101] parse
// error at line 3, column 5: syntax error ..." becomes "line 3, column 5: syntax error ...".
std::string LibraryText(const std::string& what) {
  std::string text = what;
  const size_t bracket = text.find("] ");
  if (text.starts_with("[json.exception.") && bracket != std::string::npos) {
    text = text.substr(bracket + 2);
  }
  // A message with neither prefix, such as a number overflow, is returned whole after the
  // bracketed part is gone.
  for (const char* prefix : {"parse error at ", "parse error: "}) {
    if (text.starts_with(prefix)) return text.substr(std::string(prefix).size());
  }
  return text;
}

}  // namespace

Json ParseDocument(const std::string& text, const std::string& source) {
  // Declared outside the try block so that the handler below can still ask it where parsing
  // stopped.
  ParseTracker tracker(source);
  try {
    return Json::parse(text, [&tracker](int /*depth*/, Json::parse_event_t event, Json& parsed) {
      return tracker.OnEvent(event, parsed);
    });
  } catch (const Json::parse_error& error) {
    Fail(source, "", LibraryText(error.what()));
  } catch (const Json::out_of_range& error) {
    // A number beyond what a double holds ("1e400").
    Fail(source, tracker.CurrentPath(), LibraryText(error.what()));
  }
}

// ---- FieldReader ----

FieldReader::FieldReader(const Json& object, const std::string& source, std::string path)
    : object_(object), source_(source), path_(std::move(path)) {
  if (!object_.is_object()) {
    Fail(source_, path_, "expected an object, found " + Describe(object_));
  }
}

const Json* FieldReader::Find(const char* name) {
  // Recorded before the lookup, so a field that is absent still counts as known and can be
  // suggested for a misspelt one.
  known_.emplace_back(name);
  auto it = object_.find(name);
  return it == object_.end() ? nullptr : &*it;
}

void FieldReader::FailAt(const std::string& field, const std::string& what) const {
  Fail(source_, FieldPath(path_, field), what);
}

int64_t FieldReader::Int64(const char* name, int64_t fallback) {
  const Json* value = Find(name);
  if (value == nullptr) return fallback;
  // A number written with a fraction or exponent, such as 3.0, is held as floating point and
  // refused here.
  if (!value->is_number_integer()) FailAt(name, "expected an integer, found " + Describe(*value));
  // Parsed non-negative integers are held as uint64_t, so 9223372036854775808 (2^63) would turn
  // negative in get<int64_t>() without this check.
  if (value->is_number_unsigned() &&
      value->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
    FailAt(name, "out of range for a 64-bit integer: " + Describe(*value));
  }
  return value->get<int64_t>();
}

int32_t FieldReader::Int32(const char* name, int32_t fallback) {
  // Int64 records the name and checks the type; the fallback comes from an int32_t and so passes
  // the range check below.
  const int64_t value = Int64(name, fallback);
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    FailAt(name, "out of range for a 32-bit integer: " + std::to_string(value));
  }
  return static_cast<int32_t>(value);
}

int32_t FieldReader::EnumValue(const char* name, int32_t fallback) {
  // Looks the field up directly instead of through Find, because the Int32 path records the name
  // itself. A missing field or an integer goes that way, and an integer is not compared with the
  // listed members.
  const auto it = object_.find(name);
  if (it == object_.end() || it->is_number_integer()) return Int32(name, fallback);
  known_.emplace_back(name);
  // "Puntos[3]" + "Sensor" is the rules' "Puntos[].Sensor".
  const std::string field = path_.substr(0, path_.find('[')) + "[]." + name;
  // Collects the names passed over so far; when no member matches, the loop has run to its end and
  // the messages below can list them all.
  std::string names;
  for (const AllowedValue& member : AllowedValues(field)) {
    if (it->is_string() && it->get<std::string>() == member.name) return member.value;
    names += (names.empty() ? "" : ", ") + std::string(member.name);
  }
  if (!it->is_string()) FailAt(name, "expected a number or a name (" + names + "), found " + Describe(*it));
  FailAt(name, "unknown name " + Describe(*it) + "; one of " + names + " (or its number)");
}

float FieldReader::Float(const char* name, float fallback) {
  const Json* value = Find(name);
  if (value == nullptr) return fallback;
  if (!value->is_number()) FailAt(name, "expected a number, found " + Describe(*value));
  const double number = value->get<double>();
  // Compared as a double, because converting a value outside float's range is undefined. 1e39 is
  // refused, while 0.1 is just rounded to the nearest float.
  if (std::abs(number) > std::numeric_limits<float>::max()) {
    FailAt(name, "out of range for a 32-bit float: " + Describe(*value));
  }
  return static_cast<float>(number);
}

bool FieldReader::Bool(const char* name, bool fallback) {
  const Json* value = Find(name);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) FailAt(name, "expected true or false, found " + Describe(*value));
  return value->get<bool>();
}

platform::DateTime FieldReader::Date(const char* name, platform::DateTime fallback) {
  const Json* value = Find(name);
  if (value == nullptr) return fallback;
  if (value->is_string()) {
    // Text that ParseIso cannot read falls through to the same message as a value that is not a
    // string.
    if (auto date = platform::DateTime::ParseIso(value->get<std::string>())) return *date;
  }
  FailAt(name, "expected a date-time \"YYYY-MM-DDTHH:MM:SS[.fffffff]\", found " + Describe(*value));
}

std::optional<std::string> FieldReader::Text(const char* name, std::optional<std::string> fallback) {
  const Json* value = Find(name);
  if (value == nullptr) return fallback;
  // An explicit null means no text and overrides the fallback, which serves only a missing field.
  if (value->is_null()) return std::nullopt;
  if (!value->is_string()) FailAt(name, "expected a text or null, found " + Describe(*value));
  return value->get<std::string>();
}

const Json& FieldReader::List(const char* name) {
  // Static because the function returns a reference, which must stay valid after the call when the
  // field is missing.
  static const Json kEmpty = Json::array();
  const Json* value = Find(name);
  if (value == nullptr) return kEmpty;
  if (!value->is_array()) FailAt(name, "expected a list, found " + Describe(*value));
  return *value;
}

size_t FieldReader::Position(const char* name, const Json& value, size_t size,
                             const char* listName) const {
  if (!value.is_number_integer()) {
    FailAt(name, std::string("expected a position in ") + listName +
                     " (an integer from 0) or null, found " + Describe(value));
  }
  // The sign is tested first, since a negative number read as uint64_t would become a huge
  // position. With size 3, positions 0 to 2 pass; with an empty list none does.
  const bool negative = !value.is_number_unsigned() && value.get<int64_t>() < 0;
  if (negative || value.get<uint64_t>() >= size) {
    FailAt(name, "refers to " + std::string(listName) + "[" + value.dump() + "], but the list has " +
                     std::to_string(size) + (size == 1 ? " entry" : " entries"));
  }
  return static_cast<size_t>(value.get<uint64_t>());
}

namespace {

// Edit distance, to suggest the field a typo was meant to be.
size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the usual table is enough: before row i is worked out, row[j] is the distance from
  // the first i - 1 characters of a to the first j of b.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
      // Saves the old row[j] before it is overwritten, as the next column needs it as its
      // diagonal. "Cannal" against "Canal" comes to 1, two swapped letters to 2.
      diagonal = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, substitution});
    }
  }
  return row[b.size()];
}

}  // namespace

void FieldReader::RejectUnknownFields() const {
  for (const auto& [key, value] : object_.items()) {
    if (std::find(known_.begin(), known_.end(), key) != known_.end()) continue;
    constexpr size_t kLikelyTypo = 2;  // edits
    std::string what = "unknown field";
    // Starting at 3 lets only distances of 0 to 2 give a suggestion. A later candidate must be
    // strictly closer, so on a tie the name asked for first wins.
    size_t best = kLikelyTypo + 1;
    for (const std::string& candidate : known_) {
      const size_t distance = EditDistance(key, candidate);
      if (distance < best) {
        best = distance;
        what = "unknown field (did you mean \"" + candidate + "\"?)";
      }
    }
    // Throws at the first unknown field in document order, so further ones are not reported in the
    // same run.
    FailAt(key, what);
  }
}

// ---- FieldWriter ----

FieldWriter::FieldWriter(const std::string& source, std::string path)
    : source_(source), path_(std::move(path)) {}

void FieldWriter::Int(const char* name, int64_t value) { object_[name] = value; }

void FieldWriter::Bool(const char* name, bool value) { object_[name] = value; }

void FieldWriter::Date(const char* name, platform::DateTime value) {
  object_[name] = value.ToIso();
}

void FieldWriter::Text(const char* name, const std::string& value) { object_[name] = value; }

void FieldWriter::List(const char* name, Json list) { object_[name] = std::move(list); }

void FieldWriter::Float(const char* name, float value) {
  // JSON has no notation for infinity or NaN, and the library would write them as null.
  if (!std::isfinite(value)) {
    Fail(source_, FieldPath(path_, name), "not a finite number (" + std::to_string(value) + ")");
  }
  // Whole numbers are written as integers ("24000", not "24000.0"); below 2^53 they
  // go through int64 and back exactly. -0 stays a float to keep its sign.
  constexpr float kExactInInt64 = 9007199254740992.0F;  // 2^53
  const bool negative_zero = value == 0 && std::signbit(value);
  if (value == std::trunc(value) && std::abs(value) < kExactInInt64 && !negative_zero) {
    object_[name] = static_cast<int64_t>(value);
    return;
  }
  // The shortest decimal that reads back as the same float ("7.87", not
  // "7.869999885559082"), stored as the double nearest to that decimal.
  char text[32];
  // to_chars adds no terminating zero, so printed.ptr marks the end for from_chars. The buffer's
  // 32 characters exceed the longest shortest-form float.
  const auto printed = std::to_chars(text, text + sizeof text, value);
  double nearest = 0;
  std::from_chars(text, printed.ptr, nearest);
  object_[name] = nearest;
}

}  // namespace entities
