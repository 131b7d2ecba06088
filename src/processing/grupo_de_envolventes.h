// Envelope waveforms side by side: the band-pass and detector that Modo 3 runs at the
// acquisition rate are the same sections in the same order for every envelope
// waveform, whatever its coefficients and its own rate, so two to four of them run in
// SIMD lanes, one lane per waveform. Each lane does exactly the scalar operations of
// PFdo::EnvolventeBloque in their order: the kernel is compiled with
// -ffp-contract=off, so no lane fuses a multiply-add the scalar path does not. Each
// waveform's alignment delay, decimator and sections after it run as they do alone.
#pragma once

#include <cstdint>

#include "processing/p_fdo.h"

namespace processing {

// ProcesarBloque of fdo[0 .. cant−1] (2 ≤ cant ≤ kMaxCarriles, all in Modo 3) over the
// same n frames: x[l], nueva[l] and valor[l] are lane l's arrays as ProcesarBloque takes
// them. Leaves every waveform as its own ProcesarBloque would, to the bit.
// Lock- and allocation-free.
void ProcesarGrupoDeEnvolventes(PFdo* const* fdo, const double* const* x, int32_t cant, int32_t n,
                                uint8_t* const* nueva, double* const* valor, BorradorDeFdo& b) noexcept;

}  // namespace processing
