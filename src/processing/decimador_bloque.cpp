#include "processing/decimador_bloque.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace processing {
namespace {

// Stages a factor runs: log2(Fd) for a power of two from 2 to 256; any other factor
// runs all eight and never yields (Decimador::Procesar never meets its Fd).
int32_t EtapasDe(int32_t Fd, bool& rinde) noexcept {
  for (int32_t e = 0; e < 8; ++e) {
    if (Fd == (2 << e)) {
      rinde = true;
      return e + 1;
    }
  }
  rinde = false;
  return 8;
}

// out[q] = Σ_{k=0..30} lin[base + 2q − k] · Coef[k], the sum in the order of k from 0,
// for q = 0 .. cant−1: one SIMD lane per output, sixteen outputs at a time in four
// independent accumulators (so that the additions' latency overlaps), then four at a
// time, then one by one (GCC vector types, which clang shares: plain lane-wise
// operations). The inputs are split into even and odd positions first so that every
// lane loads from consecutive addresses. Compiled twice, for AVX2 and for the
// baseline, and chosen once by the processor; the lanes' results are the same either
// way. (Not target_clones: its resolver runs while the library is being relocated,
// before a sanitizer's runtime is up, and crashes the ThreadSanitizer build.)

// Four f64 lanes; each operation acts on every lane alone, as the scalar one would.
using Carriles = double __attribute__((vector_size(32)));

// Outputs q0 .. q0 + 4·G − 1, G accumulators of four lanes.
template <int32_t G>
[[gnu::always_inline]] inline void Grupo(int32_t base, int32_t q0, const double* __restrict pares,
                                         const double* __restrict impares, double* __restrict out) noexcept {
  Carriles acc[G] = {};  // each lane starts at 0
  for (int32_t k = 0; k < 31; ++k) {
    const double c = Coef[static_cast<size_t>(k)];
    const Carriles cs = {c, c, c, c};
    const int32_t t = base - k + 2 * q0;  // lin index of lane 0; lanes step by 2
    const double* p = (t & 1) == 0 ? pares + t / 2 : impares + (t - 1) / 2;
    for (int32_t g = 0; g < G; ++g) {
      Carriles x;
      std::memcpy(&x, p + 4 * g, sizeof x);
      acc[g] += x * cs;
    }
  }
  for (int32_t g = 0; g < G; ++g) std::memcpy(out + q0 + 4 * g, &acc[g], sizeof acc[g]);
}

[[gnu::always_inline]] inline void Sumas(const double* __restrict lin, int32_t base, int32_t cant,
                                         double* __restrict out, double* __restrict pares,
                                         double* __restrict impares) noexcept {
  const int32_t largo = base + 2 * cant;
  for (int32_t i = 0; 2 * i < largo; ++i) pares[i] = lin[2 * i];
  for (int32_t i = 0; 2 * i + 1 < largo; ++i) impares[i] = lin[2 * i + 1];
  int32_t q0 = 0;
  for (; q0 + 16 <= cant; q0 += 16) Grupo<4>(base, q0, pares, impares, out);
  for (; q0 + 4 <= cant; q0 += 4) Grupo<1>(base, q0, pares, impares, out);
  for (; q0 < cant; ++q0) {
    double suma = 0.0;
    for (int32_t k = 0; k < 31; ++k) suma += lin[base + 2 * q0 - k] * Coef[static_cast<size_t>(k)];
    out[q0] = suma;
  }
}

using SumasFn = void (*)(const double*, int32_t, int32_t, double*, double*, double*) noexcept;

[[gnu::target("avx2")]] void SumasAvx2(const double* __restrict lin, int32_t base, int32_t cant,
                                       double* __restrict out, double* __restrict pares,
                                       double* __restrict impares) noexcept {
  Sumas(lin, base, cant, out, pares, impares);
}

void SumasBase(const double* __restrict lin, int32_t base, int32_t cant, double* __restrict out,
               double* __restrict pares, double* __restrict impares) noexcept {
  Sumas(lin, base, cant, out, pares, impares);
}

SumasFn ElegirSumas() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? SumasAvx2 : SumasBase;
}

const SumasFn SumasDeEtapa = ElegirSumas();

// One stage over m inputs: stores them as m calls of Dec2::Procesar would, and writes
// the stage's outputs (Dec2::Salida at every input it keeps) with their positions.
int32_t Etapa(Dec2& etapa, const double* x, const int32_t* posX, int32_t m, double* salida, int32_t* posSalida,
              BorradorDeDecimacion& b) noexcept {
  double* lin = b.Lineal.data();
  // lin[30 − k] = the input k steps before the block's first; lin[31 + j] = x[j].
  for (int32_t k = 0; k < 31; ++k) lin[30 - k] = etapa.Hist[static_cast<size_t>((etapa.Pos - k) & 31)];
  std::copy(x, x + m, lin + 31);
  // Input j leaves the ring at (Pos + 1 + j) & 31; the stage keeps it when that is even.
  const int32_t primera = ((etapa.Pos + 1) & 1) == 0 ? 0 : 1;
  const int32_t cant = m > primera ? (m - primera + 1) / 2 : 0;
  SumasDeEtapa(lin, 31 + primera, cant, salida, b.Pares.data(), b.Impares.data());
  for (int32_t q = 0; q < cant; ++q) posSalida[q] = posX[primera + 2 * q];
  etapa.Pos = (etapa.Pos + m) & 31;
  const int32_t ultima = 31 + m - 1;
  for (int32_t i = 0; i < 32; ++i) etapa.Hist[static_cast<size_t>((etapa.Pos - i) & 31)] = lin[ultima - i];
  return cant;
}

}  // namespace

int32_t DecimarBloque(Decimador& dec, const double* x, int32_t n, double* salida, int32_t* posiciones,
                      BorradorDeDecimacion& borrador) noexcept {
  if (n <= 0) return 0;
  if (dec.Fd == 1) {
    std::copy(x, x + n, salida);
    for (int32_t j = 0; j < n; ++j) posiciones[j] = j;
    dec.Valor = x[n - 1];
    return n;
  }
  bool rinde = false;
  const int32_t etapas = EtapasDe(dec.Fd, rinde);
  // Stage 1 reads x at positions 0 .. n−1; stage s + 1 reads what stage s kept.
  int32_t* pos0 = borrador.Posiciones[0].data();
  for (int32_t j = 0; j < n; ++j) pos0[j] = j;
  const double* entrada = x;
  const int32_t* posEntrada = pos0;
  int32_t m = n;
  for (int32_t e = 0; e < etapas && m > 0; ++e) {
    const bool ultima = e == etapas - 1;
    double* out = ultima && rinde ? salida : borrador.Valores[e & 1].data();
    int32_t* posOut = ultima && rinde ? posiciones : borrador.Posiciones[(e + 1) & 1].data();
    m = Etapa(dec.Etapas[static_cast<size_t>(e)], entrada, posEntrada, m, out, posOut, borrador);
    entrada = out;
    posEntrada = posOut;
  }
  if (!rinde || m == 0) return 0;
  dec.Valor = salida[m - 1];
  return m;
}

}  // namespace processing
