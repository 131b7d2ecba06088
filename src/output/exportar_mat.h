// The MATLAB export: a level-5 .mat file (zlib-compressed, as MATLAB's own -v7 files)
// through libmatio, holding the recording's description, header, waveforms, trends,
// vector records and Bode data as named structures that carry their units. The layout
// is in docs/exports.md.
#pragma once

#include <filesystem>

#include "output/datos_de_exportacion.h"

namespace output {

// Throws ErrorDeSalida naming the file and the variable that failed; the destination is
// then untouched.
void ExportarMat(const std::filesystem::path& archivo, const DatosDeExportacion& datos);

}  // namespace output
