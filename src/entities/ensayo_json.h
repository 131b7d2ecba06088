// JSON form of a test description, so that a test can live in a file.
//
// The document is one object with the Ensayo's properties and its four lists
// ("Puntos", "Triggers", "FormasDeOnda", "Variables"), each a list of objects with the
// properties of the entity under their own names. Enumerations are integers, dates are
// ISO-8601 text ("2024-03-18T09:30:00", local time; a text with a UTC offset is read as
// the same local instant), and a reference to another entity
// is its 0-based position in the list it belongs to, or null for none. Missing fields
// keep the entity's default; unknown or repeated fields are refused, so that a typo
// cannot pass unnoticed, and so are enumeration numbers the format does not list. The
// options beyond the front end's description ("TratarHuecos", "ToleranciaDeReparacion",
// "SeguimientoExacto") are written only when they are on, so a description that uses
// none of them reads and writes as before.
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "entities/ensayo.h"

namespace Corvel::Brantel::Analyzer::Entitys {

// Any fault of a description file or of a description being saved. The message says
// where: "rotor.json: Variables[3].Fdo: refers to FormasDeOnda[7], but the list has 4
// entries", "rotor.json: line 12, column 5: syntax error ...".
class TestDescriptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the loader does with an enumeration number the format does not list
// (description_rules.h): refuse the file, naming every such field, or keep the value
// (check-test, which then reports it among all the description's faults).
enum class UnlistedValues { Refuse, Keep };

// Reads a description file; references become the very objects of the new lists.
std::shared_ptr<Ensayo> LoadEnsayo(const std::filesystem::path& path, UnlistedValues unlisted = UnlistedValues::Refuse);

// Writes a description file. The text goes to a temporary file beside the target that
// then replaces it, so a failure leaves the previous file as it was. Refuses (throws)
// a reference to an object that is not in its list, an empty list entry, an object
// standing twice in a list and a value that is not a finite number.
void SaveEnsayo(const Ensayo& ensayo, const std::filesystem::path& path);

// The same on text; sourceName names the text in error messages (e.g. a file name).
std::shared_ptr<Ensayo> EnsayoFromJson(const std::string& text, const std::string& sourceName,
                                       UnlistedValues unlisted = UnlistedValues::Refuse);
std::string EnsayoToJson(const Ensayo& ensayo);

}  // namespace Corvel::Brantel::Analyzer::Entitys
