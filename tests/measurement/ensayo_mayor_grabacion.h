// The raw recording of the largest test's benchmark signal (ensayo_mayor.h): header,
// input words, then its frames, a second at a time. For the benches that time
// processing of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "ensayo_mayor.h"
#include "platform/datetime.h"
#include "recording/ksn_file.h"

namespace ensayo_mayor {

// Writes `frames` frames (whole seconds of 24000) into `archivo`; false when it cannot be
// written.
inline bool EscribirGrabacion(const std::filesystem::path& archivo, int64_t frames) {
  const auto esy = Construir();
  std::vector<uint16_t> triggers, canales;
  for (size_t t = 0; t < esy->Triggers().size(); ++t) triggers.push_back(static_cast<uint16_t>(t + 1));
  for (size_t p = 0; p < esy->Puntos().size(); ++p) canales.push_back(static_cast<uint16_t>(p + 1));
  const auto encabezado = recording::NuevoEncabezado(platform::DateTime::NowUtc().TruncatedToSecond(), 24000,
                                                     static_cast<uint16_t>(triggers.size()),
                                                     static_cast<uint16_t>(canales.size()));
  std::ofstream out(archivo, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&encabezado), sizeof encabezado);
  out.write(reinterpret_cast<const char*>(triggers.data()), static_cast<std::streamsize>(2 * triggers.size()));
  out.write(reinterpret_cast<const char*>(canales.data()), static_cast<std::streamsize>(2 * canales.size()));
  const size_t bytes = 2 * triggers.size() + 4 * canales.size();
  std::vector<uint8_t> bloque(bytes * 24000);
  const auto sondas = Sondas();
  for (int64_t k = 0; k < frames; k += 24000) {
    for (int64_t i = 0; i < 24000; ++i) Trama(k + i, triggers.size(), sondas, bloque.data() + bytes * i);
    out.write(reinterpret_cast<const char*>(bloque.data()), static_cast<std::streamsize>(bloque.size()));
  }
  return out.good();
}

}  // namespace ensayo_mayor
