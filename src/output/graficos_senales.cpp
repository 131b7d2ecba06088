// Waveform, trend and orbit pictures.
#include <plplot/plplot.h>

#include <algorithm>
#include <cmath>

#include "output/error_de_salida.h"
#include "output/graficos.h"
#include "output/lienzo.h"

namespace output {
namespace {

// Each time is computed from its index rather than by adding steps, so rounding does not build up:
// with t0 10 and fs 1000, sample 250 is at 10.25 s. fs must be positive, which GraficarFormaDeOnda
// checks first.
std::vector<double> Tiempos(const Traza& t) {
  std::vector<double> x(t.valores.size());
  for (size_t k = 0; k < x.size(); ++k) x[k] = t.t0 + static_cast<double>(k) / t.fs;
  return x;
}

// Vertical dashed marks across the current window at each instant inside it.
void Marcas(std::span<const double> marcas, Rango x, Rango y) {
  plcol0(kRojo);
  pllsty(2);
  for (double m : marcas) {
    if (m >= x.min && m <= x.max) pljoin(m, y.min, m, y.max);
  }
  // Line style and colour are PLplot state that lasts beyond this function; without the reset, the
  // next lines could come out dashed.
  pllsty(1);
  plcol0(kTinta);
}

// Used before the Lienzo is created, so input that cannot be drawn ends in an exception with no
// picture begun.
void Exigir(bool condicion, const std::filesystem::path& archivo, const std::string& que) {
  if (!condicion) throw ErrorDeSalida(archivo.string() + ": nothing to draw: " + que);
}

}  // namespace

void GraficarFormaDeOnda(const std::filesystem::path& archivo, const Rotulo& rotulo, std::span<const Traza> trazas,
                         std::span<const double> marcas) {
  Exigir(trazas.size() == 1 || trazas.size() == 2, archivo, "one or two waveforms are drawn, not " +
                                                                std::to_string(trazas.size()));
  std::vector<std::vector<double>> tiempos, valores;
  Rango x{0, 0};
  for (size_t i = 0; i < trazas.size(); ++i) {
    Exigir(trazas[i].valores.size() >= 2 && trazas[i].fs > 0, archivo, trazas[i].nombre + " has fewer than 2 samples");
    tiempos.push_back(Tiempos(trazas[i]));
    // Widened from float, since PLplot is handed doubles.
    valores.emplace_back(trazas[i].valores.begin(), trazas[i].valores.end());
    const Rango r = RangoDe(tiempos.back(), 0);
    // The first trace replaces the initial range instead of being united with it: a block from 100
    // to 101 s would otherwise get an axis starting at 0.
    x = i == 0 ? r : Unir(x, r);
  }
  Lienzo lienzo(archivo, rotulo);
  const int n = static_cast<int>(trazas.size());
  for (int i = 0; i < n; ++i) {
    // Time is shared but the vertical range is each panel's own, as the two waveforms may differ
    // in unit and size.
    const Rango y = RangoDe(valores[static_cast<size_t>(i)]);
    lienzo.Panel(i, n, x, y, "time [s]", ConUnidad(trazas[static_cast<size_t>(i)].nombre, trazas[static_cast<size_t>(i)].unidad));
    // After Panel, which sets the window, and before the trace, so that the trace lies over the
    // marks.
    Marcas(marcas, x, y);
    lienzo.Linea(tiempos[static_cast<size_t>(i)], valores[static_cast<size_t>(i)], i == 0 ? kAzul : kVerde);
  }
  if (!marcas.empty()) {
    plcol0(kRojo);
    plmtex("b", 2.8, 1.0, 1.0, "- - trigger edges");
    plcol0(kTinta);
  }
  lienzo.Terminar();
}

void GraficarTendencia(const std::filesystem::path& archivo, const Rotulo& rotulo, const Tendencia& t) {
  // Values and envelope are judged separately and either is enough. An envelope whose lengths
  // differ is left out if the values can be drawn; the exception comes only when both fail.
  const bool conValores = t.t.size() >= 2 && t.valores.size() == t.t.size();
  const bool conEnvolvente =
      t.tEnvolvente.size() >= 2 && t.minimo.size() == t.tEnvolvente.size() && t.maximo.size() == t.tEnvolvente.size();
  Exigir(conValores || conEnvolvente, archivo, t.nombre + " has fewer than 2 values or an incomplete envelope");
  Rango x{0, 0}, y{0, 0};
  bool primero = true;
  // Widens both axes by one series. The first call sets them, so the initial zeros never enter the
  // range, whichever series comes first.
  auto sumar = [&](const std::vector<double>& tx, const std::vector<double>& v) {
    x = primero ? RangoDe(tx, 0) : Unir(x, RangoDe(tx, 0));
    y = primero ? RangoDe(v) : Unir(y, RangoDe(v));
    primero = false;
  };
  if (conValores) sumar(t.t, t.valores);
  if (conEnvolvente) {
    sumar(t.tEnvolvente, t.minimo);
    sumar(t.tEnvolvente, t.maximo);
  }
  Lienzo lienzo(archivo, rotulo);
  lienzo.Panel(0, 1, x, y, "time [s]", ConUnidad(t.nombre, t.unidad));
  if (conEnvolvente) {
    // The band between the minima and the maxima, as one polygon.
    std::vector<double> px(t.tEnvolvente), py(t.maximo);
    // The outline runs forward along the maxima and back along the minima: for times 0, 1, 2 its
    // corners are max0, max1, max2, min2, min1, min0. Appending the minima unreversed would make
    // the outline cross itself.
    px.insert(px.end(), t.tEnvolvente.rbegin(), t.tEnvolvente.rend());
    py.insert(py.end(), t.minimo.rbegin(), t.minimo.rend());
    plcol0(kCeleste);
    // The filled band goes first, since it would cover lines drawn before it.
    plfill(static_cast<PLINT>(px.size()), px.data(), py.data());
    lienzo.Linea(t.tEnvolvente, t.maximo, kAzul, 0.5);
    lienzo.Linea(t.tEnvolvente, t.minimo, kAzul, 0.5);
  }
  if (conValores) lienzo.Linea(t.t, t.valores, conEnvolvente ? kTinta : kAzul);
  if (conEnvolvente) {
    plcol0(kAzul);
    plmtex("b", 2.8, 1.0, 1.0, conValores ? "band: min/max, line: mean" : "band: min/max");
    plcol0(kTinta);
  }
  lienzo.Terminar();
}

void GraficarOrbita(const std::filesystem::path& archivo, const Rotulo& rotulo, const DatosDeOrbita& o) {
  Exigir(o.x.size() >= 2 && o.x.size() == o.y.size(), archivo, "the orbit has fewer than 2 points");
  Exigir(o.xMarca.size() == o.yMarca.size(), archivo, "the keyphasor positions are incomplete");
  // The keyphasor positions count towards the range too, so a mark beyond the drawn orbit still
  // fits in the panel.
  const Rango x = Unir(RangoDe(o.x), RangoDe(o.xMarca)), y = Unir(RangoDe(o.y), RangoDe(o.yMarca));
  Lienzo lienzo(archivo, rotulo);
  lienzo.PanelCuadrado(x, y, ConUnidad("x (0°)", o.unidad), ConUnidad("y (90°)", o.unidad));
  lienzo.Linea(o.x, o.y, kAzul);
  if (!o.xMarca.empty()) {
    plcol0(kRojo);
    // Draws the symbol once at each position, after the orbit so that the marks stay visible on
    // top of it.
    plstring(static_cast<PLINT>(o.xMarca.size()), o.xMarca.data(), o.yMarca.data(), "●");
    plmtex("b", 2.8, 1.0, 1.0, "● keyphasor");
    plcol0(kTinta);
  }
  lienzo.Terminar();
}

}  // namespace output
