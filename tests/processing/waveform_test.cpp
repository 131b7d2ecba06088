// Waveforms: the common alignment latency, phase against the delayed trigger edges in
// every mode, integration, the envelope, silent factors and the record file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

#include "medicion.h"
#include "processing/p_fdo.h"
#include "processing/p_punto.h"
#include "processing/p_trigger.h"

namespace {

using medicion::Complejo;
using medicion::Muestra;
using processing::PFdo;
using processing::PPunto;
using processing::PTrigger;

struct Ajustes {
  float FsAdquisicion = 24000;
  int Factor = 1;
  int32_t Modo = PFdo::kPasaBanda;
  float Fmin = 5, Fmax = 10000, DemFmin = 1000, DemFmax = 5000;
  float Escala = 1;  // [engineering units per mV]
};

// One point feeding one waveform, and a digital trigger, driven frame by frame as the
// engine does: triggers, then the points' two passes, then the waveforms.
struct Cadena {
  explicit Cadena(const Ajustes& a) {
    punto.VdcCheck = false;
    punto.Escala = a.Escala;
    punto.Init(a.FsAdquisicion);
    fdo.Fs = a.FsAdquisicion / static_cast<float>(a.Factor);
    fdo.Modo = a.Modo;
    fdo.Fmin = a.Fmin;
    fdo.Fmax = a.Fmax;
    fdo.DemFmin = a.DemFmin;
    fdo.DemFmax = a.DemFmax;
    fdo.Punto = &punto;
    fdo.Init(a.FsAdquisicion);
    trigger.Init(a.FsAdquisicion);
  }
  Cadena(const Cadena&) = delete;
  Cadena& operator=(const Cadena&) = delete;

  void Frame(double mv, uint16_t palabra) {
    trigger.ProcesarDig(palabra);
    punto.ProcesarMuestra(static_cast<float>(mv));
    punto.ProcesarPunto();
    fdo.Procesar();
  }

  PPunto punto;
  PFdo fdo;
  PTrigger trigger;
};

struct CasoLatencia {
  float FsAdquisicion;
  int Latencia;  // 15 × (L − 1), L = (int)(Fs × 256 / 24000)
  int FactorMaximo;
};

TEST(PFdo, ImpulseResponseCentreAndTriggerEdgeShareOneLatency) {
  for (const CasoLatencia& c : {CasoLatencia{24000, 3825, 256}, {12000, 1905, 128}, {8000, 1260, 64}}) {
    for (int factor = 1; factor <= c.FactorMaximo; factor *= 2) {
      Ajustes a;
      a.FsAdquisicion = c.FsAdquisicion;
      a.Factor = factor;
      a.Fmin = 0;      // high-pass off
      a.Fmax = 1e9f;   // low-pass off
      Cadena cadena(a);
      // Placed so that its delayed centre falls on the waveform's sample grid (frames
      // that are multiples of the factor), where the sampled response is symmetric.
      const int64_t impulso = 256 * 40 - c.Latencia;
      std::map<int64_t, double> respuesta;
      int64_t flanco = -1;
      for (int64_t n = 0; n < impulso + 2 * c.Latencia + 100; ++n) {
        cadena.Frame(n == impulso ? 1000.0 : 0.0, n == impulso ? 1 : 0);
        if (cadena.trigger.TrgRetardado != 0) flanco = n;
        if (cadena.fdo.NuevaMuestra && cadena.fdo.Valor != 0) respuesta[n] = cadena.fdo.Valor;
      }
      ASSERT_FALSE(respuesta.empty()) << c.FsAdquisicion << " / factor " << factor;
      double suma = 0, momento = 0, pico = 0;
      for (const auto& [n, y] : respuesta) {
        suma += y;
        momento += static_cast<double>(n) * y;
        pico = std::max(pico, std::fabs(y));
      }
      const int64_t centro = impulso + c.Latencia;
      EXPECT_NEAR(momento / suma, static_cast<double>(centro), 1e-6)
          << c.FsAdquisicion << " / factor " << factor;
      for (const auto& [n, y] : respuesta) {
        const auto espejo = respuesta.find(2 * centro - n);
        ASSERT_NE(espejo, respuesta.end()) << "no mirror of frame " << n << ", factor " << factor;
        EXPECT_NEAR(espejo->second, y, 1e-12 * pico) << "frame " << n << ", factor " << factor;
      }
      EXPECT_EQ(flanco, centro) << c.FsAdquisicion << " / factor " << factor;
    }
  }
}

TEST(PFdo, FactorThatIsNotAPowerOfTwoNeverYields) {
  for (int factor : {3, 5, 6, 7, 12, 100, 512}) {
    Ajustes a;
    a.Factor = factor;
    Cadena cadena(a);
    for (int64_t n = 0; n < 30000; ++n) {
      cadena.Frame(100.0 * std::sin(n * 0.01), 0);
      ASSERT_FALSE(cadena.fdo.NuevaMuestra) << "factor " << factor << ", frame " << n;
    }
    EXPECT_EQ(cadena.fdo.Valor, 0.0);
  }
}

TEST(PFdo, NonsenseRatesAreSilentAndNeedNoAlignment) {
  // A rate of 0 or 1e-6 makes the factor INT32_MAX, a tiny negative one INT32_MIN; NaN
  // and rates above the acquisition rate make it 0.
  for (float fs : {0.0f, 1e-6f, -1e-6f, -1.0f, std::nanf(""), 48000.0f}) {
    PPunto punto;
    PFdo fdo;
    fdo.Fs = fs;
    fdo.Punto = &punto;
    fdo.Init(24000);
    EXPECT_EQ(fdo.Retardo.Largo, 0) << "rate " << fs;
    for (int n = 0; n < 1000; ++n) {
      punto.Valor = 1.0;
      fdo.Procesar();
      ASSERT_FALSE(fdo.NuevaMuestra) << "rate " << fs;
    }
  }
}

// Group delay [acquisition samples] of the envelope mode's carrier band at w [rad/sample].
double RetardoDeGrupoPortadora(const PFdo& f, double w) {
  const auto fase = [&](double x) {
    return std::arg(medicion::Respuesta(f.PasaAlto1, x) * medicion::Respuesta(f.PasaBajo1, x));
  };
  const double h = 1e-5;
  return -medicion::DiferenciaAngular(fase(w + h), fase(w - h)) / (2 * h);
}

struct CasoFase {
  int32_t Modo;
  int Factor;
  double Minimo, Maximo;  // accepted lag beyond the latency [acquisition samples]
};

TEST(PFdo, ToneAgainstTheDelayedEdgeShowsTheCommonLatencyInEveryMode) {
  // A 40 Hz tone (in envelope mode: a 2000 Hz carrier modulated at 40 Hz) with a trigger
  // edge at each of its rising zero crossings. After the delayed edge, the output tone's
  // phase must be what the mode's own filters make of phase 0: any other offset is a
  // latency error. The peak-hold detector lags by itself, by less than half the 6-sample
  // spacing of the rectified carrier's peaks; it runs before the decimator, so its lag
  // is the same at every factor. A decimator delay error would be a multiple of 15.
  const CasoFase casos[] = {{0, 1, -0.02, 0.02}, {0, 8, -0.02, 0.02}, {1, 1, -0.02, 0.02},
                            {1, 8, -0.02, 0.02}, {1, 64, -0.02, 0.02}, {2, 1, -0.02, 0.02},
                            {2, 8, -0.02, 0.02}, {2, 64, -0.02, 0.02}, {3, 1, 0.0, 3.0},
                            {3, 8, 0.0, 3.0},    {3, 64, 0.0, 3.0}};
  std::vector<double> retrasosEnvolvente;
  const double fs = 24000, tono = 40, portadora = 2000;
  for (const CasoFase& c : casos) {
    Ajustes a;
    a.Factor = c.Factor;
    a.Modo = c.Modo;
    a.Fmax = 2000;
    if (c.Modo == PFdo::kEnvolvente) {
      a.Fmin = 500;
      a.Fmax = 5000;
      a.DemFmin = 5;
      a.DemFmax = 200;
    }
    Cadena cadena(a);
    std::vector<Muestra> salida;
    int64_t flanco = -1;
    for (int64_t n = 0; n < 6 * 24000; ++n) {
      const double s = std::sin(medicion::Fase(tono * n / fs));
      const double x = c.Modo == PFdo::kEnvolvente
                           ? (1 + 0.5 * s) * std::sin(medicion::Fase(portadora * n / fs))
                           : s;
      cadena.Frame(x, n % 600 == 0 ? 1 : 0);
      if (cadena.trigger.TrgRetardado != 0) flanco = n;
      if (cadena.fdo.NuevaMuestra && n >= 4 * 24000) salida.push_back({n, cadena.fdo.Valor});
    }
    ASSERT_GE(flanco, 0);
    const Complejo medido = medicion::AjustarTono(salida, tono / fs, flanco);  // 80 periods
    const PFdo& f = cadena.fdo;
    double esperada = std::arg(medicion::RespuestaDelModo(f, 2 * std::numbers::pi * tono / f.Fs));
    if (c.Modo == PFdo::kEnvolvente) {
      esperada -= 2 * std::numbers::pi * tono / fs *
                  RetardoDeGrupoPortadora(f, 2 * std::numbers::pi * portadora / fs);
    }
    const double error = -medicion::DiferenciaAngular(std::arg(medido), esperada) /
                         (2 * std::numbers::pi * tono / fs);
    EXPECT_GE(error, c.Minimo) << "mode " << c.Modo << ", factor " << c.Factor;
    EXPECT_LE(error, c.Maximo) << "mode " << c.Modo << ", factor " << c.Factor;
    if (c.Modo == PFdo::kEnvolvente) retrasosEnvolvente.push_back(error);
    std::printf("mode %d factor %3d: lag beyond the latency %+.4f samples\n", c.Modo, c.Factor, error);
  }
  const auto [menor, mayor] = std::minmax_element(retrasosEnvolvente.begin(), retrasosEnvolvente.end());
  EXPECT_LT(*mayor - *menor, 0.01) << "the envelope's lag must not depend on the factor";
}

struct CasoIntegracion {
  int32_t Modo;
  int Factor;
  double Esperado;  // peak at the output
};

TEST(PFdo, OneGAt100HzIntegratesToVelocityAndDisplacement) {
  const double w = 2 * std::numbers::pi * 100;
  const CasoIntegracion casos[] = {{1, 1, 9810 / w}, {1, 8, 9810 / w}, {2, 1, 9810 * 1000 / (w * w)},
                                   {2, 8, 9810 * 1000 / (w * w)}};
  for (const CasoIntegracion& c : casos) {
    Ajustes a;
    a.Factor = c.Factor;
    a.Modo = c.Modo;
    a.Escala = 0.01f;  // 100 mV per g
    Cadena cadena(a);
    std::vector<Muestra> salida;
    for (int64_t n = 0; n < 6 * 24000; ++n) {
      cadena.Frame(100.0 * std::sin(medicion::Fase(100.0 * n / 24000)), 0);
      if (cadena.fdo.NuevaMuestra && n >= 4 * 24000) salida.push_back({n, cadena.fdo.Valor});
    }
    const double pico = std::abs(medicion::AjustarTono(salida, 100.0 / 24000, 0));
    EXPECT_NEAR(pico, c.Esperado, 0.01 * c.Esperado) << "mode " << c.Modo << ", factor " << c.Factor;
    std::printf("mode %d factor %d: %.4f (expected %.4f)\n", c.Modo, c.Factor, pico, c.Esperado);
  }
}

TEST(PFdo, ConstantInputDecaysToZeroWhenIntegrated) {
  for (int32_t modo : {PFdo::kUnaIntegracion, PFdo::kDosIntegraciones}) {
    Ajustes a;
    a.Factor = 8;
    a.Modo = modo;
    a.Escala = 0.01f;
    Cadena cadena(a);
    double maximo = 0;
    for (int64_t n = 0; n < 20 * 24000; ++n) {
      cadena.Frame(100.0, 0);  // 1 g of offset
      maximo = std::max(maximo, std::fabs(cadena.fdo.Valor));
    }
    EXPECT_GT(maximo, 1.0) << "mode " << modo << ": the step should show before it decays";
    EXPECT_LT(std::fabs(cadena.fdo.Valor), 1e-6 * maximo) << "mode " << modo;
  }
}

TEST(PFdo, EnvelopeRemovesASteadyCarrierAndKeepsItsModulation) {
  const auto envolvente = [](double profundidad) {
    Ajustes a;
    a.Factor = 8;
    a.Modo = PFdo::kEnvolvente;
    a.Fmin = 500;
    a.Fmax = 5000;
    a.DemFmin = 10;
    a.DemFmax = 400;
    Cadena cadena(a);
    std::vector<Muestra> salida;
    for (int64_t n = 0; n < 4 * 24000; ++n) {
      const double m = 1 + profundidad * std::sin(medicion::Fase(40.0 * n / 24000));
      cadena.Frame(m * std::sin(medicion::Fase(2000.0 * n / 24000)), 0);
      if (cadena.fdo.NuevaMuestra && n >= 2 * 24000) salida.push_back({n, cadena.fdo.Valor});
    }
    double rms = 0;
    for (const Muestra& s : salida) rms += s.Valor * s.Valor;
    return std::pair{std::abs(medicion::AjustarTono(salida, 40.0 / 24000, 0)),
                     std::sqrt(rms / static_cast<double>(salida.size()))};
  };
  const double restoEstable = envolvente(0.0).second;
  EXPECT_LT(restoEstable, 1e-3) << "a steady envelope is removed by the envelope high-pass";
  // Depth 0.5 of a 1-unit carrier; the detector's sag between peaks costs a few percent.
  const auto [modulada, restoModulado] = envolvente(0.5);
  EXPECT_GT(modulada, 0.5 * 0.85);
  EXPECT_LT(modulada, 0.5 * 1.01);
  EXPECT_NEAR(restoModulado, modulada / std::sqrt(2.0), 0.05 * modulada) << "little but the tone";
  std::printf("envelope: modulation %.4f of 0.5, steady residue %.2e\n", modulada, restoEstable);
}

class WaveformFiles : public ::testing::Test {
 protected:
  medicion::CarpetaTemporal carpeta_;
};

TEST_F(WaveformFiles, RecordsEveryOutputSample) {
  Ajustes a;
  a.Factor = 8;
  Cadena cadena(a);
  ASSERT_TRUE(cadena.fdo.FileOpen(carpeta_.Ruta(), 3));
  ASSERT_EQ(cadena.fdo.Buffer.size(), 3001u);
  std::vector<float> esperado;
  for (int64_t n = 0; n < 24000 * 2 + 500; ++n) {
    cadena.Frame(100.0 * std::sin(n * 0.003), 0);
    if (cadena.fdo.NuevaMuestra) esperado.push_back(static_cast<float>(cadena.fdo.Valor));
    if (n % 12000 == 11999) {
      ASSERT_TRUE(cadena.fdo.FileWrite()) << "frame " << n;
    }
  }
  ASSERT_TRUE(cadena.fdo.FileWrite());
  cadena.fdo.FileClose();
  EXPECT_EQ(esperado.size(), 6063u);  // the first frame yields, then one per 8
  EXPECT_EQ(medicion::LeerEntradas<float>(carpeta_.Ruta() / "3.wf"), esperado);
}

TEST_F(WaveformFiles, FailuresAreReported) {
  Ajustes a;
  Cadena cadena(a);
  EXPECT_FALSE(cadena.fdo.FileOpen(carpeta_.Ruta() / "missing", 1));
  EXPECT_FALSE(cadena.fdo.Archivo.IsOpen());
  EXPECT_TRUE(cadena.fdo.Buffer.empty());
  EXPECT_FALSE(cadena.fdo.FileWrite()) << "nothing is being recorded";

  ASSERT_TRUE(cadena.fdo.FileOpen(carpeta_.Ruta(), 1));
  for (int n = 0; n < 24002; ++n) cadena.Frame(1.0, 0);
  EXPECT_FALSE(cadena.fdo.FileWrite()) << "one sample found no room";
  cadena.fdo.FileClose();
  cadena.fdo.FileClose();
  EXPECT_EQ(medicion::LeerEntradas<float>(carpeta_.Ruta() / "1.wf").size(), 24001u);
}

// A block hands its outputs to the record buffer in one pass: those that find room are
// kept in order, the rest are lost and the next write says so.
TEST_F(WaveformFiles, ABlockBeyondTheBufferKeepsWhatFitsAndTheWriteFails) {
  Ajustes a;
  Cadena cadena(a);
  ASSERT_TRUE(cadena.fdo.FileOpen(carpeta_.Ruta(), 2));
  ASSERT_EQ(cadena.fdo.Buffer.size(), 24001u);
  auto borrador = std::make_unique<processing::BorradorDeFdo>();
  const int32_t n = processing::kMaxBloque;
  std::vector<double> x(static_cast<size_t>(n)), salida(static_cast<size_t>(n));
  std::vector<int32_t> posiciones(static_cast<size_t>(n));
  std::vector<float> esperado;
  for (int bloque = 0; bloque < 2; ++bloque) {
    for (int32_t f = 0; f < n; ++f) x[static_cast<size_t>(f)] = std::sin((bloque * n + f) * 0.01);
    const int32_t salidas = cadena.fdo.ProcesarBloque(x.data(), n, salida.data(), posiciones.data(), *borrador);
    ASSERT_EQ(salidas, n);  // factor 1: every frame yields
    for (int32_t r = 0; r < salidas; ++r) esperado.push_back(static_cast<float>(salida[static_cast<size_t>(r)]));
  }
  esperado.resize(24001);
  EXPECT_FALSE(cadena.fdo.FileWrite()) << "samples found no room";
  EXPECT_TRUE(cadena.fdo.FileWrite()) << "the next second starts clean";
  cadena.fdo.FileClose();
  EXPECT_EQ(medicion::LeerEntradas<float>(carpeta_.Ruta() / "2.wf"), esperado);
}

}  // namespace
