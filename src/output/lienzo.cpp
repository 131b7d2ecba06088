#include "output/lienzo.h"

#include <plplot/plplot.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "output/error_de_salida.h"

namespace output {
namespace {

std::mutex plplot;
std::string avisos;  // PLplot's non-fatal complaints while a picture is drawn

void AlAbortar(const char* mensaje) {
  if (!avisos.empty()) avisos += "; ";
  avisos += mensaje;
}

const char* Dispositivo(FormatoDeImagen f) {
  switch (f) {
    case FormatoDeImagen::Png: return "pngcairo";
    case FormatoDeImagen::Svg: return "svgcairo";
    case FormatoDeImagen::Pdf: return "pdfcairo";
  }
  return "pngcairo";
}

void Paleta() {
  plscmap0n(8);
  plscol0(kFondo, 255, 255, 255);
  plscol0(kTinta, 0, 0, 0);
  plscol0(kAzul, 31, 90, 180);
  plscol0(kRojo, 200, 40, 40);
  plscol0(kGris, 190, 190, 190);
  plscol0(kCeleste, 170, 200, 235);
  plscol0(kVerde, 30, 140, 60);
}

constexpr double kCabecera = 0.86;  // [page fraction] below the title and the recording line

// A line of text centred across the page at height y [page fraction], its characters
// scaled by escala, or smaller when it would not fit in the page's width. The width is
// estimated: the cairo driver's characters are on average under 0.78 of their height wide.
void Centrado(double y, double escala, const std::string& texto) {
  plschr(0, escala);
  PLFLT defecto = 0, alto = 0;
  plgchr(&defecto, &alto);  // [mm]
  PLFLT xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  plgspa(&xmin, &xmax, &ymin, &ymax);  // [mm]
  const auto caracteres = static_cast<double>(
      std::count_if(texto.begin(), texto.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  const double largo = caracteres * 0.78 * alto, cabe = 0.96 * (xmax - xmin);
  if (largo > cabe) plschr(0, escala * cabe / largo);
  plptex(0.5, y, 1, 0, 0.5, texto.c_str());
}

}  // namespace

std::string ConUnidad(const std::string& nombre, const std::string& unidad) {
  return unidad.empty() ? nombre : nombre + " [" + unidad + "]";
}

FormatoDeImagen FormatoDeImagenDe(const std::filesystem::path& archivo) {
  std::string ext = archivo.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".png") return FormatoDeImagen::Png;
  if (ext == ".svg") return FormatoDeImagen::Svg;
  if (ext == ".pdf") return FormatoDeImagen::Pdf;
  throw ErrorDeSalida(archivo.string() + ": the picture's format comes from the extension: .png, .svg or .pdf");
}

Rango RangoDe(std::span<const double> valores, double margen) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double v : valores) {
    if (!std::isfinite(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (!(lo <= hi)) return {0, 1};
  if (hi - lo <= 1e-12 * std::max(std::fabs(lo), std::fabs(hi))) {
    const double d = lo == 0 ? 1 : std::fabs(lo) * 0.1;
    return {lo - d, hi + d};
  }
  const double d = (hi - lo) * margen;
  return {lo - d, hi + d};
}

Rango Unir(Rango a, Rango b) { return {std::min(a.min, b.min), std::max(a.max, b.max)}; }

std::string Lienzo::Texto(const std::string& s) {
  std::string r;
  for (char c : s) {
    r += c;
    if (c == '#') r += '#';
  }
  return r;
}

// The format is checked before the temporary file is made, so a wrong extension leaves
// nothing behind.
Lienzo::Lienzo(const std::filesystem::path& destino, const Rotulo& rotulo)
    : lock_(plplot), archivo_((FormatoDeImagenDe(destino), destino)) {
  avisos.clear();
  plsabort(AlAbortar);
  PLINT stream = 0;
  plmkstrm(&stream);
  plsdev(Dispositivo(FormatoDeImagenDe(destino)));
  plsfnam(archivo_.Ruta().c_str());
  plspage(0, 0, kAncho, kAlto, 0, 0);
  Paleta();
  plinit();
  abierto_ = true;
  pladv(0);
  plschr(0, 0.9);
  // The header in page coordinates: the title, then the recording and its instant.
  plvpor(0, 1, 0, 1);
  plwind(0, 1, 0, 1);
  plcol0(kTinta);
  Centrado(0.955, 1.2, Texto(rotulo.titulo));
  Centrado(0.91, 0.85, Texto(rotulo.grabacion + "   " + rotulo.instante));
  plschr(0, 0.9);
}

Lienzo::~Lienzo() {
  if (abierto_) plend1();
  plsabort(nullptr);
}

void Lienzo::Panel(int i, int n, Rango x, Rango y, const std::string& ejeX, const std::string& ejeY, double derecha) {
  constexpr double kAbajo = 0.09, kHueco = 0.09;
  const double alto = (kCabecera - kAbajo - kHueco * (n - 1)) / n;
  const double techo = kCabecera - i * (alto + kHueco);
  plvpor(0.12, derecha, techo - alto, techo);
  plwind(x.min, x.max, y.min, y.max);
  plcol0(kGris);
  plbox("g", 0, 0, "g", 0, 0);
  plcol0(kTinta);
  plbox("bcnst", 0, 0, "bcnstv", 0, 0);
  plmtex("b", 2.8, 0.5, 0.5, Texto(ejeX).c_str());
  plmtex("l", 5.5, 0.5, 0.5, Texto(ejeY).c_str());
}

void Lienzo::PanelCuadrado(Rango x, Rango y, const std::string& ejeX, const std::string& ejeY) {
  // A square window around the centre that holds both ranges.
  const double cx = (x.min + x.max) / 2, cy = (y.min + y.max) / 2;
  const double r = std::max(x.max - x.min, y.max - y.min) / 2;
  plvpas(0.1, 0.9, 0.09, kCabecera, 1.0);
  plwind(cx - r, cx + r, cy - r, cy + r);
  plcol0(kGris);
  plbox("g", 0, 0, "g", 0, 0);
  plcol0(kTinta);
  plbox("bcnst", 0, 0, "bcnstv", 0, 0);
  plmtex("b", 2.8, 0.5, 0.5, Texto(ejeX).c_str());
  plmtex("l", 4.5, 0.5, 0.5, Texto(ejeY).c_str());
}

void Lienzo::Linea(std::span<const double> x, std::span<const double> y, Color color, double ancho) {
  plcol0(color);
  plwidth(ancho);
  plline(static_cast<PLINT>(std::min(x.size(), y.size())), x.data(), y.data());
  plwidth(1);
  plcol0(kTinta);
}

void Lienzo::Terminar() {
  plend1();
  abierto_ = false;
  if (!avisos.empty()) throw ErrorDeSalida(archivo_.Destino().string() + ": the plotting library failed: " + avisos);
  std::error_code e;
  if (std::filesystem::file_size(archivo_.Ruta(), e) == 0 || e) {
    throw ErrorDeSalida(archivo_.Destino().string() + ": the plotting library wrote nothing");
  }
  archivo_.Publicar();
}

}  // namespace output
