// The lane types of the block kernels, and FiltroO2 and Integrador in N f64 lanes: each
// operation acts on every lane alone, exactly as the scalar one would, in the same
// order (GCC vector types, which clang shares). Include it only from files compiled
// without fused multiply-adds (see this folder's CMakeLists.txt).
#pragma once

#include <cstdint>

#include "processing/filtro_o2.h"
#include "processing/integrador.h"

namespace processing {

// N f64 lanes, and their bit patterns.
// (Typedefs inside a class template: GCC drops the attribute of an alias template.)
template <int32_t N>
struct TiposDeCarriles {
  typedef double Valores __attribute__((vector_size(8 * N)));
  typedef long long Bits __attribute__((vector_size(8 * N)));
};
template <int32_t N>
using Carriles = typename TiposDeCarriles<N>::Valores;
template <int32_t N>
using Bits = typename TiposDeCarriles<N>::Bits;

// One FiltroO2 per lane: coefficients and memory. Zero-initialised, an idle lane yields
// 0 whatever it reads.
template <int32_t N>
struct SeccionEnCarriles {
  Carriles<N> A1, A2, B0, B1, B2, Y1, Y2, X1, X2;

  // FiltroO2::Procesar, the same sum in the same order; x becomes the output (in
  // place: a vector passed by value would change the baseline ABI).
  [[gnu::always_inline]] void Procesar(Carriles<N>& x) noexcept {
    const Carriles<N> y = B1 * X1 + B0 * x + B2 * X2 - Y1 * A1 - A2 * Y2;
    Y2 = Y1;
    Y1 = y;
    X2 = X1;
    X1 = x;
    x = y;
  }

  void Cargar(int32_t l, const FiltroO2& f) noexcept {
    A1[l] = f.A1, A2[l] = f.A2, B0[l] = f.B0, B1[l] = f.B1, B2[l] = f.B2;
    Y1[l] = f.Y1, Y2[l] = f.Y2, X1[l] = f.X1, X2[l] = f.X2;
  }

  // Puts lane l's memory back; the last output `Y` is Y1 once a sample has passed.
  void Guardar(int32_t l, FiltroO2& f, bool procesada) const noexcept {
    f.Y1 = Y1[l], f.Y2 = Y2[l], f.X1 = X1[l], f.X2 = X2[l];
    if (procesada) f.Y = Y1[l];
  }
};

// One Integrador per lane.
template <int32_t N>
struct IntegradorEnCarriles {
  Carriles<N> Y, Realim, Ganancia;

  // Integrador::Procesar; x becomes the output.
  [[gnu::always_inline]] void Procesar(Carriles<N>& x) noexcept {
    Y = Ganancia * x - Realim * Y;
    x = Y;
  }

  void Cargar(int32_t l, const Integrador& i) noexcept { Y[l] = i.Y, Realim[l] = i.Realim, Ganancia[l] = i.Ganancia; }
  void Guardar(int32_t l, Integrador& i) const noexcept { i.Y = Y[l]; }
};

}  // namespace processing
