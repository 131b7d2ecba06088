// The tracking correlation with its cosine and sine chains in two lanes: bit for bit the
// sums and the chains' memory of running them one sample at a time, whether it computes
// its reference itself or is given one, kept from an earlier revolution.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "processing/cadena.h"
#include "processing/correlacion.h"
#include "processing/filtro_o2.h"
#include "processing/integrador.h"
#include "processing/referencias_de_ciclo.h"

namespace {

using processing::Cadena;
using processing::FiltroO2;
using processing::Integrador;

struct Secciones {
  FiltroO2 PasaBajo, PasaAlto1, PasaAlto2, PasaAlto3;
  Integrador Integrador1, Integrador2;
  Cadena cadena() { return {PasaBajo, PasaAlto1, PasaAlto2, PasaAlto3, Integrador1, Integrador2}; }
};

// Every section designed and with memory of its own, whatever the mode then runs, so a
// lane that touches a section the mode leaves alone shows.
Secciones Preparadas(int32_t modo, float fmin, float fmax, double semilla) {
  Secciones s;
  s.cadena().Config(2, fmin, fmax, 0.7f, 1.3f, 2560.0f);
  for (int32_t i = 0; i < 300; ++i) s.cadena().Procesar(2, std::sin(semilla * i) + 0.25);
  s.cadena().Config(modo, fmin, fmax, 0.7f, 1.3f, 2560.0f);
  return s;
}

// The correlation as one scalar sample at a time, the reference the lanes must equal.
processing::SumasDeCorrelacion Escalar(Cadena c, Cadena s, int32_t modo, const std::vector<double>& x,
                                       double phi, double delta) {
  processing::SumasDeCorrelacion r;
  for (const double xi : x) {
    const double cc = c.Procesar(modo, std::cos(phi));
    const double ss = s.Procesar(modo, std::sin(phi));
    r.Sc += xi * cc;
    r.Ss += xi * ss;
    r.Scc += cc * cc;
    phi += delta;
  }
  return r;
}

void IgualFiltro(const FiltroO2& a, const FiltroO2& b, const char* nombre) {
  SCOPED_TRACE(nombre);
  for (auto campo : {&FiltroO2::Y, &FiltroO2::Y1, &FiltroO2::Y2, &FiltroO2::X1, &FiltroO2::X2}) {
    EXPECT_EQ(std::bit_cast<uint64_t>(a.*campo), std::bit_cast<uint64_t>(b.*campo));
  }
}

void IgualMemoria(const Secciones& a, const Secciones& b) {
  IgualFiltro(a.PasaBajo, b.PasaBajo, "PasaBajo");
  IgualFiltro(a.PasaAlto1, b.PasaAlto1, "PasaAlto1");
  IgualFiltro(a.PasaAlto2, b.PasaAlto2, "PasaAlto2");
  IgualFiltro(a.PasaAlto3, b.PasaAlto3, "PasaAlto3");
  EXPECT_EQ(std::bit_cast<uint64_t>(a.Integrador1.Y), std::bit_cast<uint64_t>(b.Integrador1.Y));
  EXPECT_EQ(std::bit_cast<uint64_t>(a.Integrador2.Y), std::bit_cast<uint64_t>(b.Integrador2.Y));
}

void IgualSumas(const processing::SumasDeCorrelacion& a, const processing::SumasDeCorrelacion& b) {
  EXPECT_EQ(std::bit_cast<uint64_t>(a.Sc), std::bit_cast<uint64_t>(b.Sc)) << a.Sc << " vs " << b.Sc;
  EXPECT_EQ(std::bit_cast<uint64_t>(a.Ss), std::bit_cast<uint64_t>(b.Ss)) << a.Ss << " vs " << b.Ss;
  EXPECT_EQ(std::bit_cast<uint64_t>(a.Scc), std::bit_cast<uint64_t>(b.Scc)) << a.Scc << " vs " << b.Scc;
}

TEST(Correlacion, LanesEqualTheScalarChainsBitForBit) {
  // Modes: band-pass, one and two integrations, and an envelope's band-pass (any other
  // mode). Lengths: the shortest revolution, around the chunk of precomputed phases,
  // and the longest revolution.
  for (const int32_t modo : {0, 1, 2, 3}) {
    for (const int32_t n : {11, 255, 256, 257, 1000, 24000}) {
      SCOPED_TRACE(testing::Message() << "mode " << modo << ", " << n << " samples");
      // The cosine's and the sine's chains designed differently, so that lanes
      // exchanged or coefficients shared between them show.
      Secciones cEscalar = Preparadas(modo, 10.0f, 1000.0f, 0.01), sEscalar = Preparadas(modo, 25.0f, 700.0f, 0.03);
      Secciones cCarriles = cEscalar, sCarriles = sEscalar, cDada = cEscalar, sDada = sEscalar;
      std::vector<double> referencia(2 * static_cast<size_t>(n));
      std::vector<double> x(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i) x[static_cast<size_t>(i)] = 3.0 * std::cos(0.021 * i + 0.4) + 0.1 * std::sin(0.37 * i);
      const double delta = 2 * 3.141592653589793 / n * 1.5, phi0 = 0.123;
      // Two revolutions in a row: the second starts from the memory the first left.
      for (int32_t vuelta = 0; vuelta < 2; ++vuelta) {
        const double phi = phi0 + vuelta * 7.5;
        const auto esperado = Escalar(cEscalar.cadena(), sEscalar.cadena(), modo, x, phi, delta);
        const auto obtenido =
            processing::Correlacionar(cCarriles.cadena(), sCarriles.cadena(), modo, x.data(), n, phi, delta);
        IgualSumas(obtenido, esperado);
        IgualMemoria(cCarriles, cEscalar);
        IgualMemoria(sCarriles, sEscalar);
        processing::ReferenciaDeCorrelacion(phi, delta, n, referencia.data());
        IgualSumas(processing::Correlacionar(cDada.cadena(), sDada.cadena(), modo, x.data(), n, referencia.data()),
                   esperado);
        IgualMemoria(cDada, cEscalar);
        IgualMemoria(sDada, sEscalar);
      }
      EXPECT_NE(cEscalar.PasaBajo.Y1, 0.0);
    }
  }
}

// The store of recent references: what it returns is always what computing it gives,
// found again by the revolution's start and period, a longer revolution of the same
// start extended, the oldest forgotten first, none for a revolution too long to keep.
TEST(ReferenciasDeCiclo, ReturnWhatComputingGivesForTheirStartAndPeriod) {
  processing::ReferenciasDeCiclo guardadas;
  guardadas.Config();
  const auto fase = [](uint32_t inicio, int32_t P) { return (inicio - 0.5) * 2 * 3.141592653589793 / P; };
  const auto delta = [](int32_t P) { return 4 * 2 * 3.141592653589793 / P; };
  struct Pedido {
    uint32_t inicio;
    int32_t P, n;
  };
  // Revisits, a longer one of a known start, a shorter one, then more periods than the
  // store keeps (so the first are forgotten and computed again), and the longest kept.
  std::vector<Pedido> pedidos = {{1, 480, 120}, {2, 480, 119}, {1, 480, 120}, {1, 480, 121}, {1, 480, 100}};
  for (int32_t k = 0; k < 2 * processing::ReferenciasDeCiclo::kGuardadas; ++k) pedidos.push_back({3, 481 + k, 120});
  pedidos.insert(pedidos.end(), {{1, 480, 121}, {3, 481, 120}, {1, 30000, processing::ReferenciasDeCiclo::kMuestrasMaximas}});
  for (const Pedido& p : pedidos) {
    SCOPED_TRACE(testing::Message() << "start " << p.inicio << ", period " << p.P << ", " << p.n << " samples");
    const double* hallada = guardadas.Buscar(p.inicio, p.P, p.n, fase(p.inicio, p.P), delta(p.P));
    ASSERT_NE(hallada, nullptr);
    std::vector<double> calculada(2 * static_cast<size_t>(p.n));
    processing::ReferenciaDeCorrelacion(fase(p.inicio, p.P), delta(p.P), p.n, calculada.data());
    for (size_t i = 0; i < calculada.size(); ++i) {
      ASSERT_EQ(std::bit_cast<uint64_t>(hallada[i]), std::bit_cast<uint64_t>(calculada[i])) << "entry " << i;
    }
  }
  // Found again, not computed again: the same store.
  EXPECT_EQ(guardadas.Buscar(2, 480, 119, fase(2, 480), delta(480)), guardadas.Buscar(2, 480, 50, fase(2, 480), delta(480)));
  const int32_t largo = processing::ReferenciasDeCiclo::kMuestrasMaximas + 1;
  EXPECT_EQ(guardadas.Buscar(1, 40000, largo, fase(1, 40000), delta(40000)), nullptr);
}

}  // namespace
