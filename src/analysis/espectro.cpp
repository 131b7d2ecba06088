/*
 * Computes averaged amplitude spectra and band levels from them. The constructor validates the
 * settings and prepares the window, its sums and the FFT plan, which later calls reuse. A
 * calculation has two stages in the caller's own output buffer: mean squares are accumulated over
 * the blocks, then converted in place to the configured scale. Because the plan's buffers are
 * shared by successive calls, one analyzer must not calculate on two threads at once.
 */
#include "analysis/espectro.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace analysis {
namespace {

constexpr double kPisoDb = -400;  // [dB] of an empty bin

std::string Texto(double v) {
  std::string s = std::to_string(v);
  // Drops the zeros to_string pads with, stopping at the decimal point: 0.500000 becomes 0.5 and
  // 100.000000 becomes 100.
  s.erase(s.find_last_not_of('0') + 1);
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

}  // namespace

std::string_view NombreDeEscala(Escala e) { return e == Escala::Pico ? "peak" : "rms"; }

std::optional<Escala> EscalaPorNombre(std::string_view nombre) {
  if (nombre == "peak") return Escala::Pico;
  if (nombre == "rms") return Escala::Rms;
  return std::nullopt;
}

AnalizadorDeEspectro::AnalizadorDeEspectro(const ConfigDeEspectro& config) : config_(config) {
  if (config.puntos < 16 || config.puntos % 2 != 0 || config.puntos > (size_t{1} << 26)) {
    throw std::invalid_argument("spectrum points " + std::to_string(config.puntos) +
                                ": an even number from 16 to 67108864");
  }
  if (config.promedios < 1) {
    throw std::invalid_argument("spectrum averages " + std::to_string(config.promedios) + ": at least 1");
  }
  // The negated form also refuses NaN.
  if (!(config.solape >= 0 && config.solape < 1)) {
    throw std::invalid_argument("spectrum overlap " + Texto(config.solape) + ": from 0 up to (not including) 1");
  }
  if (!(config.referencia > 0) || !std::isfinite(config.referencia)) {
    throw std::invalid_argument("spectrum dB reference " + Texto(config.referencia) + ": a positive number");
  }
  const double n = static_cast<double>(config.puntos);
  // At least one sample, since a heavy overlap can round to 0 and every block would then be the
  // same: 16 points at 0.99 give 0.16.
  paso_ = std::max<size_t>(1, static_cast<size_t>(std::llround(n * (1 - config.solape))));
  ventana_ = Ventana(config.ventana, config.puntos);
  double s2 = 0;
  for (double w : ventana_) {
    s1_ += w;
    s2 += w * w;
  }
  // A window of all ones would give 1; tapering raises it.
  enbw_ = n * s2 / (s1_ * s1_);
  fft_ = std::make_unique<PlanFft>(config.puntos);
}

// Mean square per bin over the blocks, in the samples' unit squared (RMS²).
template <typename T>
bool AnalizadorDeEspectro::Promediar(std::span<const T> x, std::span<double> cuadrados) {
  // Both sizes are tested before the first write, so a refusal leaves the output untouched.
  if (x.size() < MuestrasNecesarias() || cuadrados.size() < Bins()) return false;
  const size_t n = config_.puntos, bins = Bins();
  std::fill_n(cuadrados.begin(), bins, 0.0);
  const auto entrada = fft_->Entrada();
  for (int b = 0; b < config_.promedios; ++b) {
    const T* bloque = x.data() + static_cast<size_t>(b) * paso_;
    for (size_t j = 0; j < n; ++j) entrada[j] = static_cast<double>(bloque[j]) * ventana_[j];
    fft_->Ejecutar();
    const auto salida = fft_->Salida();
    for (size_t k = 0; k < bins; ++k) {
      // An inner bin's tone has RMS² = 2|X|²/S1²; DC and Nyquist hold |X|²/S1².
      const double factor = (k == 0 || k == bins - 1) ? 1.0 : 2.0;
      cuadrados[k] += factor * std::norm(salida[k]);
    }
  }
  // One division covers the window gain and the block count. A centred tone of amplitude 2 has |X|
  // = S1, so its bin becomes 2, the square of its RMS 1.414.
  const double escala = 1.0 / (s1_ * s1_ * config_.promedios);
  for (size_t k = 0; k < bins; ++k) cuadrados[k] *= escala;
  return true;
}

void AnalizadorDeEspectro::Presentar(std::span<double> cuadrados) const {
  const size_t bins = Bins();
  for (size_t k = 0; k < bins; ++k) {
    double a = std::sqrt(cuadrados[k]);
    const bool interior = k != 0 && k != bins - 1;
    // Inner bins go from RMS to peak; DC and Nyquist are left alone because their two readings
    // coincide.
    if (config_.escala == Escala::Pico && interior) a *= std::numbers::sqrt2;
    // An empty bin takes the floor directly, since its logarithm would be minus infinity.
    if (config_.db) a = a > 0 ? std::max(kPisoDb, 20 * std::log10(a / config_.referencia)) : kPisoDb;
    cuadrados[k] = a;
  }
}

bool AnalizadorDeEspectro::Calcular(std::span<const float> x, std::span<double> amplitud) {
  if (!Promediar(x, amplitud)) return false;
  Presentar(amplitud);
  return true;
}

bool AnalizadorDeEspectro::Calcular(std::span<const double> x, std::span<double> amplitud) {
  if (!Promediar(x, amplitud)) return false;
  Presentar(amplitud);
  return true;
}

std::optional<Espectro> AnalizadorDeEspectro::Calcular(std::span<const float> x, double fs) {
  Espectro e;
  e.amplitud.resize(Bins());
  if (!Calcular(x, std::span<double>(e.amplitud))) return std::nullopt;
  e.df = fs / static_cast<double>(config_.puntos);
  e.escala = config_.escala;
  e.db = config_.db;
  e.referencia = config_.referencia;
  e.enbw = enbw_;
  e.bloques = config_.promedios;
  return e;
}


// Undoes the presentation bin by bin, dB first and peak second, to get back to mean squares: 20 dB
// over a reference of 1 is a peak of 10 and contributes 50. The division by enbw offsets the
// window's spreading of power over neighbouring bins. A band that holds no bin gives 0.
double RmsDeBanda(const Espectro& e, double fmin, double fmax) {
  double suma = 0;
  const size_t bins = e.amplitud.size();
  for (size_t k = 0; k < bins; ++k) {
    const double f = static_cast<double>(k) * e.df;
    if (f < fmin || f > fmax) continue;
    double a = e.amplitud[k];
    if (e.db) a = e.referencia * std::pow(10.0, a / 20);
    if (e.escala == Escala::Pico && k != 0 && k != bins - 1) a /= std::numbers::sqrt2;
    suma += a * a;
  }
  return std::sqrt(suma / e.enbw);
}

}  // namespace analysis
