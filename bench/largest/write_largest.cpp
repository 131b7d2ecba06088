// Writes the largest test (16 points, 4 triggers, 16 waveforms, 32 variables of which 8
// tracked orders) as a description file and a raw recording of it, for timing `process`
// of it against another build:
//
//     bench_largest OUT_FOLDER [SECONDS]   (default 600 s)
//
// writes OUT_FOLDER/largest.json (triggers as edge words, TipoDeTrg 0) and
// OUT_FOLDER/largest.ksn, the frames of the model's benchmark signal.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../../tests/measurement/ensayo_mayor.h"
#include "entities/ensayo_json.h"
#include "platform/datetime.h"
#include "recording/ksn_file.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_FOLDER [SECONDS]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path carpeta = argv[1];
  const int64_t segundos = argc > 2 ? std::atoll(argv[2]) : 600;
  std::filesystem::create_directories(carpeta);
  const auto esy = ensayo_mayor::Construir();
  Corvel::Brantel::Analyzer::Entitys::SaveEnsayo(*esy, carpeta / "largest.json");

  std::vector<uint16_t> triggers, canales;
  for (size_t t = 0; t < esy->Triggers().size(); ++t) triggers.push_back(static_cast<uint16_t>(t + 1));
  for (size_t p = 0; p < esy->Puntos().size(); ++p) canales.push_back(static_cast<uint16_t>(p + 1));
  const auto encabezado = recording::NuevoEncabezado(platform::DateTime::NowUtc().TruncatedToSecond(), 24000,
                                                     static_cast<uint16_t>(triggers.size()),
                                                     static_cast<uint16_t>(canales.size()));
  std::ofstream out(carpeta / "largest.ksn", std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&encabezado), sizeof encabezado);
  out.write(reinterpret_cast<const char*>(triggers.data()), static_cast<std::streamsize>(2 * triggers.size()));
  out.write(reinterpret_cast<const char*>(canales.data()), static_cast<std::streamsize>(2 * canales.size()));
  const size_t bytes = 2 * triggers.size() + 4 * canales.size();
  std::vector<uint8_t> bloque(bytes * 24000);
  const auto sondas = ensayo_mayor::Sondas();
  for (int64_t k = 0; k < segundos * 24000; k += 24000) {
    for (int64_t i = 0; i < 24000; ++i) ensayo_mayor::Trama(k + i, triggers.size(), sondas, bloque.data() + bytes * i);
    out.write(reinterpret_cast<const char*>(bloque.data()), static_cast<std::streamsize>(bloque.size()));
  }
  if (!out.good()) {
    std::fprintf(stderr, "%s: cannot be written\n", (carpeta / "largest.ksn").c_str());
    return 1;
  }
  return 0;
}
