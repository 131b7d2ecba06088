// The raw recording reader and CopiarKSN: the input is a raw file (after 8 bytes that
// choose the copied range). PLBService::Open either refuses it or gives getters that
// answer for every position; a copy of any range of an accepted file is a raw file that
// Open accepts with the same inputs and rate.
#include "entities/ensayo.h"
#include "fuzz_input.h"
#include "offline/plb_service.h"

using Corvel::Brantel::Analyzer::Entitys::Ensayo;
using Corvel::Brantel::Analyzer::Service::PLBService;
using Corvel::Brantel::Analyzer::Service::RProcces;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const int32_t desde = in.Take<int16_t>(), largo = in.Take<int16_t>();  // [s]
  const int32_t establecimiento = in.Take<uint8_t>() % 4;                 // [s]
  in.Take<uint8_t>();
  in.Take<uint16_t>();
  const auto source = fuzz::ScratchFolder() / "fuente.ksn";
  const auto copy = fuzz::ScratchFolder() / "copia.ksn";
  fuzz::WriteFile(source, in.Rest());

  PLBService::Close();
  if (!PLBService::Open(source.string())) {
    FUZZ_CHECK(!PLBService::UltimoError().empty());
    return 0;
  }
  const auto inicio = PLBService::FechaInicial();
  FUZZ_CHECK(PLBService::FechaFinal() >= inicio);
  const float fs = PLBService::Fs();
  const int32_t canales = PLBService::CantCanales(), triggers = PLBService::CantTriggers();
  int32_t palabras[2][20] = {};
  for (int32_t i = -1; i <= 17; ++i) palabras[0][i + 1] = PLBService::CanalEntrada(i);
  for (int32_t i = -1; i <= 5; ++i) {
    palabras[1][i + 1] = PLBService::TriggerEntrada(i) | PLBService::TriggerFromChannel(i) << 16 |
                         PLBService::TriggerAnalogico(i) << 17;
  }

  auto esy = std::make_shared<Ensayo>();
  esy->TiempoDeEstablecimiento(establecimiento);
  PLBService::Init(esy, (fuzz::ScratchFolder() / "carpeta").string());
  const auto hasta = inicio.AddSeconds(desde + largo);
  const RProcces r = PLBService::CopiarKSN(copy.string(), inicio.AddSeconds(desde), hasta,
                                           std::make_shared<Corvel::Brantel::Analyzer::Entitys::ProcessEvent>());
  if (r != RProcces::Bien) return 0;
  PLBService::Close();
  FUZZ_CHECK(PLBService::Open(copy.string()));
  FUZZ_CHECK(PLBService::Fs() == fs);
  FUZZ_CHECK(PLBService::CantCanales() == canales && PLBService::CantTriggers() == triggers);
  for (int32_t i = -1; i <= 17; ++i) FUZZ_CHECK(palabras[0][i + 1] == PLBService::CanalEntrada(i));
  for (int32_t i = -1; i <= 5; ++i) {
    FUZZ_CHECK(palabras[1][i + 1] == (PLBService::TriggerEntrada(i) | PLBService::TriggerFromChannel(i) << 16 |
                                      PLBService::TriggerAnalogico(i) << 17));
  }
  PLBService::Close();
  return 0;
}
