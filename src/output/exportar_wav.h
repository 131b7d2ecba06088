// A waveform as a WAV file at its own sample rate, through libsndfile, for listening
// and for audio tools.
//
// PCM: 24-bit samples scaled to the waveform's peak: sample = round(value / escala ·
// 8388607), escala = the largest |value| (1 for a silent waveform). Float: 32-bit IEEE
// samples holding the values themselves (escala 1). Either way the LIST/INFO chunk's
// comment (ICMT) reads "scale=<escala> <unit> per full scale; unit=<unit>" (UTF-8,
// escala to 17 digits so that it reads back exactly), its
// name (INAM) the series' name, its date (ICRD) the series' start and its software
// (ISFT) "brt-analyzer". A value that is not a number is written as 0.
#pragma once

#include <filesystem>
#include <string>

#include "output/datos_de_exportacion.h"

namespace output {

enum class FormatoWav { Pcm24, Flotante32 };

// fecha: the instant of the first sample (ISO-8601). Throws ErrorDeSalida; the
// destination is then untouched.
void ExportarWav(const std::filesystem::path& archivo, const SerieExportable& serie, FormatoWav formato,
                 const std::string& fecha);

}  // namespace output
