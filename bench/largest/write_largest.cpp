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

#include "../../tests/measurement/ensayo_mayor_grabacion.h"
#include "entities/ensayo_json.h"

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

  if (!ensayo_mayor::EscribirGrabacion(carpeta / "largest.ksn", segundos * 24000)) {
    std::fprintf(stderr, "%s: cannot be written\n", (carpeta / "largest.ksn").c_str());
    return 1;
  }
  return 0;
}
