/*
 * Wraps samples held in memory as a series read through a callback, and reads any such series back
 * whole.
 */
#include "output/datos_de_exportacion.h"

#include <algorithm>
#include <memory>

#include "output/error_de_salida.h"

namespace output {

SerieExportable SerieEnMemoria(std::string nombre, std::string unidad, double fs, double t0, std::vector<float> valores) {
  SerieExportable s;
  s.nombre = std::move(nombre);
  s.unidad = std::move(unidad);
  s.fs = fs;
  s.t0 = t0;
  // The count must be taken before valores is moved from.
  s.muestras = valores.size();
  // Copies of the series share this one buffer, which lives as long as any copy's reader.
  auto datos = std::make_shared<const std::vector<float>>(std::move(valores));
  s.leer = [datos](size_t desde, std::span<float> destino) {
    // Subtracting avoids overflow in desde + size: with 10 samples, 3 from 8 fail because only 2
    // remain.
    if (desde > datos->size() || destino.size() > datos->size() - desde) return false;
    std::copy_n(datos->begin() + static_cast<std::ptrdiff_t>(desde), destino.size(), destino.begin());
    return true;
  };
  return s;
}

std::vector<float> LeerSerie(const SerieExportable& s) {
  std::vector<float> v(s.muestras);
  if (!s.leer || !s.leer(0, v)) throw ErrorDeSalida(s.nombre + ": its " + std::to_string(s.muestras) + " samples cannot be read");
  return v;
}

}  // namespace output
