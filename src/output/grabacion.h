// A recording's derived files read for pictures, spectra and exports: waveform blocks,
// trends, the trigger's exact edge times, the tracked orders' vector records, and what
// each object is called and measured in. It sets the offline reader (PLBService) to
// this recording and description, so one Grabacion is used at a time.
//
// Instants: the description's FechaInicial is the derived files' entry 0 (the caller
// sets it); times handed out are seconds from the recording's start `inicio` (the raw
// file's header), as `extract` prints them.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/senal.h"
#include "entities/ensayo.h"
#include "output/datos_de_exportacion.h"
#include "platform/datetime.h"
#include "processing/trk_filter.h"

namespace output {

class Grabacion {
 public:
  // frameOrigen: the raw file's frame at the derived files' entry 0, where the raw file
  // is not at hand to tell it from inicio (see offline/estados_de_intervalos.h).
  Grabacion(std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::Ensayo> esy, std::filesystem::path carpeta,
            platform::DateTime inicio, std::string nombre, std::optional<int64_t> frameOrigen = std::nullopt);

  const Corvel::Brantel::Analyzer::Entitys::Ensayo& Ensayo() const { return *esy_; }
  const std::string& Nombre() const { return nombre_; }
  double Segundos(platform::DateTime x) const;     // [s] from the recording's start
  platform::DateTime Instante(double segundos) const;
  // The instant of the derived files' entry 0.
  platform::DateTime Origen() const { return esy_->FechaInicial(); }

  // A block of waveform fdo: from the sample at or before desde up to the one before
  // the sample at or before hasta (the range is half-open, as `extract trend --mode raw`).
  struct Bloque {
    double t0 = 0;  // [s] of the first sample
    double fs = 0;  // [samples/s]
    std::vector<float> valores;
  };
  // Nothing when the file is missing or holds no sample of the range.
  std::optional<Bloque> FormaDeOnda(int fdo, platform::DateTime desde, platform::DateTime hasta) const;
  // n samples of waveform fdo from the sample at or before desde.
  std::optional<Bloque> FormaDeOnda(int fdo, platform::DateTime desde, int64_t n) const;
  // The whole waveform file, read block by block on demand (t0: the derived files' start).
  std::optional<analysis::Senal> SenalDeForma(int fdo) const;
  // The samples [desde sample, desde + n) of waveform fdo, by index.
  std::optional<std::vector<float>> MuestrasDeForma(int fdo, int64_t desde, int64_t n) const;
  // Entries of a waveform / of variable var's value (or phase) file; -1 when missing.
  int64_t MuestrasEnForma(int fdo) const;
  int64_t EntradasDeVariable(int var, bool fase) const;
  std::optional<std::vector<float>> ValoresDeVariable(int var, bool fase, int64_t desde, int64_t n) const;
  // The status of update intervals [desde, desde + n): `gap` where the folder's gap
  // record says they drew on one, else `ok`.
  std::vector<entities::ValueStatus> EstadosDeIntervalos(int64_t desde, int64_t n) const;
  // The status of each vector record of tracked variable var: `gap` where the
  // revolutions it averaged drew on a gap of the folder's gap record, else `ok`.
  std::vector<entities::ValueStatus> EstadosDeVectores(int var, const std::vector<processing::tagVector>& registros) const;

  // The exact times [s] of trigger trg's edges from desde to hasta; nothing when its
  // edge file is missing.
  std::optional<std::vector<double>> Marcas(int trg, platform::DateTime desde, platform::DateTime hasta) const;

  // Every vector record of tracked variable var from desde to hasta (t [s]), with the
  // status of each.
  std::optional<VectoresExportables> Vectores(int var, platform::DateTime desde, platform::DateTime hasta) const;

  // What objects are called and measured in.
  std::string UnidadDeForma(int fdo) const;
  std::string UnidadDeVariable(int var) const;
  std::string DescripcionDeForma(int fdo) const;     // "waveform 3: point 2, velocity"
  std::string DescripcionDeVariable(int var) const;  // "variable 10: 1X of waveform 1"
  int NodoDeForma(int fdo) const;                    // the point's number, 0 without one
  double AnguloDeForma(int fdo) const;               // the point's sensor angle [degrees]
  // The waveform of tracked variable var; -1 when it has none.
  int FormaDeVariable(int var) const;

 private:
  std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::Ensayo> esy_;
  std::filesystem::path carpeta_;
  platform::DateTime inicio_;
  std::string nombre_;
  std::optional<int64_t> frameOrigen_;
  int64_t FrameDeOrigen() const;
};

// Everything of a recording from desde up to hasta (half-open, entries as
// Grabacion::FormaDeOnda takes them) as exports hold it: the description
// (JSON), the header `encabezado`, every waveform and trend (phases of tracked
// orders included) that has samples in the range, every tracked order's vector
// records, and its Bode data kept by deltaRpm [rpm] or deltaMs [ms].
DatosDeExportacion DatosDeGrabacion(const Grabacion& g, EncabezadoExportable encabezado, platform::DateTime desde,
                                    platform::DateTime hasta, float deltaRpm, int32_t deltaMs);

}  // namespace output
