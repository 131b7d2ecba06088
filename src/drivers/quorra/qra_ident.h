// The Quorra analyser's identification text, sent after the discovery header and held
// in register 256: 8-bit lines "Label:\tvalue\n" beginning with
// "Marca:\tCORVEL\nEquipo:\tQRA". Discovery reads it into a QraEty:
//   "Equipo:" Hardware              "Version de Hardware:" HardwareVersion (integer)
//   "Firmware:" Firmware            "Version de Firmware:" FirmwareVersion
//   "Numero de Serie:" NumSerie     "Ip:" Ip    "Nombre:" Nombre    "Estado:" Estado
//   "Ksn:" Analisis (the value "Si", in any letter case)
// The connection reads "Nombre:" and, from "Equipo:", the model's channel count
// (QRA100 1, QRA200 2, QRA400 4, QRA800 8) into an Equipo; every model has one
// trigger input. Both are pure functions over the bytes handed to them.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "boundary/entities.h"

namespace drivers {

inline constexpr std::string_view kQraPrefijo = "Marca:\tCORVEL\nEquipo:\tQRA";

// The analyser described by the Len text bytes at Buffer (they end earlier at a NUL),
// found under serial number NumeroDeSerie of its discovery header. Nothing when Len is
// 0 or less, the text lacks the prefix, or the serial number of the text (0 when it
// has none) is not the header's.
std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::QraEty> QraFromBuffer(int32_t NumeroDeSerie, const char* Buffer,
                                                                           int32_t Len);

// Fills the description of a connected analyser: kind Quorra, analog trigger inputs,
// then its name, channel count and one trigger input from the text. A model outside
// the four leaves Channels as it was.
void QraEqpFromBuffer(Corvel::Brantel::Analyzer::Entitys::Equipo& eqp, std::string_view buffer);

}  // namespace drivers
