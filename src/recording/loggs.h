// Loggs.dat: the event log of a recording, in its folder. No header; record k
// (0-based) starts at byte k × 24. Little-endian, packed. Records are only appended,
// so a write cut short can leave a partial last record, which readers skip.
//
// tagKSNFileLogg (24 bytes):
//   0   6 × uint16  year, month, day, hour, minute, second of the event, UTC (the
//                   time of the data being processed when it was logged)
//   12  int32       Logg: TipoDeLogg (0 Normal, 1 TensionBaja, 2 TensionAlta,
//                   3 ErrorDeComunicacion, 4 ReparacionDeTacometro)
//   16  int32       Punto: the point index, 0-based (0 for ErrorDeComunicacion; the
//                   trigger index for ReparacionDeTacometro)
//   20  int32       Canal: that point's channel, 0-based (0 for ErrorDeComunicacion;
//                   the edges repaired in the update interval for ReparacionDeTacometro)
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "boundary/entities.h"
#include "recording/fecha_en_campos.h"

namespace recording {

inline constexpr int32_t kLoggReparacionDeTacometro = 4;

struct __attribute__((packed)) tagKSNFileLogg {
  CamposDeFecha Fecha;
  int32_t Logg;
  int32_t Punto;
  int32_t Canal;
};
static_assert(sizeof(tagKSNFileLogg) == 24);

using ListaDeLoggs = std::vector<std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::KSNLogg>>;

// Appends one record to `LoggName`, creating the file when missing. The event log
// fails silently: the result only tells tests whether the record was written.
bool AnexarLogg(const std::filesystem::path& LoggName, const tagKSNFileLogg& Registro);

// Up to `Len` records from record `Inicio` on. Empty when the file cannot be opened,
// when Len ≤ 0 or when the start lies beyond the end; nothing when the file cannot be
// positioned. The start's byte offset is Inicio × 24 in unsigned 32-bit arithmetic, so
// a negative Inicio lies far beyond the end.
std::optional<ListaDeLoggs> LeerLoggs(const std::filesystem::path& LoggName, int32_t Inicio, int32_t Len);

// Whole records in `LoggName`; 0 when it cannot be opened or sized.
int32_t ContarLoggs(const std::filesystem::path& LoggName);

}  // namespace recording
