// Offline processing from a fuzzed raw file: a fixed description (one trigger input,
// two channels, a waveform, an RMS and a tracked-order variable) rerun over whatever
// header and frames the input holds. The first 6 bytes choose the run: all frames or a
// range, the range's ends [s], the settling time [s], and whether the description takes
// the header's rate or 24000. Procesar either refuses with a result or writes derived
// files whose lengths are whole entries.
#include <filesystem>
#include <string>

#include "entities/ensayo_json.h"
#include "fuzz_input.h"
#include "offline/plb_service.h"

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using Corvel::Brantel::Analyzer::Service::PLBService;
using Corvel::Brantel::Analyzer::Service::RProcces;

namespace {

constexpr const char* kDescripcion = R"({
  "Fs": 24000, "TiempoDeMedicion": 100, "TiempoDeActualizacion": 100, "TiempoDeEstablecimiento": 0,
  "ProcesarTodo": true,
  "Puntos": [
    { "Canal": 1, "Sensor": 1, "Sensibilidad": 100, "VdcCheck": false, "Trigger": 0 },
    { "Canal": 2, "Sensor": 1, "Sensibilidad": 100, "VdcCheck": false, "Trigger": 0 }
  ],
  "Triggers": [ { "TipoDeEnt": 0, "TriggerIndex": 1, "NivelDeDisparo": 50, "NivelDeHisteresis": 25,
                  "TensionMinima": 1, "TipoDeTrg": 0 } ],
  "FormasDeOnda": [ { "Punto": 0, "Magnitud": 0, "Fs": 3000, "Fmin": 2, "Fmax": 800 } ],
  "Variables": [ { "Tipo": 0, "Fdo": 0 }, { "Tipo": 4, "Fdo": 0, "Orden": 1, "Ciclos": 2, "Presentacion": 0 } ]
})";

// Every derived file holds whole entries of its kind.
void CheckWholeEntries(const std::filesystem::path& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const auto size = entry.file_size();
    if (name.ends_with(".vc")) FUZZ_CHECK(size % 20 == 0);
    else if (name.ends_with(".tr")) FUZZ_CHECK(size % 2 == 0);
    else if (name.ends_with(".wf") || name.ends_with(".vr") || name.ends_with(".trv")) FUZZ_CHECK(size % 4 == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const bool todo = in.Flag();
  const int32_t desde = in.Take<uint8_t>(), hasta = in.Take<uint8_t>();  // [s]
  const int32_t establecimiento = in.Take<uint8_t>() % 4;                 // [s]
  const bool fsDelEncabezado = in.Flag();
  in.Take<uint8_t>();
  const auto raw = fuzz::ScratchFolder() / "proceso.ksn";
  const auto folder = fuzz::ScratchFolder() / "proceso";
  std::filesystem::remove_all(folder);
  const auto file = in.Rest();
  fuzz::WriteFile(raw, file);

  PLBService::Close();
  if (!PLBService::Open(raw.string())) return 0;
  auto esy = Entitys::EnsayoFromJson(kDescripcion, "fuzz");
  if (fsDelEncabezado) esy->Fs(PLBService::Fs());
  esy->ProcesarTodo(todo);
  esy->TiempoDeEstablecimiento(establecimiento);
  esy->FechaInicial(PLBService::FechaInicial());
  esy->ProcesarDesde(PLBService::FechaInicial().AddSeconds(desde));
  esy->ProcesarHasta(PLBService::FechaInicial().AddSeconds(hasta));
  PLBService::Init(esy, folder.string());
  const RProcces r = PLBService::Procesar(std::make_shared<Entitys::ProcessEvent>());
  if (r == RProcces::Bien && std::filesystem::exists(folder)) CheckWholeEntries(folder);
  PLBService::Close();
  return 0;
}
