// Reading and writing the fields of the description's JSON objects, with every failure
// named by its place: "<source>: Puntos[1].Canal: expected an integer, found "three"".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "entities/ensayo_json.h"
#include "platform/datetime.h"

namespace entities {

using Json = nlohmann::ordered_json;  // keeps the fields in the order they are written

// "source: path" (either part may be empty).
std::string Place(const std::string& source, const std::string& path);

// The path of a field of the object at `path`: "Puntos[1]" + "Canal" = "Puntos[1].Canal".
std::string FieldPath(const std::string& path, const std::string& field);

[[noreturn]] void Fail(const std::string& source, const std::string& path,
                       const std::string& what);

// A value as a message shows it: the JSON text of a scalar, "an object", "a list".
std::string Describe(const Json& value);

// Parses a whole document; a syntax error names the line and column; a key repeated
// within one object and a number too large for a double name their path.
Json ParseDocument(const std::string& text, const std::string& source);

// Reads the fields of one object. Each getter records its name as known and returns
// the fallback when the field is missing; RejectUnknownFields, called after the last
// getter, refuses whatever the object holds besides.
class FieldReader {
 public:
  FieldReader(const Json& object, const std::string& source, std::string path);

  int32_t Int32(const char* name, int32_t fallback);
  int64_t Int64(const char* name, int64_t fallback);
  float Float(const char* name, float fallback);
  bool Bool(const char* name, bool fallback);
  platform::DateTime Date(const char* name, platform::DateTime fallback);
  // A text, or null for none.
  std::optional<std::string> Text(const char* name, std::optional<std::string> fallback);

  // An enumeration, by its number or by its member's name ("Acelerometro"); the members
  // are those the rules table lists for the field in this object's list.
  template <class E>
  E Enum(const char* name, E fallback) {
    return static_cast<E>(EnumValue(name, static_cast<int32_t>(fallback)));
  }

  // A list of objects; an empty list when missing.
  const Json& List(const char* name);

  // A reference written as a position in `list` (named `listName`), or null for none.
  template <class T>
  std::shared_ptr<T> Reference(const char* name, const std::vector<std::shared_ptr<T>>& list,
                               const char* listName) {
    const Json* value = Find(name);
    if (value == nullptr || value->is_null()) return nullptr;
    return list[Position(name, *value, list.size(), listName)];
  }

  void RejectUnknownFields() const;

 private:
  const Json* Find(const char* name);
  int32_t EnumValue(const char* name, int32_t fallback);
  size_t Position(const char* name, const Json& value, size_t size, const char* listName) const;
  [[noreturn]] void FailAt(const std::string& field, const std::string& what) const;

  const Json& object_;
  const std::string& source_;
  std::string path_;
  std::vector<std::string> known_;
};

// The positions of the objects of one list, to write references as positions. Refuses
// an empty entry and an object that stands twice (it would come back as two objects).
template <class T>
class ListPositions {
 public:
  ListPositions(const std::vector<std::shared_ptr<T>>& list, const char* listName,
                const std::string& source)
      : list_name_(listName) {
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string path = list_name_ + "[" + std::to_string(i) + "]";
      if (list[i] == nullptr) Fail(source, path, "empty entry (no object)");
      auto [it, inserted] = positions_.emplace(list[i].get(), i);
      if (!inserted) {
        Fail(source, path,
             "the same object already stands at " + list_name_ + "[" +
                 std::to_string(it->second) + "]");
      }
    }
  }

  const std::string& ListName() const { return list_name_; }

  // Position of target, or -1 when it is not in the list.
  int64_t Of(const std::shared_ptr<T>& target) const {
    auto it = positions_.find(target.get());
    return it == positions_.end() ? -1 : static_cast<int64_t>(it->second);
  }

 private:
  std::string list_name_;
  std::unordered_map<const T*, size_t> positions_;
};

// Writes the fields of one object in the order they are added.
class FieldWriter {
 public:
  FieldWriter(const std::string& source, std::string path);

  void Int(const char* name, int64_t value);
  void Float(const char* name, float value);  // refuses a value that is not finite
  void Bool(const char* name, bool value);
  void Date(const char* name, platform::DateTime value);
  void Text(const char* name, const std::string& value);
  void List(const char* name, Json list);

  // Writes target's position in its list, null for none; refuses a foreign object.
  template <class T>
  void Reference(const char* name, const std::shared_ptr<T>& target,
                 const ListPositions<T>& positions) {
    if (target == nullptr) {
      object_[name] = nullptr;
      return;
    }
    const int64_t position = positions.Of(target);
    if (position < 0) {
      Fail(source_, FieldPath(path_, name),
           "refers to an object that is not in " + positions.ListName());
    }
    object_[name] = position;
  }

  Json Take() { return std::move(object_); }

 private:
  Json object_ = Json::object();
  const std::string& source_;
  std::string path_;
};

}  // namespace entities
