// Spectra: amplitudes against the truth of the signals put in (tones, DC, Nyquist,
// white noise), and every bin against numpy's FFT of the same samples with the window
// and the scaling written out independently in tests/analysis/check_spectra.py.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <random>

#include "../recording/temp_folder.h"
#include "../support/python.h"
#include "analysis/espectro.h"

namespace analysis {
namespace {

constexpr double kFs = 3000;  // [samples/s]

// `ciclosPorBloque` counts cycles in each `bloque` samples, so a whole number k puts the tone
// exactly on bin k of a spectrum of that many points, and 200.5 puts it half-way to the next. `n`
// may be longer than one block, for averaging.
std::vector<float> Tono(size_t n, double amplitud, double ciclosPorBloque, size_t bloque, double fase = 0.3,
                        double dc = 0) {
  std::vector<float> x(n);
  for (size_t j = 0; j < n; ++j) {
    const double z = 2 * std::numbers::pi * ciclosPorBloque * static_cast<double>(j) / static_cast<double>(bloque);
    x[j] = static_cast<float>(dc + amplitud * std::cos(z + fase));
  }
  return x;
}

ConfigDeEspectro Config(size_t n, TipoDeVentana v, Escala e, int promedios = 1, double solape = 0.5) {
  ConfigDeEspectro c;
  c.puntos = n;
  c.ventana = v;
  c.escala = e;
  c.promedios = promedios;
  c.solape = solape;
  return c;
}

// The largest bin near k.
double Pico(const Espectro& e, size_t k) {
  double m = 0;
  // `k - 2` is unsigned, so k must be at least 2, and k + 2 must still lie inside the spectrum.
  for (size_t i = k - 2; i <= k + 2; ++i) m = std::max(m, e.amplitud[i]);
  return m;
}

TEST(Espectro, BinCentredToneReadsItsAmplitudeWithHann) {
  struct Caso {
    Escala escala;
    double lectura;  // of a tone of amplitude 3
  } casos[] = {{Escala::Pico, 3.0}, {Escala::Rms, 3.0 / std::numbers::sqrt2}};
  for (const auto& c : casos) {
    AnalizadorDeEspectro a(Config(4096, TipoDeVentana::Hann, c.escala));
    const auto e = a.Calcular(Tono(4096, 3.0, 100, 4096), kFs);
    ASSERT_TRUE(e);
    EXPECT_NEAR(e->amplitud[100], c.lectura, 1e-6 * c.lectura) << NombreDeEscala(c.escala);
    EXPECT_DOUBLE_EQ(e->df, kFs / 4096);
    EXPECT_NEAR(e->enbw, 1.5, 1e-12);  // Hann
  }
}

TEST(Espectro, FlatTopReadsAToneAnywhereBetweenBinsWithin0_1Percent) {
  AnalizadorDeEspectro a(Config(4096, TipoDeVentana::FlatTop, Escala::Pico));
  double peor = 0;
  // The tone moves from bin 200 towards 201. Pico looks two bins either side, so it finds the
  // largest reading whichever of the two holds it.
  for (double desplazamiento = 0; desplazamiento < 1; desplazamiento += 0.05) {
    const auto e = a.Calcular(Tono(4096, 2.5, 200 + desplazamiento, 4096), kFs);
    ASSERT_TRUE(e);
    peor = std::max(peor, std::fabs(Pico(*e, 200) - 2.5) / 2.5);
  }
  EXPECT_LT(peor, 1e-3);
  RecordProperty("flattop_worst_scalloping", std::to_string(peor));
  // Hann, by contrast, loses 15 % half-way between bins: the flat-top is what fixes it.
  AnalizadorDeEspectro hann(Config(4096, TipoDeVentana::Hann, Escala::Pico));
  EXPECT_LT(Pico(*hann.Calcular(Tono(4096, 2.5, 200.5, 4096), kFs), 200), 2.5 * 0.86);
}

TEST(Espectro, DcAndNyquistBinsHoldTheirOwnAmplitude) {
  std::vector<float> x(1024);
  // The samples alternate 1.75 and 0.75: a mean of 1.25 and ±0.5 at half the sample rate. Neither
  // end bin has a negative-frequency twin, nor a sine's √2 between peak and RMS, so both scales
  // read 1.25 and 0.5.
  for (size_t j = 0; j < x.size(); ++j) x[j] = static_cast<float>(1.25 + (j % 2 == 0 ? 0.5 : -0.5));
  for (const Escala escala : {Escala::Pico, Escala::Rms}) {
    AnalizadorDeEspectro a(Config(1024, TipoDeVentana::Hann, escala));
    const auto e = a.Calcular(x, kFs);
    ASSERT_TRUE(e);
    EXPECT_NEAR(e->amplitud.front(), 1.25, 1e-9);
    EXPECT_NEAR(e->amplitud.back(), 0.5, 1e-9);
  }
}

TEST(Espectro, AveragingKeepsASteadyToneAndRmsOfWhiteNoiseMatchesTimeDomain) {
  // 100 or more blocks of white noise plus a tone: the band RMS over everything equals
  // the samples' RMS, with either window and either overlap.
  std::mt19937_64 azar(19);
  std::normal_distribution<double> ruido(0, 2.0);
  for (const auto& [ventana, solape] : {std::pair{TipoDeVentana::Hann, 0.5}, std::pair{TipoDeVentana::FlatTop, 0.0}}) {
    AnalizadorDeEspectro a(Config(1024, ventana, Escala::Rms, 128, solape));
    // 128 blocks of 1024 need 127·512 + 1024 = 66048 samples at half overlap and 131072 without
    // overlap.
    std::vector<float> x(a.MuestrasNecesarias());
    for (auto& v : x) v = static_cast<float>(ruido(azar));
    double cuadrados = 0;
    for (float v : x) cuadrados += static_cast<double>(v) * v;
    // The truth is the RMS of the samples drawn, not the generator's 2.0, so the chance spread of
    // the draw does not count as an error.
    const double rms = std::sqrt(cuadrados / static_cast<double>(x.size()));
    const auto e = a.Calcular(x, kFs);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->bloques, 128);
    EXPECT_NEAR(RmsDeBanda(*e, 0, kFs / 2), rms, 0.01 * rms) << NombreDeVentana(ventana);
  }
  AnalizadorDeEspectro a(Config(512, TipoDeVentana::Hann, Escala::Pico, 10, 0.75));
  // A 0.75 overlap moves each block on by a quarter of 512, 128 samples. Ten blocks then take nine
  // steps and one full block, 1664 samples.
  EXPECT_EQ(a.Paso(), 128u);
  EXPECT_EQ(a.MuestrasNecesarias(), 9 * 128 + 512u);
  const auto e = a.Calcular(Tono(a.MuestrasNecesarias(), 4.0, 32, 512), kFs);
  EXPECT_NEAR(e->amplitud[32], 4.0, 1e-6);
}

TEST(Espectro, DecibelsAreReTheReferenceAndAnEmptyBinHasAFloor) {
  ConfigDeEspectro c = Config(256, TipoDeVentana::Hann, Escala::Pico);
  c.db = true;
  c.referencia = 0.5;
  AnalizadorDeEspectro a(c);
  const auto e = a.Calcular(Tono(256, 5.0, 16, 256), kFs);
  EXPECT_NEAR(e->amplitud[16], 20.0, 1e-6);  // 5 is 10 times 0.5
  const auto silencio = a.Calcular(std::vector<float>(256, 0.0f), kFs);
  // Silence would be minus infinity in decibels; it reads -400 instead.
  EXPECT_EQ(silencio->amplitud[16], -400);
  // A band of a single bin, from a spectrum in decibels: 20 dB goes back to a peak of 5, then to
  // an RMS of 3.536, and dividing by √1.5, for Hann's noise bandwidth of 1.5 bins, gives 2.887.
  EXPECT_NEAR(RmsDeBanda(*e, 16 * e->df, 16 * e->df), 5.0 / std::numbers::sqrt2 / std::sqrt(1.5), 1e-6);
}

TEST(Espectro, RefusesSettingsThatDoNotFitAndBlocksThatAreTooShort) {
  struct Caso {
    ConfigDeEspectro c;
    const char* nombra;
  };
  // Each row changes one field of the default settings, so a refusal can be laid to that field,
  // and the message must name it with its value.
  auto con = [](auto cambio) {
    ConfigDeEspectro c;
    cambio(c);
    return c;
  };
  // Overlap 1 would leave no step between blocks. NaN fails every ordered comparison, so a plain
  // test for being too low or too high would let it through.
  const Caso casos[] = {
      {con([](auto& c) { c.puntos = 14; }), "points 14"},
      {con([](auto& c) { c.puntos = 1025; }), "points 1025"},
      {con([](auto& c) { c.promedios = 0; }), "averages 0"},
      {con([](auto& c) { c.solape = 1; }), "overlap 1"},
      {con([](auto& c) { c.solape = -0.25; }), "overlap -0.25"},
      {con([](auto& c) { c.solape = NAN; }), "overlap nan"},
      {con([](auto& c) { c.referencia = 0; }), "reference 0"},
  };
  for (const auto& caso : casos) {
    try {
      AnalizadorDeEspectro a(caso.c);
      ADD_FAILURE() << "accepted " << caso.nombra;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(caso.nombra), std::string::npos) << e.what();
    }
  }
  AnalizadorDeEspectro a(Config(256, TipoDeVentana::Hann, Escala::Pico, 3, 0.5));
  // Three blocks of 256 at half overlap need 2·128 + 256 = 512 samples: 511 give no spectrum, 512
  // do.
  EXPECT_FALSE(a.Calcular(std::vector<float>(a.MuestrasNecesarias() - 1), kFs));
  EXPECT_TRUE(a.Calcular(std::vector<float>(a.MuestrasNecesarias()), kFs));
}

// Every bin of a table of cases against numpy.
TEST(Espectro, EveryBinAgreesWithNumpy) {
  testutil::TempFolder carpeta;
  std::mt19937_64 azar(7);
  std::normal_distribution<double> ruido(0, 1.0);
  struct Caso {
    const char* nombre;
    ConfigDeEspectro c;
    std::vector<float> x;
  };
  std::vector<Caso> casos;
  auto agregar = [&](const char* nombre, ConfigDeEspectro c, auto senal) {
    AnalizadorDeEspectro a(c);
    std::vector<float> x(a.MuestrasNecesarias());
    // The samples are rounded to float once, here, and those same values go to the analyser and to
    // numpy, so this rounding cannot make the two differ.
    for (size_t j = 0; j < x.size(); ++j) x[j] = static_cast<float>(senal(j));
    casos.push_back({nombre, c, x});
  };
  // The generator is captured by reference, so each case draws on from where the last one ended,
  // and its noise depends on the order of the cases. At 4096 points 50 Hz and 433.3 Hz fall at
  // bins 68.3 and 591.6, off centre, so leakage is compared as well.
  auto tonos = [&](size_t j) {
    const double t = static_cast<double>(j) / kFs;
    return 0.7 + 3 * std::cos(2 * std::numbers::pi * 50 * t) + 0.2 * std::sin(2 * std::numbers::pi * 433.3 * t) +
           0.05 * ruido(azar);
  };
  agregar("hann peak", Config(4096, TipoDeVentana::Hann, Escala::Pico), tonos);
  agregar("flattop rms", Config(4096, TipoDeVentana::FlatTop, Escala::Rms), tonos);
  agregar("hann rms averaged", Config(1024, TipoDeVentana::Hann, Escala::Rms, 16, 0.5), tonos);
  agregar("flattop peak averaged", Config(2048, TipoDeVentana::FlatTop, Escala::Pico, 5, 0.25), tonos);
  ConfigDeEspectro db = Config(512, TipoDeVentana::Hann, Escala::Pico, 4, 0.5);
  db.db = true;
  db.referencia = 0.001;
  agregar("hann peak dB", db, tonos);

  nlohmann::json j = nlohmann::json::array();
  for (const auto& caso : casos) {
    AnalizadorDeEspectro a(caso.c);
    const auto e = a.Calcular(caso.x, kFs);
    ASSERT_TRUE(e);
    // The command-line tests feed the same script, so the keys here and there must stay alike.
    // `step` is in samples.
    j.push_back({{"name", caso.nombre},
                 {"window", NombreDeVentana(caso.c.ventana)},
                 {"scale", NombreDeEscala(caso.c.escala)},
                 {"db", caso.c.db},
                 {"reference", caso.c.referencia},
                 {"points", caso.c.puntos},
                 {"averages", caso.c.promedios},
                 {"step", a.Paso()},
                 {"fs", kFs},
                 {"df", e->df},
                 {"samples", caso.x},
                 {"ours", e->amplitud}});
  }
  // The unnamed stream closes at the end of this statement, so the file is complete before Python
  // opens it.
  std::ofstream(carpeta / "spectra.json") << j.dump();
  const auto r = testutil::RunPython("tests/analysis/check_spectra.py", {(carpeta / "spectra.json").string()});
  EXPECT_EQ(r.code, 0) << r.output;
}

}  // namespace
}  // namespace analysis
