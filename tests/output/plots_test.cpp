// Every kind of picture drawn from known data into PNG, SVG and PDF, and checked by
// tests/output/check_pictures.py (struct/zlib for PNG, xml.etree for SVG, pdftoppm for
// PDF, none blank); and the failures that must leave the destination untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>

#include "../recording/temp_folder.h"
#include "../support/python.h"
#include "analysis/cascada.h"
#include "analysis/espectro.h"
#include "analysis/mapa_de_ordenes.h"
#include "output/error_de_salida.h"
#include "output/graficos.h"

namespace output {
namespace {

namespace fs = std::filesystem;
using analysis::Escala;

const Rotulo kRotulo{"Test picture: µm and ° and # survive", "rotor.ksn", "2024-03-18T09:30:00+01:00"};

// Gives half a second of a sine, 1500 points at 3000 per second; 25 Hz takes 120 samples a period.
// The loop's divisor must match the 3000.0 in the initialiser, or the trace would no longer carry
// the frequency asked for.
Traza Seno(const std::string& nombre, double amplitud, double hz) {
  Traza t{nombre, "µm", 0.0, 3000.0, {}};
  for (int k = 0; k < 1500; ++k) t.valores.push_back(static_cast<float>(amplitud * std::sin(2 * std::numbers::pi * hz * k / 3000.0)));
  return t;
}

// A single resonance in 97 points. At 1800 rpm w is 1, so the amplitude is 20 / 0.2 / 5 = 20 and
// the phase 90 + 30 = 120 degrees. atan2 lets the phase go on rising past 90, where atan of the
// quotient would jump.
CurvaDeBode Bode() {
  CurvaDeBode c{"µm pp", {}, {}, {}};
  for (double r = 600; r <= 3000; r += 25) {
    const double w = r / 1800;  // a resonance at 1800 rpm
    c.rpm.push_back(r);
    c.amplitud.push_back(20 / std::hypot(1 - w * w, 0.2 * w) / 5);
    c.fase.push_back(std::atan2(0.2 * w, 1 - w * w) * 180 / std::numbers::pi + 30);
  }
  return c;
}

// One peak at bin 100, which with df 0.5 lies at 50, over a floor of 0.01 that keeps every bin
// above zero.
analysis::Espectro Espectro() {
  analysis::Espectro e;
  e.df = 0.5;
  for (int k = 0; k < 2049; ++k) e.amplitud.push_back(0.01 + 3.0 * std::exp(-0.5 * std::pow((k - 100) / 1.5, 2)));
  return e;
}

// Rows follow one another in a flat vector, so bin k of row f is at f * 300 + k. With df 1, the
// peaks at one and two times the turning rate fall on bins 20 and 40 at 1200 rpm, and move right
// as the speed rises.
analysis::Cascada Cascada() {
  analysis::Cascada c;
  c.df = 1;
  c.bins = 300;
  for (int f = 0; f < 12; ++f) {
    c.t.push_back(f);
    c.rpm.push_back(1200 + 150.0 * f);
    for (size_t k = 0; k < c.bins; ++k) {
      const double uno = c.rpm.back() / 60;
      c.amplitud.push_back(5 * std::exp(-std::pow((static_cast<double>(k) - uno) / 2, 2)) +
                           2 * std::exp(-std::pow((static_cast<double>(k) - 2 * uno) / 2, 2)));
    }
  }
  return c;
}

// Twenty rows of 81 bins cover orders 0 to 5 in sixteenths. The peaks keep their bins in every
// row: order 1 at bin 16, order 2 at bin 32.
analysis::MapaDeOrdenes Mapa() {
  analysis::MapaDeOrdenes m;
  m.dOrden = 1.0 / 16;
  m.bins = 81;
  for (int f = 0; f < 20; ++f) {
    m.rpm.push_back(800 + 100.0 * f);
    for (size_t k = 0; k < m.bins; ++k) {
      const double o = static_cast<double>(k) * m.dOrden;
      m.amplitud.push_back(40 * std::exp(-std::pow((o - 1) * 16, 2)) + 12 * std::exp(-std::pow((o - 2) * 16, 2)) + 0.1);
    }
  }
  m.rpmMedida = m.rpm;
  // The speeds are reused as times; this gives t one entry per row, like rpm.
  m.t = m.rpm;
  return m;
}

// Draws kind `nombre` into archivo.
void Dibujar(const std::string& nombre, const fs::path& archivo) {
  // An unknown name falls through without drawing or throwing; the caller's count of 24 files
  // would then fail.
  if (nombre == "waveform") {
    const Traza dos[] = {Seno("waveform 1", 50, 25), Seno("waveform 2", 30, 50)};
    // One mark per 0.04 s, a period of the 25 Hz trace and two of the 50 Hz one.
    const double marcas[] = {0.0, 0.04, 0.08, 0.12, 0.16, 0.2, 0.24, 0.28, 0.32, 0.36, 0.4, 0.44, 0.48};
    GraficarFormaDeOnda(archivo, kRotulo, dos, marcas);
  } else if (nombre == "trend") {
    Tendencia t{"RMS 1", "mm/s", {}, {}, {}, {}, {}};
    for (int b = 0; b < 2000; ++b) {
      const double s = b * 1.8, v = 3 + std::sin(s / 600);
      t.tEnvolvente.push_back(s);
      t.minimo.push_back(v - 0.3);
      // Stays 0.3 to 0.5 above the value, while minimo stays 0.3 below, so the line runs inside
      // its envelope.
      t.maximo.push_back(v + 0.4 + 0.1 * std::sin(b));
      t.t.push_back(s);
      t.valores.push_back(v);
    }
    GraficarTendencia(archivo, kRotulo, t);
  } else if (nombre == "orbit") {
    DatosDeOrbita o{"µm", {}, {}, {0.0}, {0.0}};
    // Four turns of 100 steps; k = 400 comes back to the starting point and closes the loop.
    for (int k = 0; k <= 400; ++k) {
      const double a = 2 * std::numbers::pi * k / 100;
      o.x.push_back(40 * std::cos(a) + 5 * std::cos(2 * a));
      o.y.push_back(25 * std::sin(a));
    }
    o.xMarca = {o.x[0]};
    o.yMarca = {o.y[0]};
    GraficarOrbita(archivo, kRotulo, o);
  } else if (nombre == "polar") {
    GraficarPolar(archivo, kRotulo, Bode());
  } else if (nombre == "bode") {
    GraficarBode(archivo, kRotulo, Bode());
  } else if (nombre == "spectrum") {
    GraficarEspectro(archivo, kRotulo, Espectro(), "µm");
  } else if (nombre == "waterfall") {
    GraficarCascada(archivo, kRotulo, Cascada(), "µm", true);
  } else if (nombre == "order-map") {
    GraficarMapaDeOrdenes(archivo, kRotulo, Mapa(), "µm");
  }
}

TEST(Graficos, EveryKindInEveryFormatIsAPictureWithSomethingDrawn) {
  testutil::TempFolder carpeta;
  std::vector<std::string> archivos;
  for (const char* tipo : {"waveform", "trend", "orbit", "polar", "bode", "spectrum", "waterfall", "order-map"}) {
    for (const char* ext : {".png", ".svg", ".pdf"}) {
      const fs::path archivo = carpeta / (std::string(tipo) + ext);
      ASSERT_NO_THROW(Dibujar(tipo, archivo)) << archivo;
      archivos.push_back(archivo.string());
    }
  }
  std::vector<std::string> args{"1200", "800"};
  args.insert(args.end(), archivos.begin(), archivos.end());
  const auto r = testutil::RunPython("tests/output/check_pictures.py", args);
  EXPECT_EQ(r.code, 0) << r.output;
  // No temporary file is left beside the pictures.
  EXPECT_EQ(std::distance(fs::directory_iterator(carpeta.Path()), fs::directory_iterator()), 24);
}

TEST(Graficos, AFailureLeavesTheDestinationAsItWas) {
  testutil::TempFolder carpeta;
  const fs::path existente = carpeta / "old.png";
  // The temporary stream closes at the end of this statement, so the text is on disk before any
  // drawing starts.
  std::ofstream(existente) << "the picture that was there";
  struct Caso {
    std::function<void()> dibujar;
    std::string nombra;
  };
  // Five cases aim at the existing file and two at new paths. Each pairs a call with a piece of
  // the message its exception must contain.
  const Caso casos[] = {
      {[&] { GraficarEspectro(carpeta / "x.jpg", kRotulo, Espectro(), "µm"); }, ".png, .svg or .pdf"},
      {[&] { GraficarEspectro(carpeta / "missing" / "x.png", kRotulo, Espectro(), "µm"); }, "cannot create"},
      {[&] { GraficarEspectro(existente, kRotulo, analysis::Espectro{}, "µm"); }, "fewer than 2 bins"},
      {[&] { GraficarBode(existente, kRotulo, CurvaDeBode{"µm", {1}, {1}, {1}}); }, "fewer than 2 points"},
      {[&] { GraficarFormaDeOnda(existente, kRotulo, {}, {}); }, "not 0"},
      {[&] {
         auto m = Mapa();
         m.rpm.resize(1);
         GraficarMapaDeOrdenes(existente, kRotulo, m, "µm");
       }, "at least 2 speed steps"},
      {[&] {
         auto c = Cascada();
         // Keeps twelve rows but gives them all one speed, so the row count alone cannot be what
         // is refused.
         c.rpm.assign(c.rpm.size(), 1500);
         GraficarCascada(existente, kRotulo, c, "µm", true);
       }, "distinct speeds"},
  };
  for (const auto& c : casos) {
    try {
      c.dibujar();
      // Does not end the test, so the remaining cases still run.
      ADD_FAILURE() << "drew, expected: " << c.nombra;
    } catch (const ErrorDeSalida& e) {
      EXPECT_NE(std::string(e.what()).find(c.nombra), std::string::npos) << e.what();
    }
  }
  std::ifstream in(existente);
  std::string texto;
  std::getline(in, texto);
  EXPECT_EQ(texto, "the picture that was there");
  // Only old.png may remain: no x.jpg, no temporary file and no newly made "missing" folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(carpeta.Path()), fs::directory_iterator()), 1);
}

// The reference appears only in the dB labels, and an empty unit leaves no space after the number.
TEST(Graficos, AmplitudeAxisNamesScaleAndReference) {
  EXPECT_EQ(EjeDeAmplitud(Escala::Pico, false, 1, "µm"), "amplitude, peak [µm]");
  EXPECT_EQ(EjeDeAmplitud(Escala::Rms, true, 1, "g"), "amplitude, RMS [dB re 1 g]");
  EXPECT_EQ(EjeDeAmplitud(Escala::Rms, true, 0.001, ""), "amplitude, RMS [dB re 0.001]");
}

}  // namespace
}  // namespace output
