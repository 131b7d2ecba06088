/*
 * Steps through the instants, reads the samples around each and appends one spectrum and one speed
 * per usable instant, with a single analyzer and read buffer serving all rows.
 */
#include "analysis/cascada.h"

#include <cmath>
#include <limits>
#include <vector>

namespace analysis {

Cascada CalcularCascada(const Senal& x, std::span<const double> instantes, const ConfigDeEspectro& config,
                        const AnguloDeEje* eje) {
  AnalizadorDeEspectro analizador(config);
  Cascada c;
  c.df = x.fs / static_cast<double>(config.puntos);
  c.bins = analizador.Bins();
  c.escala = config.escala;
  c.db = config.db;
  c.referencia = config.referencia;
  const auto necesarias = static_cast<int64_t>(analizador.MuestrasNecesarias());
  std::vector<float> bloque(static_cast<size_t>(necesarias));
  for (const double t : instantes) {
    // Centres the whole run of averaged blocks on t: with 4096 samples needed and t at sample
    // 10000, reading starts at 7952.
    const int64_t inicio = std::llround((t - x.t0) * x.fs) - necesarias / 2;
    if (inicio < 0 || inicio + necesarias > x.muestras || !x.leer(inicio, bloque)) continue;
    const size_t fila = c.amplitud.size();
    // The row is added after the read succeeded, so amplitud, t and rpm stay in step; the span is
    // taken after the resize, which may move the storage.
    c.amplitud.resize(fila + c.bins);
    analizador.Calcular(std::span<const float>(bloque), std::span<double>(c.amplitud).subspan(fila, c.bins));
    c.t.push_back(t);
    const bool conVelocidad = eje != nullptr && t >= eje->Inicio() && t <= eje->Fin();
    c.rpm.push_back(conVelocidad ? eje->Rpm(t) : std::numeric_limits<double>::quiet_NaN());
  }
  return c;
}

}  // namespace analysis
