// The status of each update interval of a recording's derived files, as far as the
// folder keeps it: an interval whose results draw on a gap of the gap record
// (recording/huecos.h) says `gap`, by the rule the live run followed; the others say
// `ok`, since the derived files keep neither the DC supervision nor the speed status
// of the live run. A folder without a gap record reads as having no gap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "entities/value_status.h"
#include "platform/datetime.h"
#include "processing/trk_filter.h"
#include "recording/archivos_laterales.h"

namespace offline {

// The frame of the recording (0: its first) at which derived entry 0 starts: the
// derived files' origin `origen` measured from the recording's start `inicio` at Fs
// [samples/s].
int64_t FrameDeOrigen(platform::DateTime inicio, platform::DateTime origen, float Fs);
// The same for a reader without the raw file, from the folder's start record: its
// first frame (written by a ranged process; a live folder starts at frame 0), moved by
// the distance from the record's origin to `origen` (an origin given by hand). 0 when
// the folder has no record, or one that does not say.
int64_t FrameDeOrigen(const recording::InicioDeDerivados* registro, platform::DateTime origen, float Fs);

// Statuses of derived intervals desde … desde + n − 1 of the folder `carpeta`; tactMs:
// the update interval [ms]; frameOrigen: as FrameDeOrigen gives it.
std::vector<entities::ValueStatus> EstadosDeIntervalos(const std::filesystem::path& carpeta, float Fs, int32_t tactMs,
                                                       int64_t frameOrigen, int64_t desde, int64_t n);

// The status of each vector record of a tracked order of order `orden` averaged over
// `ciclos` revolutions (records whose Tick counts from derived entry 0, at recording
// frame frameOrigen): `gap` when a revolution averaged into it draws on a gap of the
// folder's gap record, by the live rule. The revolutions span the Ciclos periods the
// record's Rpm gives, back from its Tick.
std::vector<entities::ValueStatus> EstadosDeVectores(const std::filesystem::path& carpeta, float Fs, int64_t frameOrigen,
                                                     int32_t orden, int32_t ciclos,
                                                     const std::vector<processing::tagVector>& registros);

// The status of each of `bins` bins over `estados`, bin b holding entries b·n/bins up to
// (b + 1)·n/bins (as the means and envelopes of a trend cut them): `gap` when one of its
// intervals drew on a gap.
std::vector<entities::ValueStatus> EstadosPorBin(const std::vector<entities::ValueStatus>& estados, int64_t bins);

}  // namespace offline
