// Bode and polar pictures of a tracked order.
#include <plplot/plplot.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>

#include "output/error_de_salida.h"
#include "output/graficos.h"
#include "output/lienzo.h"

namespace output {
namespace {

constexpr double kRad = std::numbers::pi / 180;

// Both pictures call this first, because they read the three vectors by one common index and take
// the first and last points without further checks.
void Exigir(const std::filesystem::path& archivo, const CurvaDeBode& c) {
  if (c.rpm.size() < 2 || c.amplitud.size() != c.rpm.size() || c.fase.size() != c.rpm.size()) {
    throw ErrorDeSalida(archivo.string() + ": nothing to draw: the curve has fewer than 2 points, or its amplitude, "
                        "phase and speed differ in length");
  }
}

// A round step (1, 2 or 5 times a power of ten) that divides 0 … maximo into about n.
double PasoRedondo(double maximo, int n) {
  // maximo must be above 0 for the logarithm. For 7 and n = 4 the raw step is 1.75, its decade 1,
  // and the result 2; for 37 the raw step 9.25 exceeds 5 decades and the last line returns 10.
  const double bruto = maximo / n;
  const double decada = std::pow(10, std::floor(std::log10(bruto)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * decada >= bruto) return m * decada;
  }
  return 10 * decada;
}

// formato must take exactly one double. The default drops trailing zeros, so a ring at 20 reads
// "20".
std::string Numero(double v, const char* formato = "%g") {
  char texto[32];
  std::snprintf(texto, sizeof texto, formato, v);
  return texto;
}

}  // namespace

void GraficarBode(const std::filesystem::path& archivo, const Rotulo& rotulo, const CurvaDeBode& c) {
  Exigir(archivo, c);
  const Rango x = RangoDe(c.rpm, 0.02);
  // Amplitudes from 0; phases over at least 30°, so that a steady phase's noise does
  // not fill the panel.
  Rango amp = RangoDe(c.amplitud, 0);
  // Amplitudes from 20 to 80 give an axis from 0 to 84: zero is included and 5 % is added at the
  // top only.
  amp = {std::min(amp.min, 0.0), amp.max + 0.05 * (amp.max - std::min(amp.min, 0.0))};
  Rango fase = RangoDe(c.fase);
  // Widened about its middle: a range of 40 to 50 becomes 30 to 60.
  if (fase.max - fase.min < 30) fase = {(fase.min + fase.max) / 2 - 15, (fase.min + fase.max) / 2 + 15};
  Lienzo lienzo(archivo, rotulo);
  lienzo.Panel(0, 2, x, amp, "speed [rpm]", ConUnidad("amplitude", c.unidad));
  lienzo.Linea(c.rpm, c.amplitud, kAzul);
  lienzo.Panel(1, 2, x, fase, "speed [rpm]", "phase lag [°]");
  lienzo.Linea(c.rpm, c.fase, kVerde);
  lienzo.Terminar();
}

void GraficarPolar(const std::filesystem::path& archivo, const Rotulo& rotulo, const CurvaDeBode& c) {
  Exigir(archivo, c);
  double maximo = 0;
  for (double a : c.amplitud) {
    if (std::isfinite(a)) maximo = std::max(maximo, std::fabs(a));
  }
  // With only zero or non-finite amplitudes the grid falls back to a radius of 1, since
  // PasoRedondo needs a positive maximum.
  if (!(maximo > 0)) maximo = 1;
  const double paso = PasoRedondo(maximo, 4);
  // The radius is rounded up to a whole number of steps, so the outer ring encloses the curve: a
  // maximum of 7 gives step 2 and rings at 2, 4, 6 and 8. The extra 18 % of borde holds the angle
  // labels.
  const double radio = std::ceil(maximo / paso) * paso;
  const double borde = radio * 1.18;

  Lienzo lienzo(archivo, rotulo);
  // The aspect ratio of 1 with equal window limits keeps the rings circular.
  plvpas(0.1, 0.9, 0.06, 0.86, 1.0);
  plwind(-borde, borde, -borde, borde);
  // The polar grid: rings at round amplitudes, spokes every 30° with their angles.
  plcol0(kGris);
  // The small tolerance keeps the outer ring when the repeated additions of paso end slightly
  // above radio.
  for (double r = paso; r <= radio * 1.0001; r += paso) plarc(0, 0, r, r, 0, 360, 0, false);
  for (int g = 0; g < 360; g += 30) {
    const double s = std::sin(g * kRad), k = std::cos(g * kRad);
    plcol0(kGris);
    pljoin(0, 0, radio * s, radio * k);
    plcol0(kTinta);
    plptex(radio * 1.09 * s, radio * 1.09 * k - radio * 0.02, 1, 0, 0.5, (std::to_string(g) + "°").c_str());
  }
  plcol0(kTinta);
  for (double r = paso; r <= radio * 1.0001; r += paso) plptex(r * 0.02, r + radio * 0.01, 1, 0, 0, Numero(r).c_str());
  plmtex("b", 1.5, 0.5, 0.5, Lienzo::Texto(ConUnidad("amplitude", c.unidad) + " on the rings; phase lag [°], 0° up, lag clockwise").c_str());

  std::vector<double> x(c.rpm.size()), y(c.rpm.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // Sine for x and cosine for y put 0° up and let the angle grow clockwise, as in the grid:
    // amplitude 10 lies at (10, 0) for a lag of 90° and at (0, -10) for 180°.
    x[i] = c.amplitud[i] * std::sin(c.fase[i] * kRad);
    y[i] = c.amplitud[i] * std::cos(c.fase[i] * kRad);
  }
  lienzo.Linea(x, y, kAzul);
  plcol0(kRojo);
  // The first speed below its point, the last above, so that they never overlap.
  for (const auto& [i, arriba] : {std::pair{size_t{0}, -1.0}, std::pair{x.size() - 1, 1.0}}) {
    plstring(1, &x[i], &y[i], "●");
    plptex(x[i] + radio * 0.03, y[i] + arriba * radio * 0.06, 1, 0, 0, (Numero(c.rpm[i], "%.0f") + " rpm").c_str());
  }
  plcol0(kTinta);
  lienzo.Terminar();
}

}  // namespace output
