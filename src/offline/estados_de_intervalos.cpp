/*
 * Marks update intervals, vector records and plot bins as Gap or Ok from the folder's gap record.
 * FrameDeOrigen gives the recording frame of derived entry 0, which ties derived positions to the
 * gaps' frame numbers. EstadosDeIntervalos and EstadosDeVectores both build their gap lookup
 * through Huecos, and EstadosPorBin condenses a list of statuses for plotting.
 */
#include "offline/estados_de_intervalos.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "processing/huecos_por_intervalo.h"
#include "processing/ticks.h"
#include "recording/huecos.h"

namespace offline {

// At 24000 samples/s frame 1 starts at 416.67 ticks and is stored as 416, which scales to 0.9984.
// Rounding gives frame 1 back, where truncation would give 0.
int64_t FrameDeOrigen(platform::DateTime inicio, platform::DateTime origen, float Fs) {
  // The origin is written truncated to 100 ns from a whole frame: the nearest frame.
  return std::llround(static_cast<double>(origen.Ticks() - inicio.Ticks()) * static_cast<double>(Fs) / 1e7);
}

int64_t FrameDeOrigen(const recording::InicioDeDerivados* registro, platform::DateTime origen, float Fs) {
  if (!registro) return 0;
  // Without a first frame, only a record written by the live run fixes the start, at frame 0.
  const bool dice = registro->PrimerFrame || registro->EscritosPor == recording::InicioDeDerivados::Autor::EnVivo;
  if (!dice) return 0;
  // A first frame of 48000 and an origin one second after the record's, at 24000 samples/s, give
  // 72000.
  return registro->PrimerFrame.value_or(0) + FrameDeOrigen(registro->Origen, origen, Fs);
}

namespace {

// The folder's gaps by interval; nothing when it has no gap.
std::optional<processing::HuecosPorIntervalo> Huecos(const std::filesystem::path& carpeta, float Fs, int32_t tactMs,
                                                     int64_t frameOrigen) {
  const auto registro = recording::LeerHuecos(carpeta);
  // The negated test also refuses a NaN rate. On nothing, the callers leave every status at Ok.
  if (!registro || registro->empty() || !(Fs > 0) || tactMs <= 0) return std::nullopt;
  std::vector<processing::HuecosPorIntervalo::Hueco> huecos;
  huecos.reserve(registro->size());
  for (const auto& h : *registro) huecos.push_back({static_cast<int64_t>(h.Frame), int64_t{h.Frames}});
  return processing::HuecosPorIntervalo(Fs, tactMs, frameOrigen, std::move(huecos));
}

}  // namespace

std::vector<entities::ValueStatus> EstadosDeIntervalos(const std::filesystem::path& carpeta, float Fs, int32_t tactMs,
                                                       int64_t frameOrigen, int64_t desde, int64_t n) {
  // A negative n gives an empty list, as a negative size must not reach the unsigned cast.
  std::vector<entities::ValueStatus> estados(static_cast<size_t>(std::max<int64_t>(0, n)), entities::ValueStatus::Ok);
  const auto porIntervalo = Huecos(carpeta, Fs, tactMs, frameOrigen);
  if (!porIntervalo) return estados;
  for (size_t k = 0; k < estados.size(); ++k) {
    if (porIntervalo->EnIntervalo(desde + static_cast<int64_t>(k))) estados[k] = entities::ValueStatus::Gap;
  }
  return estados;
}

std::vector<entities::ValueStatus> EstadosDeVectores(const std::filesystem::path& carpeta, float Fs, int64_t frameOrigen,
                                                     int32_t orden, int32_t ciclos,
                                                     const std::vector<processing::tagVector>& registros) {
  std::vector<entities::ValueStatus> estados(registros.size(), entities::ValueStatus::Ok);
  // The update interval plays no part here: any will do.
  const auto huecos = Huecos(carpeta, Fs, 1000, frameOrigen);
  if (!huecos) return estados;
  const double T = static_cast<double>(processing::TicksPorMuestra(Fs));
  for (size_t k = 0; k < registros.size(); ++k) {
    const double fin = static_cast<double>(uint64_t{registros[k].Tick});
    const double rpm = registros[k].Rpm;
    // Rpm = Orden × 1440000 × Ciclos / (the Ciclos periods [ticks]); a record without a
    // speed is held to its own revolution's end.
    const double periodos = rpm > 0 && std::isfinite(rpm) ? static_cast<double>(orden) * 1440000.0 * ciclos / rpm : 0.0;
    // With orden 1, ciclos 2 and 1440 rpm, periodos is 2000 ticks. For Tick 10000, T = 4 and
    // frameOrigen 0, the stretch runs from frame 8000 / 4 = 2000 to 2500 + 1 = 2501. The lower
    // limit of 0 keeps a record near the start from reaching back before derived entry 0.
    const auto desde = frameOrigen + static_cast<int64_t>(std::floor(std::max(0.0, fin - periodos) / T));
    const auto hasta = frameOrigen + static_cast<int64_t>(std::floor(fin / T)) + 1;
    if (huecos->EnTramo(desde, hasta)) estados[k] = entities::ValueStatus::Gap;
  }
  return estados;
}

std::vector<entities::ValueStatus> EstadosPorBin(const std::vector<entities::ValueStatus>& estados, int64_t bins) {
  std::vector<entities::ValueStatus> porBin(static_cast<size_t>(std::max<int64_t>(0, bins)), entities::ValueStatus::Ok);
  const auto n = static_cast<int64_t>(estados.size());
  for (int64_t b = 0; b < bins; ++b) {
    // Each bin ends where the next begins, so no entry is lost or counted twice: 10 entries in 4
    // bins are cut at 0, 2, 5, 7 and 10. With more bins than entries some are empty and stay Ok.
    const auto desde = estados.begin() + b * n / bins, hasta = estados.begin() + (b + 1) * n / bins;
    if (std::find(desde, hasta, entities::ValueStatus::Gap) != hasta) porBin[static_cast<size_t>(b)] = entities::ValueStatus::Gap;
  }
  return porBin;
}

}  // namespace offline
