// One picture drawn with PLplot's cairo drivers (pngcairo, svgcairo, pdfcairo) into a
// file. PLplot keeps its state in globals, so one picture at a time is drawn in the
// process: a Lienzo holds the lock from construction to destruction. PLplot ends the
// process on some errors (a file it cannot open), so the file is always one that was
// just created, and the drawing code keeps every range non-empty.
#pragma once

#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "output/archivo_temporal.h"
#include "output/grafico.h"

namespace output {

// Colours of the pictures' palette (PLplot colour map 0).
enum Color : int { kFondo = 0, kTinta = 1, kAzul = 2, kRojo = 3, kGris = 4, kCeleste = 5, kVerde = 6 };

// A value range for an axis: the finite values' extent with a margin, never empty.
struct Rango {
  double min = 0, max = 1;
};
Rango RangoDe(std::span<const double> valores, double margen = 0.05);
Rango Unir(Rango a, Rango b);

class Lienzo {
 public:
  static constexpr int kAncho = 1200, kAlto = 800;  // [pixels] of a PNG; SVG and PDF the same in points

  Lienzo(const std::filesystem::path& destino, const Rotulo& rotulo);
  ~Lienzo();
  Lienzo(const Lienzo&) = delete;
  Lienzo& operator=(const Lienzo&) = delete;

  // The i-th of n panels stacked from the top, below the picture's header; sets the
  // viewport and the window, draws the box with a grid and labels the axes. derecha:
  // the panel's right edge [page fraction], less to leave room for a colour bar.
  void Panel(int i, int n, Rango x, Rango y, const std::string& ejeX, const std::string& ejeY, double derecha = 0.95);
  // A square panel with equal scales, centred below the header.
  void PanelCuadrado(Rango x, Rango y, const std::string& ejeX, const std::string& ejeY);
  void Linea(std::span<const double> x, std::span<const double> y, Color color, double ancho = 1.5);
  // Ends the drawing and moves the file into place; throws ErrorDeSalida on failure.
  void Terminar();

  // PLplot reads '#' as an escape; a text of ours shows as written.
  static std::string Texto(const std::string& s);

 private:
  std::unique_lock<std::mutex> lock_;
  ArchivoTemporal archivo_;
  bool abierto_ = false;
};

}  // namespace output
