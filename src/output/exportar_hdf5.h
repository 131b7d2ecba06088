// The HDF5 export: one file holding a recording's description, header, waveforms,
// trends, vector records and Bode data, each dataset with its unit (and, for series,
// its sample rate and start) as attributes. The layout is in docs/exports.md.
#pragma once

#include <filesystem>

#include "output/datos_de_exportacion.h"

namespace output {

// Throws ErrorDeSalida naming the file and the dataset that failed; the destination is
// then untouched.
void ExportarHdf5(const std::filesystem::path& archivo, const DatosDeExportacion& datos);

}  // namespace output
