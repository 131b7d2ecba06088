/*
 * Builds one row of orders for each speed step that can be served. The usable angle range is
 * worked out first, as the overlap of waveform and marks; each step is then located by its
 * crossing, its block fitted into that range, the samples read, resampled to equal angles and
 * transformed. Steps that fail along the way are skipped before anything is appended, so the row
 * vectors stay equally long.
 */
#include "analysis/mapa_de_ordenes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "analysis/interpolacion.h"

namespace analysis {
namespace {

// The angle span [θa, θa + K] of a row, inside the marks and the waveform.
struct Bloque {
  double inicio = 0;  // θa [revolutions]
  bool cabe = false;
};

Bloque Ubicar(double centro, int revoluciones, double minimo, double maximo) {
  const double k = revoluciones;
  Bloque b;
  if (maximo - minimo < k) return b;
  // A block near an end is shifted inward instead of dropped: centre 3 with 16 revolutions in a
  // range from 0 to 40 starts at 0, not -5. The test above also ensures that clamp gets ordered
  // bounds.
  b.inicio = std::clamp(centro - k / 2, minimo, maximo - k);
  b.cabe = true;
  return b;
}

}  // namespace

void ValidarMapaDeOrdenes(const ConfigDeMapaDeOrdenes& c) {
  if (c.revoluciones < 1 || c.revoluciones > 4096) {
    throw std::invalid_argument("order map revolutions " + std::to_string(c.revoluciones) + ": from 1 to 4096");
  }
  if (!(c.ordenMaximo > 0 && c.ordenMaximo <= 1000)) {
    throw std::invalid_argument("order map highest order " + std::to_string(c.ordenMaximo) + ": above 0, at most 1000");
  }
  if (!(c.referencia > 0) || !std::isfinite(c.referencia)) {
    throw std::invalid_argument("order map dB reference " + std::to_string(c.referencia) + ": a positive number");
  }
}

MapaDeOrdenes CalcularMapaDeOrdenes(const Senal& x, const AnguloDeEje& eje, std::span<const double> rpms,
                                    const ConfigDeMapaDeOrdenes& config) {
  ValidarMapaDeOrdenes(config);
  MapaDeOrdenes mapa;
  mapa.dOrden = 1.0 / config.revoluciones;
  // Counts order 0 as well: 10 orders at 16 revolutions give 161 bins. The 1e-9 keeps the top bin
  // when the product rounds just below a whole number.
  mapa.bins = static_cast<size_t>(std::floor(config.ordenMaximo * config.revoluciones + 1e-9)) + 1;
  mapa.escala = config.escala;
  mapa.db = config.db;
  mapa.referencia = config.referencia;
  if (x.muestras < 8 || !(x.fs > 0)) return mapa;

  // Two samples of margin at each end for the interpolation kernel.
  const double tx0 = x.t0 + 2 / x.fs, tx1 = x.t0 + static_cast<double>(x.muestras - 3) / x.fs;
  // Without this test VueltasEn would clamp disjoint ranges to an end of the marks and hide that
  // they do not overlap.
  if (tx1 <= tx0 || tx1 <= eje.Inicio() || tx0 >= eje.Fin()) return mapa;
  const double minimo = eje.VueltasEn(std::max(tx0, eje.Inicio()));
  const double maximo = eje.VueltasEn(std::min(tx1, eje.Fin()));
  // Puts the Nyquist order above the highest order kept, so a row has enough bins to copy: 10
  // orders need 22 samples, rounded up to 32, which reach order 16.
  const size_t minimoPorVuelta = std::bit_ceil(static_cast<size_t>(2 * std::ceil(config.ordenMaximo) + 2));

  // Steps with equal block length share one window and FFT plan.
  std::map<size_t, std::unique_ptr<AnalizadorDeEspectro>> analizadores;  // by block length
  std::vector<double> remuestreo, fila;
  std::vector<float> muestras;
  for (const double rpm : rpms) {
    const auto cruce = eje.VueltasDeCruce(rpm);
    if (!cruce) continue;
    const Bloque b = Ubicar(*cruce, config.revoluciones, minimo, maximo);
    if (!b.cabe) continue;
    const double fin = b.inicio + config.revoluciones;
    const double ta = eje.Tiempo(b.inicio), tb = eje.Tiempo(fin);
    // The waveform's samples under the block, with the kernel's margin.
    const int64_t k0 = std::max<int64_t>(0, static_cast<int64_t>(std::floor((ta - x.t0) * x.fs)) - 2);
    const int64_t k1 = std::min<int64_t>(x.muestras - 1, static_cast<int64_t>(std::ceil((tb - x.t0) * x.fs)) + 2);
    muestras.resize(static_cast<size_t>(k1 - k0 + 1));
    if (!x.leer(k0, muestras)) continue;
    // The time of the first sample read, not of the waveform, because ValorEn counts from the
    // start of muestras.
    const double t0 = x.t0 + static_cast<double>(k0) / x.fs;

    const double muestrasPorVuelta = std::ceil(eje.VueltaMasLarga(b.inicio, fin) * x.fs);
    // The slowest revolution sets the density: 900 samples in it give 1024 per revolution.
    const size_t porVuelta = std::max(minimoPorVuelta, std::bit_ceil(static_cast<size_t>(muestrasPorVuelta)));
    const size_t n = porVuelta * static_cast<size_t>(config.revoluciones);
    auto& analizador = analizadores[n];
    if (!analizador) {
      ConfigDeEspectro ce;
      ce.puntos = n;
      ce.ventana = config.ventana;
      ce.escala = config.escala;
      ce.db = config.db;
      ce.referencia = config.referencia;
      ce.promedios = 1;
      analizador = std::make_unique<AnalizadorDeEspectro>(ce);
    }
    remuestreo.resize(n);
    for (size_t j = 0; j < n; ++j) {
      // The end angle is not sampled, so the n points span exactly the whole revolutions and order
      // 1 falls on bin `revoluciones`.
      const double vueltas = b.inicio + static_cast<double>(j) / static_cast<double>(porVuelta);
      remuestreo[j] = ValorEn(muestras, x.fs, t0, eje.Tiempo(vueltas));
    }
    fila.resize(analizador->Bins());
    analizador->Calcular(std::span<const double>(remuestreo), std::span<double>(fila));

    mapa.rpm.push_back(rpm);
    // Measured over the whole block, so it can differ from the step: 16 revolutions in 0.8 s give
    // 1200 rev/min.
    mapa.rpmMedida.push_back(60.0 * config.revoluciones / (tb - ta));
    // The middle is taken in angle; while the speed changes it is not halfway between ta and tb.
    mapa.t.push_back(eje.Tiempo(b.inicio + config.revoluciones / 2.0));
    mapa.amplitud.insert(mapa.amplitud.end(), fila.begin(), fila.begin() + static_cast<std::ptrdiff_t>(mapa.bins));
  }
  return mapa;
}

}  // namespace analysis
