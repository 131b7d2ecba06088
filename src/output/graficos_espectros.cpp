// Spectrum, waterfall and order-map pictures.
#include <plplot/plplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "output/error_de_salida.h"
#include "output/graficos.h"
#include "output/lienzo.h"

namespace output {
namespace {

// Depth limit of a dB picture. Together with RangoDeAmplitud it keeps a few near-zero bins, whose
// level in dB runs far down, from squeezing the rest of the picture into a thin strip.
constexpr double kDbVisibles = 100;  // [dB] shown below the largest value of a dB picture

// The amplitude range of a picture: from 0 (linear) or from kDbVisibles below the top.
Rango RangoDeAmplitud(std::span<const double> a, bool db) {
  // In dB a range of -180 to -20 becomes -120 to -20, while -60 to -20 is kept, being narrower
  // than the limit. The callers also use the resulting minimum as the floor to which they raise
  // smaller values.
  Rango r = RangoDe(a);
  if (db) {
    r.min = std::max(r.min, r.max - kDbVisibles);
  } else {
    r.min = 0;
    // An all-zero picture still gets a maximum above its minimum, so the linear axis never has
    // zero length.
    r.max = std::max(r.max, 1e-30);
  }
  return r;
}

// The rows sorted by their label (strictly increasing, as PLplot's surfaces need); a
// label that repeats keeps its first row.
std::vector<size_t> FilasOrdenadas(const std::vector<double>& etiquetas) {
  // What is sorted is row numbers, not rows: the amplitudes stay in place, and the callers use the
  // result to pick both labels and amplitudes, which keeps the two in step.
  std::vector<size_t> orden(etiquetas.size());
  std::iota(orden.begin(), orden.end(), size_t{0});
  // The sort must be stable, because unique below keeps the first of a run of equal labels: with
  // speeds 900, 600, 900 the result is rows 1, 0, and row 2 is dropped.
  std::stable_sort(orden.begin(), orden.end(), [&](size_t a, size_t b) { return etiquetas[a] < etiquetas[b]; });
  orden.erase(std::unique(orden.begin(), orden.end(), [&](size_t a, size_t b) { return etiquetas[a] == etiquetas[b]; }),
              orden.end());
  std::erase_if(orden, [&](size_t i) { return !std::isfinite(etiquetas[i]); });
  return orden;
}

// A z matrix for PLplot: z[i][j] with i along the bins and j along the rows.
struct Matriz {
  // The values live in datos and columnas only points into it, one pointer per bin. So datos gets
  // its final size before a pointer is taken, and the object must outlive the PLplot call that
  // reads it.
  std::vector<double> datos;
  std::vector<const double*> columnas;
  Matriz(size_t bins, const std::vector<size_t>& filas, const std::vector<double>& amplitud, size_t binsPorFila,
         double piso) {
    datos.resize(bins * filas.size());
    for (size_t i = 0; i < bins; ++i) {
      // Turns the row-by-row input into columns by bin: with 4 bins per row and filas {2, 0}, bin
      // 1 of the first drawn row is amplitud[9] and goes to datos[2]. With piso as the first
      // argument, std::max also yields piso for a NaN.
      for (size_t j = 0; j < filas.size(); ++j) datos[i * filas.size() + j] = std::max(piso, amplitud[filas[j] * binsPorFila + i]);
    }
    for (size_t i = 0; i < bins; ++i) columnas.push_back(datos.data() + i * filas.size());
  }
};

void Paleta1() {
  // From dark blue through green to yellow.
  const PLFLT posicion[] = {0.0, 0.25, 0.5, 0.75, 1.0};
  const PLFLT r[] = {0.27, 0.23, 0.13, 0.37, 0.99}, g[] = {0.00, 0.32, 0.57, 0.79, 0.91},
              b[] = {0.33, 0.55, 0.55, 0.38, 0.14};
  // The table is spread over 256 colours. In plscmap1l, true selects RGB rather than HLS, and the
  // 5 must match the length of the arrays above.
  plscmap1n(256);
  plscmap1l(true, 5, posicion, r, g, b, nullptr);
}

}  // namespace

std::string EjeDeAmplitud(analysis::Escala escala, bool db, double referencia, const std::string& unidad) {
  const std::string tipo = escala == analysis::Escala::Pico ? "peak" : "RMS";
  // A linear axis carries the plain unit. In dB the unit belongs to the reference inside the
  // brackets, so that text is put together below and reads "[dB re 1]" when there is no unit.
  if (!db) return ConUnidad("amplitude, " + tipo, unidad);
  char ref[32];
  std::snprintf(ref, sizeof ref, "%g", referencia);
  return "amplitude, " + tipo + " [dB re " + ref + (unidad.empty() ? "" : " " + unidad) + "]";
}

void GraficarEspectro(const std::filesystem::path& archivo, const Rotulo& rotulo, const analysis::Espectro& e,
                      const std::string& unidad, const std::string& ejeX) {
  // Written as !(df > 0) so that a NaN bin width is refused too. The check comes before the Lienzo
  // is created, so no picture is begun for a refused spectrum.
  if (e.amplitud.size() < 2 || !(e.df > 0)) {
    throw ErrorDeSalida(archivo.string() + ": nothing to draw: the spectrum has fewer than 2 bins");
  }
  std::vector<double> f(e.amplitud.size());
  // Bin k lies at k * df, in whatever quantity ejeX names: with df 0.5, bin 100 is drawn at 50.
  for (size_t k = 0; k < f.size(); ++k) f[k] = static_cast<double>(k) * e.df;
  const Rango y = RangoDeAmplitud(e.amplitud, e.db);
  std::vector<double> a(e.amplitud);
  // Values under the floor are raised to it, so the line runs along the bottom of the panel
  // instead of below it.
  for (double& v : a) v = std::max(v, y.min);
  Lienzo lienzo(archivo, rotulo);
  lienzo.Panel(0, 1, RangoDe(f, 0), y, ejeX, EjeDeAmplitud(e.escala, e.db, e.referencia, unidad));
  lienzo.Linea(f, a, kAzul, 1.2);
  lienzo.Terminar();
}

void GraficarCascada(const std::filesystem::path& archivo, const Rotulo& rotulo, const analysis::Cascada& c,
                     const std::string& unidad, bool porVelocidad) {
  // The labels are either speeds or times. Rows that share one count once, so a run at constant
  // speed may have too few rows by speed and still be drawable by time.
  const auto filas = FilasOrdenadas(porVelocidad ? c.rpm : c.t);
  if (filas.size() < 2 || c.bins < 2) {
    throw ErrorDeSalida(archivo.string() + ": nothing to draw: a waterfall needs at least 2 rows with distinct " +
                        (porVelocidad ? "speeds" : "instants") + ", this one has " + std::to_string(filas.size()));
  }
  std::vector<double> f(c.bins), y;
  for (size_t k = 0; k < c.bins; ++k) f[k] = static_cast<double>(k) * c.df;
  // Labels are taken in the order of filas, as Matriz does with the amplitudes, so y[j] belongs to
  // row j of the matrix.
  for (size_t j : filas) y.push_back(porVelocidad ? c.rpm[j] : c.t[j]);
  const Rango z = RangoDeAmplitud(c.amplitud, c.db);
  const Matriz m(c.bins, filas, c.amplitud, c.bins, z.min);

  Lienzo lienzo(archivo, rotulo);
  // PLplot needs this order: viewport, window, then the 3D box inside it, before any axis or
  // surface is drawn. The viewport stops at 0.86 to leave the top of the page to the title texts.
  plvpor(0.0, 1.0, 0.0, 0.86);
  plwind(-1.0, 1.0, -0.9, 1.1);
  // The box measures 1.3 by 1.0 by 0.9 in window units and is seen from 30° above, turned by -30°.
  // Changing these may require a larger window in plwind.
  plw3d(1.3, 1.0, 0.9, f.front(), f.back(), y.front(), y.back(), z.min, z.max, 30, -30);
  const std::string ejeY = porVelocidad ? "speed [rpm]" : "time [s]";
  const std::string ejeZ = EjeDeAmplitud(c.escala, c.db, c.referencia, unidad);
  plcol0(kTinta);
  plbox3("bnstu", "frequency [Hz]", 0, 0, "bnstu", ejeY.c_str(), 0, 0, "bnstu", Lienzo::Texto(ejeZ).c_str(), 0, 0);
  plcol0(kAzul);
  // DRAW_LINEX draws lines along the frequency axis only, which gives one line per spectrum.
  // plot3d needs both f and y strictly increasing; for y, FilasOrdenadas sees to that.
  plot3d(f.data(), y.data(), m.columnas.data(), static_cast<PLINT>(f.size()), static_cast<PLINT>(y.size()),
         DRAW_LINEX, false);
  plcol0(kTinta);
  lienzo.Terminar();
}

void GraficarMapaDeOrdenes(const std::filesystem::path& archivo, const Rotulo& rotulo,
                           const analysis::MapaDeOrdenes& mapa, const std::string& unidad) {
  const auto filas = FilasOrdenadas(mapa.rpm);
  if (filas.size() < 2 || mapa.bins < 2) {
    throw ErrorDeSalida(archivo.string() + ": nothing to draw: an order map needs at least 2 speed steps, this one has " +
                        std::to_string(filas.size()));
  }
  std::vector<double> orden(mapa.bins), rpm;
  for (size_t k = 0; k < mapa.bins; ++k) orden[k] = static_cast<double>(k) * mapa.dOrden;
  for (size_t j : filas) rpm.push_back(mapa.rpm[j]);
  Rango z = RangoDeAmplitud(mapa.amplitud, mapa.db);
  // A flat map would make all the levels below equal, so its range is opened by 1. The test is
  // negated to catch a NaN limit as well.
  if (!(z.max > z.min)) z.max = z.min + 1;
  Matriz m(mapa.bins, filas, mapa.amplitud, mapa.bins, z.min);

  constexpr int kNiveles = 32;
  std::vector<PLFLT> niveles(kNiveles + 1);
  // 33 limits enclose 32 colour bands: from -100 to 0 each band is 3.125 high, and limit 8 is -75.
  for (int i = 0; i <= kNiveles; ++i) niveles[static_cast<size_t>(i)] = z.min + (z.max - z.min) * i / kNiveles;
  PLcGrid grilla;
  // pltr1 looks up the coordinates of each matrix index here, so unevenly spaced speeds are drawn
  // at their true place. The grid only points to orden and rpm, which must not be resized or
  // destroyed before plshades returns.
  grilla.xg = orden.data();
  grilla.yg = rpm.data();
  grilla.nx = static_cast<PLINT>(orden.size());
  grilla.ny = static_cast<PLINT>(rpm.size());

  Lienzo lienzo(archivo, rotulo);
  Paleta1();
  lienzo.Panel(0, 1, {orden.front(), orden.back()}, {rpm.front(), rpm.back()}, "order", "speed [rpm]", 0.82);
  // Cells below the lowest level would stay unpainted; Matriz has raised them to z.min, so they
  // take the first colour. The zeros after the fill width leave out contour lines, and the true
  // before pltr1 tells PLplot that the grid is rectangular.
  plshades(m.columnas.data(), grilla.nx, grilla.ny, nullptr, orden.front(), orden.back(), rpm.front(), rpm.back(),
           niveles.data(), static_cast<PLINT>(niveles.size()), 1, 0, 0, plfill, true, pltr1, &grilla);
  // The shading is painted over the inner ticks of the frame, so the frame is drawn again on top.
  plcol0(kTinta);
  plbox("bcnst", 0, 0, "bcnstv", 0, 0);

  PLFLT ancho = 0, alto = 0;
  const PLINT opcionesDeRotulo[] = {PL_COLORBAR_LABEL_RIGHT};
  const std::string texto = Lienzo::Texto(EjeDeAmplitud(mapa.escala, mapa.db, mapa.referencia, unidad));
  const char* rotulos[] = {texto.c_str()};
  const char* ejes[] = {"bcvtm"};
  const PLFLT marcas[] = {0};
  const PLINT submarcas[] = {0};
  const PLINT cuantos[] = {static_cast<PLINT>(niveles.size())};
  const PLFLT* valores[] = {niveles.data()};
  // The colour bar is positioned relative to the viewport, whose right edge at 0.82 leaves it room
  // on the page.
  plvpor(0.12, 0.82, 0.09, 0.86);
  // Gets the same levels as plshades, so the bands of the bar match those of the map. Labels, axes
  // and values are arrays because PLplot allows several; the two 1s are their counts here.
  plcolorbar(&ancho, &alto, PL_COLORBAR_SHADE, PL_POSITION_RIGHT, 0.02, 0, 0.03, 0.9, kFondo,
             kTinta, 1, 0, 0, 0, 0, 1, opcionesDeRotulo, rotulos, 1, ejes, marcas, submarcas, cuantos, valores);
  lienzo.Terminar();
}

}  // namespace output
