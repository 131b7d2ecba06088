// The raw recording of the largest test's benchmark signal (ensayo_mayor.h): header,
// input words, then its frames, a second at a time. For the benches that time
// processing of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "ensayo_mayor.h"
#include "platform/datetime.h"
#include "platform/file.h"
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
  platform::File out;
  if (!out.Open(archivo, platform::File::Access::Write, platform::File::Disposition::CreateAlways,
                platform::File::Share::None) ||
      !recording::EscribirDisposicion(out, encabezado, triggers, canales)) {
    return false;
  }
  const size_t bytes = 2 * triggers.size() + 4 * canales.size();
  std::vector<uint8_t> bloque(bytes * 24000);
  const auto sondas = Sondas();
  for (int64_t k = 0; k < frames; k += 24000) {
    for (int64_t i = 0; i < 24000; ++i) Trama(k + i, triggers.size(), sondas, bloque.data() + bytes * i);
    if (out.Write(bloque.data(), bloque.size()) != static_cast<int64_t>(bloque.size())) return false;
  }
  return true;
}

}  // namespace ensayo_mayor
