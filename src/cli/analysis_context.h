// What extract, plot and export share for spectra, waterfalls, order maps and the
// pictures and exports of a recording: their options, and the computations over the
// recording's derived files.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <utility>
#include <vector>

#include "analysis/cascada.h"
#include "analysis/espectro.h"
#include "analysis/mapa_de_ordenes.h"
#include "cli/offline_context.h"
#include "output/grabacion.h"

namespace cli {

struct AnalysisOptions : RecordingOptions {
  std::vector<int32_t> fdos, vars;
  int32_t trigger = -1;
  std::string at, from, to;
  // spectra
  int32_t points = 4096, averages = 1;
  std::string window = "hann", scale = "peak";
  bool db = false;
  double reference = 1, overlap = 0.5;
  // waterfalls and order maps
  double step = 0, rpmFrom = 0, rpmTo = 0, rpmStep = 0, maxFrequency = 0;
  int32_t revolutions = 16;
  double maxOrder = 10;
  // waveforms, orbits, trends, Bode
  double time = -1;
  int32_t cycles = 4;
  bool filtered = false, phase = false;
  float deltaRpm = 10;
  int32_t deltaMs = 1000;
  // plot and export
  std::string out;
  bool spectrum = false, floating = false, bode = false;
};

// A recording opened for analysis: the context of the offline commands and its
// derived files.
struct Sesion {
  Contexto c;
  output::Grabacion g;
};
Sesion AbrirSesion(const AnalysisOptions& o);

// --at, refused (exit 2) unless it lies within `tramo`.
DateTime InstanteEn(const Sesion& s, const std::string& opcion, const std::string& texto, const Tramo& tramo);
// --from and --to, refused (exit 2) unless --from comes before --to and both lie
// within `tramo`.
std::pair<DateTime, DateTime> RangoEn(const Sesion& s, const AnalysisOptions& o, const Tramo& tramo);

// Option groups of the sub-commands.
void AddFdoOption(CLI::App* cmd, AnalysisOptions& o, bool required = true);
void AddSpectrumOptions(CLI::App* cmd, AnalysisOptions& o);       // --at and the spectrum's settings
void AddWaterfallOptions(CLI::App* cmd, AnalysisOptions& o);      // the rows: time or speed steps
void AddOrderMapOptions(CLI::App* cmd, AnalysisOptions& o);       // run-up range, speed steps, orders

analysis::ConfigDeEspectro ConfigDeEspectro(const AnalysisOptions& o);

struct EspectroCalculado {
  analysis::Espectro espectro;
  double t0 = 0;  // [s] of the first sample
};
// The averaged spectrum of --fdo from --at.
EspectroCalculado CalcularEspectro(const Sesion& s, const AnalysisOptions& o);
// Spectra of --fdo at each time step, or where the speed of --trigger passed each
// speed step, up to --max-frequency.
analysis::Cascada CalcularCascada(const Sesion& s, const AnalysisOptions& o);
// The order map of --fdo over the speed steps of the run-up of --trigger.
analysis::MapaDeOrdenes CalcularMapa(const Sesion& s, const AnalysisOptions& o);
// The exact edge times of --trigger between two instants, as a shaft angle (at least
// two edges).
analysis::AnguloDeEje EjeDe(const Sesion& s, int32_t trigger, DateTime desde, DateTime hasta);

// The waveform index --fdo (the first given), checked against the description.
int32_t Fdo(const Sesion& s, const AnalysisOptions& o);

}  // namespace cli
