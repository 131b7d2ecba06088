// Measuring tools shared by the processing and measurement tests: complex gain of a
// filter or decimator fed with settled tones, tone fitting over whole periods, temporary
// folders and record files read back.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <numbers>
#include <string>
#include <vector>

#include <stdlib.h>

#include "processing/filtro_o2.h"
#include "processing/integrador.h"
#include "processing/p_fdo.h"

namespace medicion {

using Complejo = std::complex<double>;

// Phase 2π·(ciclos mod 1), so that long runs keep full precision.
inline double Fase(double ciclos) { return 2 * std::numbers::pi * (ciclos - std::floor(ciclos)); }

inline double Db(double ganancia) { return 20 * std::log10(ganancia); }

// Complex gain H(f) of a decimating object (Dec2 or Decimador: Procesar(x) → bool,
// Salida()) at f [cycles per input sample]. Two copies are fed cos and sin of the same
// tone; since the object is linear, each output pair is exactly H·e^(j2πf·n) at the input
// index n it belongs to, so averaging z·e^(−j2πf·n) over the outputs after `descartar`
// settling inputs gives H without leakage, at any f, even at 0 and at the band edges.
template <typename Decimante>
Complejo Ganancia(const Decimante& objeto, double f, int64_t descartar, int64_t salidas) {
  Decimante coseno = objeto;
  Decimante seno = objeto;
  Complejo suma = 0;
  int64_t medidas = 0;
  for (int64_t n = 0; medidas < salidas; ++n) {
    const double fase = Fase(f * static_cast<double>(n));
    const bool listo = coseno.Procesar(std::cos(fase));
    seno.Procesar(std::sin(fase));
    if (!listo || n < descartar) continue;
    suma += Complejo(coseno.Salida(), seno.Salida()) * std::polar(1.0, -fase);
    ++medidas;
  }
  return suma / static_cast<double>(medidas);
}

// One waveform sample and the acquisition frame it belongs to.
struct Muestra {
  int64_t Frame;
  double Valor;
};

// Fits y = A·sin(ψ + θ) with ψ = 2π·f·(Frame − origen), f [cycles per frame], over the
// samples given (which should span whole periods). Returns A·e^(jθ).
inline Complejo AjustarTono(const std::vector<Muestra>& muestras, double f, int64_t origen) {
  double a = 0, b = 0;
  for (const Muestra& m : muestras) {
    const double psi = Fase(f * static_cast<double>(m.Frame - origen));
    a += m.Valor * std::sin(psi);
    b += m.Valor * std::cos(psi);
  }
  const double n = static_cast<double>(muestras.size());
  return Complejo(2 * a / n, 2 * b / n);
}

// Frequency response of a configured section at w [rad per sample].
inline Complejo Respuesta(const processing::FiltroO2& s, double w) {
  const Complejo z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2 * w);
  return (s.B0 + s.B1 * z1 + s.B2 * z2) / (1.0 + s.A1 * z1 + s.A2 * z2);
}
inline Complejo Respuesta(const processing::Integrador& i, double w) {
  return i.Ganancia / (1.0 + i.Realim * std::polar(1.0, -w));
}

// A waveform's own filters at the waveform rate, innermost first, as a response at w
// [rad per waveform sample] (the decimator before them is not included).
inline Complejo RespuestaDelModo(const processing::PFdo& f, double w) {
  using processing::PFdo;
  switch (f.Modo) {
    case PFdo::kPasaBanda: return Respuesta(f.PasaAlto1, w) * Respuesta(f.PasaBajo1, w);
    case PFdo::kUnaIntegracion:
      return Respuesta(f.PasaBajo1, w) * Respuesta(f.PasaAlto1, w) * Respuesta(f.Integrador1, w) *
             Respuesta(f.PasaAlto2, w);
    case PFdo::kDosIntegraciones:
      return Respuesta(f.PasaBajo1, w) * Respuesta(f.PasaAlto1, w) * Respuesta(f.Integrador1, w) *
             Respuesta(f.PasaAlto2, w) * Respuesta(f.Integrador2, w) * Respuesta(f.PasaAlto3, w);
    default: return Respuesta(f.PasaAlto2, w) * Respuesta(f.PasaBajo2, w);
  }
}

// Difference of two angles wrapped to (−π, π].
inline double DiferenciaAngular(double a, double b) {
  return std::remainder(a - b, 2 * std::numbers::pi);
}

// A fresh empty folder under the system's temporary directory, removed on destruction.
class CarpetaTemporal {
 public:
  CarpetaTemporal() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "brt-processing-XXXXXX").string();
    if (mkdtemp(plantilla.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + plantilla);
    ruta_ = plantilla;
  }
  ~CarpetaTemporal() {
    std::error_code ignorado;
    std::filesystem::remove_all(ruta_, ignorado);
  }
  CarpetaTemporal(const CarpetaTemporal&) = delete;
  CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
  const std::filesystem::path& Ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

// The whole file as entries of T.
template <typename T>
std::vector<T> LeerEntradas(const std::filesystem::path& ruta) {
  std::ifstream archivo(ruta, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(archivo), {}};
  std::vector<T> entradas(bytes.size() / sizeof(T));
  std::memcpy(entradas.data(), bytes.data(), entradas.size() * sizeof(T));
  return entradas;
}

}  // namespace medicion
