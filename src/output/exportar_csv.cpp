/*
 * Writes a table of columns as CSV, either to a stream or to a file. EscribirCsv checks the
 * columns, then writes the single values, the header row and the data rows. ExportarCsv runs it on
 * a temporary file and publishes that under the real name only after the stream has been flushed
 * and found good.
 */
#include "output/exportar_csv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "output/archivo_temporal.h"
#include "output/error_de_salida.h"
#include "output/grafico.h"

namespace output {

void EscribirCsv(std::ostream& out, const ValoresCsv& valores, std::span<const ColumnaCsv> columnas) {
  // Checked before anything is written: the row loop indexes each column by the first one's row
  // count, so a shorter column would be read past its end.
  for (const auto& c : columnas) {
    if (c.Filas() != columnas.front().Filas()) {
      throw ErrorDeSalida("CSV: column " + c.nombre + " has " + std::to_string(c.Filas()) + " rows, column " +
                          columnas.front().nombre + " " + std::to_string(columnas.front().Filas()));
    }
  }
  for (const auto& [nombre, valor] : valores) out << "# " << nombre << ": " << valor << "\n";
  if (columnas.empty()) return;
  for (size_t i = 0; i < columnas.size(); ++i) out << (i ? "," : "") << ConUnidad(columnas[i].nombre, columnas[i].unidad);
  out << "\n";
  char numero[32];
  for (size_t f = 0; f < columnas.front().Filas(); ++f) {
    for (size_t i = 0; i < columnas.size(); ++i) {
      out << (i ? "," : "");
      if (!columnas[i].textos.empty()) {
        out << columnas[i].textos[f];
        continue;
      }
      std::snprintf(numero, sizeof numero, "%.9g", columnas[i].valores[f]);
      out << numero;
    }
    out << "\n";
  }
}

void ExportarCsv(const std::filesystem::path& archivo, const ValoresCsv& valores, std::span<const ColumnaCsv> columnas) {
  ArchivoTemporal temporal(archivo);
  {
    std::ofstream out(temporal.Ruta(), std::ios::trunc);
    try {
      EscribirCsv(out, valores, columnas);
    } catch (const ErrorDeSalida& e) {
      // EscribirCsv knows only a stream, so the file's name is added here.
      throw ErrorDeSalida(archivo.string() + ": " + e.what());
    }
    // Pushes out buffered bytes now, so that a failed write shows before publishing.
    out.flush();
    if (!out) throw ErrorDeSalida(archivo.string() + ": writing failed: " + std::strerror(errno));
  }
  temporal.Publicar();
}

}  // namespace output
