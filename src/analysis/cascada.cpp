#include "analysis/cascada.h"

#include <cmath>
#include <limits>

namespace analysis {

Cascada CalcularCascada(std::span<const float> x, double fs, double t0, std::span<const double> instantes,
                        const ConfigDeEspectro& config, const AnguloDeEje* eje) {
  AnalizadorDeEspectro analizador(config);
  Cascada c;
  c.df = fs / static_cast<double>(config.puntos);
  c.bins = analizador.Bins();
  c.escala = config.escala;
  c.db = config.db;
  c.referencia = config.referencia;
  const auto necesarias = static_cast<std::ptrdiff_t>(analizador.MuestrasNecesarias());
  for (const double t : instantes) {
    const auto inicio = static_cast<std::ptrdiff_t>(std::llround((t - t0) * fs)) - necesarias / 2;
    if (inicio < 0 || inicio + necesarias > static_cast<std::ptrdiff_t>(x.size())) continue;
    const size_t fila = c.amplitud.size();
    c.amplitud.resize(fila + c.bins);
    analizador.Calcular(x.subspan(static_cast<size_t>(inicio), static_cast<size_t>(necesarias)),
                        std::span<double>(c.amplitud).subspan(fila, c.bins));
    c.t.push_back(t);
    const bool conVelocidad = eje != nullptr && t >= eje->Inicio() && t <= eje->Fin();
    c.rpm.push_back(conVelocidad ? eje->Rpm(t) : std::numeric_limits<double>::quiet_NaN());
  }
  return c;
}

}  // namespace analysis
