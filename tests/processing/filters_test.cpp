// Filter primitives: Butterworth designs against scipy, the pass-through rules, memory
// kept through reconfiguration, the integrator, the envelope detector and the delays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "medicion.h"
#include "processing/delay.h"
#include "processing/delay_trg.h"
#include "processing/demodulador.h"
#include "processing/filtro_o2.h"
#include "processing/filtro_o4.h"
#include "processing/integrador.h"

namespace {

using processing::FiltroO2;
using processing::FiltroO4;

struct Diseno {
  int Tipo;
  int Orden;
  float Fc, Fs;
  std::vector<double> B, A;  // scipy's b and a, a[0] = 1
};

std::vector<Diseno> LeerReferencia() {
  const char* raiz = std::getenv("BRT_SOURCE_DIR");
  const std::string ruta = std::string(raiz ? raiz : ".") + "/tests/processing/butter_reference.txt";
  std::ifstream archivo(ruta);
  std::vector<Diseno> disenos;
  std::string linea;
  while (std::getline(archivo, linea)) {
    if (linea.empty() || linea[0] == '#') continue;
    std::istringstream campos(linea);
    Diseno d{};
    double fc = 0, fs = 0;
    campos >> d.Tipo >> d.Orden >> fc >> fs;
    d.Fc = static_cast<float>(fc);  // written as exact single-precision values
    d.Fs = static_cast<float>(fs);
    d.B.resize(static_cast<size_t>(d.Orden) + 1);
    d.A.resize(static_cast<size_t>(d.Orden) + 1);
    for (double& b : d.B) campos >> b;
    for (double& a : d.A) campos >> a;
    if (!campos) ADD_FAILURE() << ruta << ": unreadable line: " << linea;
    disenos.push_back(d);
  }
  return disenos;
}

// Our layout next to scipy's: y = Σ B·x − Σ A·y, with a0 = 1 implied.
std::vector<double> Coeficientes(const FiltroO2& f) { return {f.B0, f.B1, f.B2, 1, f.A1, f.A2}; }
std::vector<double> Coeficientes(const FiltroO4& f) {
  return {f.B0, f.B1, f.B2, f.B3, f.B4, 1, f.A1, f.A2, f.A3, f.A4};
}

TEST(FiltrosButterworth, CoefficientsAgreeWithScipy) {
  const std::vector<Diseno> disenos = LeerReferencia();
  ASSERT_GE(disenos.size(), 400u) << "reference table missing or short";
  for (const Diseno& d : disenos) {
    std::vector<double> nuestros;
    if (d.Orden == 2) {
      FiltroO2 f;
      f.Config(static_cast<int8_t>(d.Tipo), d.Fc, d.Fs);
      nuestros = Coeficientes(f);
    } else {
      FiltroO4 f;
      f.Config(static_cast<int8_t>(d.Tipo), d.Fc, d.Fs);
      nuestros = Coeficientes(f);
    }
    std::vector<double> referencia = d.B;
    referencia.insert(referencia.end(), d.A.begin(), d.A.end());
    ASSERT_EQ(nuestros.size(), referencia.size());
    for (size_t i = 0; i < referencia.size(); ++i) {
      const double tolerancia = std::max(1e-9 * std::fabs(referencia[i]), 1e-15);
      EXPECT_NEAR(nuestros[i], referencia[i], tolerancia)
          << "order " << d.Orden << (d.Tipo == 0 ? " low" : " high") << "-pass, Fc " << d.Fc
          << " Hz, Fs " << d.Fs << ", coefficient " << i << " (b0.., then a0..)";
    }
  }
}

struct Limite {
  int8_t Tipo;
  float Fc, Fs;
  bool Pasante;
};

// 1024 samples/s makes Fs × 5/12 and Fs / 240000 (single-precision factors) exact floats.
const Limite kLimites[] = {
    {0, 10001.0f, 24000.0f, true},
    {0, 10000.0f, 24000.0f, true},  // above 24000 × 0.4166666567325592 = 9999.99976
    {0, std::nextafter(10000.0f, 0.0f), 24000.0f, false},
    {0, 1024.0f * 0.4166666567325592f, 1024.0f, false},  // exactly at the limit: designed
    {0, std::nextafter(1024.0f * 0.4166666567325592f, 1e9f), 1024.0f, true},
    {1, 0.05f, 24000.0f, true},
    {1, 0.1f, 24000.0f, false},  // 0.1f lies just above 24000 / 240000
    {1, 1024.0f * 4.1666667129902635e-06f, 1024.0f, false},  // exactly at the limit
    {1, std::nextafter(1024.0f * 4.1666667129902635e-06f, 0.0f), 1024.0f, true},
    {-1, 100.0f, 24000.0f, true},
    {-1, 0.0f, 24000.0f, true},
    {0, 0.0f, 24000.0f, true},
    {1, 0.0f, 24000.0f, true},
    {0, -5.0f, 24000.0f, true},
    {1, -5.0f, 24000.0f, true},
    {1, 11999.0f, 24000.0f, false},
    {1, 12000.0f, 24000.0f, true},  // at the Nyquist rate the design would diverge
    {1, 50.0f, 93.75f, true},
    {0, 100.0f, 0.0f, true},
};

template <typename Filtro>
bool EsPasanteExacto(const Filtro& f) {
  const std::vector<double> c = Coeficientes(f);
  if (c[0] != 1.0) return false;
  for (size_t i = 1; i < c.size(); ++i) {
    if (c[i] != (i == c.size() / 2 ? 1.0 : 0.0)) return false;  // a0 = 1 is in the middle
  }
  return true;
}

template <typename Filtro>
void ComprobarLimites() {
  for (const Limite& l : kLimites) {
    Filtro f;
    f.Config(l.Tipo, l.Fc, l.Fs);
    EXPECT_EQ(EsPasanteExacto(f), l.Pasante)
        << "Tipo " << int(l.Tipo) << ", Fc " << l.Fc << " Hz, Fs " << l.Fs;
    if (l.Pasante) {
      for (double x : {3.0, -7.25, 1e-300, 12345.678}) {
        EXPECT_EQ(f.Procesar(x), x);
      }
    }
  }
}

TEST(FiltrosButterworth, PassThroughBoundariesHoldExactly) {
  ComprobarLimites<FiltroO2>();
  ComprobarLimites<FiltroO4>();
}

template <typename Filtro>
void ComprobarTipoDesconocidoSilencioso() {
  Filtro f;
  f.Config(2, 100.0f, 24000.0f);
  for (int n = 0; n < 1000; ++n) {
    ASSERT_EQ(f.Procesar(std::sin(n * 0.1) + 1.0), 0.0) << "sample " << n;
  }
}

TEST(FiltrosButterworth, UnknownKindOutputsZeroFromRest) {
  ComprobarTipoDesconocidoSilencioso<FiltroO2>();
  ComprobarTipoDesconocidoSilencioso<FiltroO4>();
}

// A low-pass settled on a constant has DC gain 1 at any cut-off: with the memory kept, a
// new cut-off continues at the same level; with the memory lost it would restart near 0.
template <typename Filtro>
void ComprobarMemoriaConservada(int8_t tipo, double entrada, double esperado) {
  Filtro f;
  f.Config(tipo, 200.0f, 24000.0f);
  for (int n = 0; n < 24000; ++n) f.Procesar(entrada);
  f.Config(tipo, 1000.0f, 24000.0f);
  EXPECT_NEAR(f.Procesar(entrada), esperado, 1e-9);
}

TEST(FiltrosButterworth, ReconfigurationKeepsMemory) {
  ComprobarMemoriaConservada<FiltroO2>(0, 1.0, 1.0);
  ComprobarMemoriaConservada<FiltroO4>(0, 1.0, 1.0);
  // A high-pass settled on a constant sits at 0 and stays there.
  ComprobarMemoriaConservada<FiltroO2>(1, 1.0, 0.0);
  ComprobarMemoriaConservada<FiltroO4>(1, 1.0, 0.0);
}

TEST(Integrador, WithoutFminIsAPlainGain) {
  processing::Integrador i;
  i.Init(3.0f, 0.0f, 24000.0f);
  for (double x : {1.0, -2.0, 0.5, 100.0}) {
    EXPECT_DOUBLE_EQ(i.Procesar(x), 3.0 * x);
  }
}

// Amplitude of the integrator's settled response to a unit sine of `hz` [Hz].
double AmplitudIntegrada(const processing::Integrador& base, double hz, double fs) {
  processing::Integrador i = base;
  std::vector<medicion::Muestra> muestras;
  const int64_t largo = static_cast<int64_t>(fs) * 4;  // 4 s; whole periods below
  for (int64_t n = 0; n < largo; ++n) {
    const double y = i.Procesar(std::sin(medicion::Fase(hz * static_cast<double>(n) / fs)));
    if (n >= largo / 2) muestras.push_back({n, y});
  }
  return std::abs(medicion::AjustarTono(muestras, hz / fs, 0));
}

TEST(Integrador, CornerAtOneFifthOfFmin) {
  // Fmin = 50 Hz at 1000 samples/s: the gain at 10 Hz is 3 dB below the gain at 0 Hz.
  processing::Integrador base;
  base.Init(9810.0f, 50.0f, 1000.0f);
  processing::Integrador dc = base;
  double salidaDc = 0;
  for (int n = 0; n < 20000; ++n) salidaDc = dc.Procesar(1.0);
  EXPECT_NEAR(AmplitudIntegrada(base, 10.0, 1000.0) / salidaDc, std::sqrt(0.5), 2e-3);
}

TEST(Integrador, IntegratesWellAboveTheCorner) {
  // 1 g at 100 Hz with 9810 mm/s² per g: 9810 / (2π·100) mm/s peak.
  processing::Integrador i;
  i.Init(9810.0f, 5.0f, 24000.0f);
  const double esperado = 9810.0 / (2 * std::numbers::pi * 100.0);
  EXPECT_NEAR(AmplitudIntegrada(i, 100.0, 24000.0), esperado, 1e-3 * esperado);
}

TEST(Demodulador, InstantAttackAndExponentialRelease) {
  processing::Demodulador d;
  d.Config(100.0f, 1000.0f);  // time constant 10 ms = 10 samples
  EXPECT_EQ(d.Procesar(-2.0), 2.0);  // rectified, caught at once
  double y = 0;
  for (int n = 0; n < 10; ++n) y = d.Procesar(0.0);
  EXPECT_NEAR(y, 2.0 * std::exp(-1.0), 1e-12);
  EXPECT_EQ(d.Procesar(1.9), 1.9);  // a higher peak than the decayed envelope
  d.Config(100.0f, 1000.0f);
  EXPECT_EQ(d.Procesar(0.0), 0.0) << "Config clears the envelope";
}

template <typename Retardo, typename T>
std::vector<T> Pasar(Retardo& r, const std::vector<T>& entradas) {
  std::vector<T> salidas;
  for (T x : entradas) salidas.push_back(r.Procesar(x));
  return salidas;
}

TEST(Delays, OutputIsTheInputLargoCallsEarlier) {
  processing::Delay d;
  d.Config(3);
  EXPECT_EQ(Pasar(d, std::vector<double>{1, 2, 3, 4, 5}), (std::vector<double>{0, 0, 0, 1, 2}));
  processing::Delay copia = d;  // a copy owns its own ring
  EXPECT_EQ(Pasar(copia, std::vector<double>{6}), std::vector<double>{3});
  EXPECT_EQ(Pasar(d, std::vector<double>{7, 8}), (std::vector<double>{3, 4}));
  d.Config(2);
  EXPECT_EQ(Pasar(d, std::vector<double>{9, 10, 11}), (std::vector<double>{0, 0, 9}))
      << "Config starts from an empty ring";

  processing::DelayTrg t;
  t.Config(2);
  EXPECT_EQ(Pasar(t, std::vector<uint16_t>{1, 0, 3, 0}), (std::vector<uint16_t>{0, 0, 1, 0}));
}

TEST(Delays, LengthZeroOrNegativeDisables) {
  for (int32_t largo : {0, -1, -3825}) {
    processing::Delay d;
    d.Config(5);
    d.Config(largo);
    EXPECT_EQ(d.Largo, 0);
    EXPECT_TRUE(d.Buffer.empty());
    EXPECT_EQ(Pasar(d, std::vector<double>{1, 2}), (std::vector<double>{1, 2}));
  }
}

}  // namespace

namespace {

// A delay fed in blocks of uneven sizes (shorter and longer than the delay, some
// ending exactly at the ring's end) gives what one call per sample gives, and leaves
// the ring where the calls leave it; so does one advanced by blocks without outputs,
// which gives each block's last output.
TEST(Delays, BlocksOfAnySizeMatchOneSampleAtATime) {
  for (const int32_t largo : {0, 1, 3, 7}) {
    processing::Delay porMuestra, porBloques, avanzado;
    porMuestra.Config(largo);
    porBloques.Config(largo);
    avanzado.Config(largo);
    std::vector<double> x(60), esperado(60), y(60);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i) + 1;
    for (size_t i = 0; i < x.size(); ++i) esperado[i] = porMuestra.Procesar(x[i]);
    int32_t f = 0;
    for (const int32_t n : {0, 1, 2, 7, 4, 13, 3, 30}) {
      porBloques.ProcesarBloque(x.data() + f, y.data() + f, n);
      const double ultima = avanzado.AvanzarBloque(x.data() + f, n);
      f += n;
      if (n > 0) {
        EXPECT_EQ(ultima, esperado[static_cast<size_t>(f - 1)]) << "delay " << largo << ", frame " << f - 1;
      }
    }
    ASSERT_EQ(f, 60);
    EXPECT_EQ(y, esperado) << "delay " << largo;
    for (processing::Delay* d : {&porBloques, &avanzado}) {
      EXPECT_EQ(d->Pos, porMuestra.Pos) << "delay " << largo;
      EXPECT_EQ(d->Buffer, porMuestra.Buffer) << "delay " << largo;
    }
    // Advanced by constant inputs, the ring holds what the calls leave, and it tells
    // whether the next outputs are all one value (not while block inputs remain in it,
    // then so once a whole ring of sevens has gone in).
    const auto sonSiete = [&](int32_t n) {
      processing::Delay copia = porMuestra;
      for (int32_t k = 0; k < n; ++k) {
        if (copia.Procesar(0) != 7.0) return false;
      }
      return true;
    };
    for (const int32_t n : {0, 1, 2, 1, 2, 5, 9, 3}) {
      for (const int32_t salen : {std::min(3, largo), largo}) {
        EXPECT_EQ(avanzado.ProximasSalidasSon(7.0, salen), sonSiete(salen)) << "delay " << largo << ", next " << salen;
      }
      avanzado.AvanzarConstante(7.0, n);
      for (int32_t k = 0; k < n; ++k) porMuestra.Procesar(7.0);
      EXPECT_EQ(avanzado.Pos, porMuestra.Pos) << "delay " << largo;
      EXPECT_EQ(avanzado.Buffer, porMuestra.Buffer) << "delay " << largo;
    }
    EXPECT_TRUE(avanzado.ProximasSalidasSon(7.0, largo));
    if (largo > 1) {  // one other value in, the newest: it comes out last
      avanzado.Procesar(1.0);
      EXPECT_TRUE(avanzado.ProximasSalidasSon(7.0, largo - 1)) << "delay " << largo;
      EXPECT_FALSE(avanzado.ProximasSalidasSon(7.0, largo)) << "delay " << largo;
    }
  }
}

}  // namespace
