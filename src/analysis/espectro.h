// The amplitude spectrum of a block of samples: window, FFT, scaling to the amplitude
// of a sinusoid in the samples' own unit (peak or RMS), linear or in dB, averaged over
// several blocks with overlap.
//
// Scaling: with X_k the DFT of the windowed block and S1 = Σ w, a tone A·cos(2πkj/n + φ)
// centred on bin k (0 < k < n/2) gives |X_k| = A·S1/2; peak = 2|X_k|/S1, RMS = peak/√2.
// The DC and Nyquist bins hold |X_k|/S1, which is both their peak and their RMS.
// Averaging is of power (mean square per bin), so noise is not biased by the average of
// magnitudes; a steady tone reads the same after any number of blocks.
// dB: 20·log10(amplitude / reference), floored at -400 dB for an empty bin.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/plan_fft.h"
#include "analysis/ventana.h"

namespace analysis {

enum class Escala { Pico, Rms };
std::string_view NombreDeEscala(Escala e);  // "peak", "rms"
std::optional<Escala> EscalaPorNombre(std::string_view nombre);

struct ConfigDeEspectro {
  size_t puntos = 4096;  // block length [samples]; even, at least 16
  TipoDeVentana ventana = TipoDeVentana::Hann;
  Escala escala = Escala::Pico;
  bool db = false;
  double referencia = 1;  // 0 dB [the samples' unit]
  int promedios = 1;      // blocks averaged, at least 1
  double solape = 0.5;    // overlap of consecutive blocks [fraction of a block], 0 ≤ solape < 1
};

// One spectrum: amplitud[k] belongs to k·df.
struct Espectro {
  double df = 0;                  // bin spacing [Hz], or [orders] for blocks over shaft angle
  std::vector<double> amplitud;   // n/2 + 1 bins, presented as configured
  Escala escala = Escala::Pico;
  bool db = false;
  double referencia = 1;
  double enbw = 1;                // the window's noise-equivalent bandwidth [bins]
  int bloques = 0;                // blocks averaged
};

// The RMS of everything in the bins from fmin to fmax (inclusive, [Hz] or [orders]):
// the square root of the bins' mean squares summed and divided by the window's
// noise-equivalent bandwidth, so broadband noise reads its time-domain RMS.
double RmsDeBanda(const Espectro& e, double fmin, double fmax);

class AnalizadorDeEspectro {
 public:
  // Throws std::invalid_argument naming the setting that does not fit.
  explicit AnalizadorDeEspectro(const ConfigDeEspectro& config);

  const ConfigDeEspectro& Config() const { return config_; }
  size_t Bins() const { return config_.puntos / 2 + 1; }
  size_t Paso() const { return paso_; }  // [samples] from one block's start to the next
  size_t MuestrasNecesarias() const { return (static_cast<size_t>(config_.promedios) - 1) * paso_ + config_.puntos; }
  double Enbw() const { return enbw_; }

  // The averaged spectrum of the first MuestrasNecesarias() samples of x, sampled at
  // fs [samples/s, or samples per revolution]. Nothing when x is shorter.
  std::optional<Espectro> Calcular(std::span<const float> x, double fs);
  // The same into amplitud (Bins() values), allocating nothing; false when x is shorter.
  bool Calcular(std::span<const float> x, std::span<double> amplitud);
  bool Calcular(std::span<const double> x, std::span<double> amplitud);

 private:
  template <typename T>
  bool Promediar(std::span<const T> x, std::span<double> amplitud);
  void Presentar(std::span<double> cuadrados) const;

  ConfigDeEspectro config_;
  size_t paso_ = 0;
  std::vector<double> ventana_;
  double s1_ = 0;    // Σ w
  double enbw_ = 0;  // n·Σw² / (Σw)² [bins]
  std::unique_ptr<PlanFft> fft_;
};

}  // namespace analysis
