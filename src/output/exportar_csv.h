// Tables as CSV, with each column's unit in its header: "# name: value" lines for the
// single values, then "name [unit],…", then one row per entry (numbers to 9
// significant digits, enough for any float32 to read back exactly).
#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace output {

struct ColumnaCsv {
  std::string nombre, unidad;
  std::vector<double> valores;
  std::vector<std::string> textos;  // a column of texts (keys), in place of values
  size_t Filas() const { return textos.empty() ? valores.size() : textos.size(); }
};

using ValoresCsv = std::vector<std::pair<std::string, std::string>>;  // name, value as text

// Throws ErrorDeSalida when the columns differ in length.
void EscribirCsv(std::ostream& out, const ValoresCsv& valores, std::span<const ColumnaCsv> columnas);
// The same into a file; the destination is untouched on failure.
void ExportarCsv(const std::filesystem::path& archivo, const ValoresCsv& valores, std::span<const ColumnaCsv> columnas);

}  // namespace output
