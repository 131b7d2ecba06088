// The decimating cascade over a block of inputs, with exactly the arithmetic of
// Decimador::Procesar one input at a time: every output of a stage is the same sum,
// Coef[0] times the newest input first, accumulated in the same order from 0. What a
// block adds is independence: the outputs of one stage over a block do not depend on
// each other, so they are computed side by side in SIMD lanes (one lane per output
// sample), each lane doing the scalar operations in the scalar order. The kernel is
// compiled with -ffp-contract=off, so no lane fuses a multiply-add the scalar path does
// not.
#pragma once

#include <array>
#include <cstdint>

#include "processing/decimador.h"

namespace processing {

// Inputs per block at most: the processing of blocks cuts longer runs of frames.
inline constexpr int32_t kMaxBloque = 16384;

// Working room of one cascade run; one per thread that runs cascades.
struct BorradorDeDecimacion {
  alignas(64) std::array<double, 31 + kMaxBloque> Lineal;  // 31 inputs of history, then the block
  alignas(64) std::array<double, kMaxBloque> Valores[2];   // a stage's outputs, the next one's inputs
  std::array<int32_t, kMaxBloque> Posiciones[2];           // the block position of each of them
  alignas(64) std::array<double, 16 + kMaxBloque / 2> Pares, Impares;  // Lineal split by parity
};

// Feeds x[0 .. n−1] (n ≤ kMaxBloque) through `dec` as n calls of Procesar would. Writes
// the decimated values to salida and the block position of the input that produced
// each to posiciones, and returns how many; dec.Valor ends as after the last call.
// Lock- and allocation-free.
int32_t DecimarBloque(Decimador& dec, const double* x, int32_t n, double* salida, int32_t* posiciones,
                      BorradorDeDecimacion& borrador) noexcept;

}  // namespace processing
