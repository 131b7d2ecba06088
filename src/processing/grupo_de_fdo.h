// Waveforms of identical structure side by side in SIMD lanes, one lane per waveform:
// envelope waveforms (whatever their coefficients and own rates: Modo 3 runs the same
// band-pass and detector at the acquisition rate for all), and waveforms of one Modo
// 0 to 2 and one decimation factor (the same sections after the decimator). Each lane
// does exactly the scalar operations of PFdo's block steps in their order: the kernels
// are compiled with -ffp-contract=off, so no lane fuses a multiply-add the scalar path
// does not. Each waveform's alignment delay and decimator run as they do alone; when
// the decimators of a group yield different counts in a block (their phases differ),
// the sections after them run one waveform at a time.
#pragma once

#include <cstdint>

#include "processing/p_fdo.h"

namespace processing {

// ProcesarBloque of fdo[0 .. cant−1] (2 ≤ cant ≤ kMaxCarriles, all of one Modo from 0
// to 3) over the same n frames: x[l], salida[l] and posiciones[l] are lane l's arrays
// as ProcesarBloque takes them, salidas[l] receives what it returns. Leaves every
// waveform as its own ProcesarBloque would, to the bit. Lock- and allocation-free.
void ProcesarGrupoDeFdo(PFdo* const* fdo, const double* const* x, int32_t cant, int32_t n, double* const* salida,
                        int32_t* const* posiciones, int32_t* salidas, BorradorDeFdo& b) noexcept;

}  // namespace processing
