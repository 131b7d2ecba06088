/*
 * Builds, checks, writes and reads the part of a raw file that precedes its frames. A writer makes
 * the header and the input words and passes them to EscribirDisposicion. LeerDisposicion reads
 * them back in the same order, checks the header before using its counts, and derives where the
 * frames start and how long each one is. FramesCompletos then turns a file size into a frame
 * count.
 */
#include "recording/ksn_file.h"

#include <cstring>

#include "processing/ticks.h"

namespace recording {
namespace {

std::string FueraDeRango(const char* campo, long valor, const char* esperado) {
  return std::string(campo) + ": " + std::to_string(valor) + ", expected " + esperado;
}

}  // namespace

tagKSNFileHeader NuevoEncabezado(platform::DateTime InicioUtc, float Fs, uint16_t CantTriggers,
                                 uint16_t CantCanales) {
  const platform::DateParts p = InicioUtc.Parts();
  tagKSNFileHeader h{};
  // Copies all 8 bytes, including the closing NUL that RevisarEncabezado also compares.
  std::memcpy(h.Firma, kKsnFirma, sizeof h.Firma);
  h.Version = kKsnVersion;
  h.Anio = static_cast<uint16_t>(p.year);
  h.Mes = static_cast<uint16_t>(p.month);
  h.Dia = static_cast<uint16_t>(p.day);
  h.Hora = static_cast<uint16_t>(p.hour);
  h.Minuto = static_cast<uint16_t>(p.minute);
  h.Segundo = static_cast<uint16_t>(p.second);
  h.Fs = Fs;
  h.CantTriggers = CantTriggers;
  h.CantCanales = CantCanales;
  return h;
}

// EnCanal wins over Analogico, so bits 14 and 15 are not both set. Channel 2 gives 3 | 0x8000 =
// 0x8003; an analog trigger with index 0 gives 0x4001; a plain one with index 1 gives 2.
uint16_t PalabraDeTrigger(bool EnCanal, bool Analogico, int32_t TriggerIndex, int32_t Canal) {
  if (EnCanal) return static_cast<uint16_t>(((Canal + 1) & kNumeroDeEntrada) | kTriggerEnCanal);
  const auto numero = static_cast<uint16_t>((TriggerIndex + 1) & kNumeroDeEntrada);
  return Analogico ? static_cast<uint16_t>(numero | kTriggerAnalogico) : numero;
}

uint16_t PalabraDeCanal(int32_t Canal) { return static_cast<uint16_t>(Canal + 1); }

// Either flag means analog samples: 0x8003 and 0x4001 take 4 bytes, 0x0002 takes 2.
int BytesDeCampoDeTrigger(uint16_t Palabra) {
  return (Palabra & (kTriggerAnalogico | kTriggerEnCanal)) != 0 ? 4 : 2;
}

std::string RevisarEncabezado(const tagKSNFileHeader& h) {
  if (std::memcmp(h.Firma, kKsnFirma, sizeof h.Firma) != 0) {
    return "Firma: not \"KSNFILE\" followed by a NUL byte";
  }
  if (h.Version != kKsnVersion) return FueraDeRango("Version", h.Version, "100");
  if (h.Anio < 2000 || h.Anio > 3000) return FueraDeRango("Anio", h.Anio, "2000 to 3000");
  if (h.Mes < 1 || h.Mes > 12) return FueraDeRango("Mes", h.Mes, "1 to 12");
  // This coarse limit passes 31 for any month; the date check that follows needs year and month
  // already in range.
  if (h.Dia < 1 || h.Dia > 31) return FueraDeRango("Dia", h.Dia, "1 to 31");
  // A day the month does not have (30 February) would read back as no date at all.
  if (!platform::DateTime::FromParts({h.Anio, h.Mes, h.Dia, 0, 0, 0, 0})) {
    return "Dia: " + std::to_string(h.Dia) + ", month " + std::to_string(h.Mes) + " of " + std::to_string(h.Anio) +
           " has no such day";
  }
  if (h.Hora > 23) return FueraDeRango("Hora", h.Hora, "0 to 23");
  if (h.Minuto > 59) return FueraDeRango("Minuto", h.Minuto, "0 to 59");
  if (h.Segundo > 59) return FueraDeRango("Segundo", h.Segundo, "0 to 59");
  // Copied out because the packed header holds Fs unaligned, at offset 22.
  const float fs = h.Fs;
  if (!processing::FsAdmitida(fs)) {
    return "Fs: " + std::to_string(fs) + " samples/s, expected 1 to 24000";
  }
  // These limits also bound the vectors that LeerDisposicion sizes from the counts.
  if (h.CantTriggers > kMaxTriggers) return FueraDeRango("CantTriggers", h.CantTriggers, "at most 4");
  if (h.CantCanales > kMaxCanales) return FueraDeRango("CantCanales", h.CantCanales, "at most 16");
  if (h.CantTriggers == 0 && h.CantCanales == 0) {
    return "CantTriggers and CantCanales: both 0, a recording holds at least one input";
  }
  return {};
}

bool EscribirDisposicion(platform::File& Archivo, const tagKSNFileHeader& Encabezado,
                         const std::vector<uint16_t>& PalabrasDeTrigger,
                         const std::vector<uint16_t>& PalabrasDeCanal) {
  // A short write counts as a failure, just like an error.
  const auto escribir = [&](const void* origen, size_t bytes) {
    return Archivo.Write(origen, bytes) == static_cast<int64_t>(bytes);
  };
  if (!escribir(&Encabezado, sizeof Encabezado)) return false;
  for (const uint16_t palabra : PalabrasDeTrigger) {
    if (!escribir(&palabra, sizeof palabra)) return false;
  }
  for (const uint16_t palabra : PalabrasDeCanal) {
    if (!escribir(&palabra, sizeof palabra)) return false;
  }
  return true;
}

bool LeerDisposicion(platform::File& Archivo, DisposicionKSN& d, std::string& Error) {
  // Reads from the current position; `offset` only serves the error text and must match the bytes
  // read so far.
  const auto leer = [&](void* destino, size_t bytes, int64_t offset, const char* que) {
    const int64_t leidos = Archivo.Read(destino, bytes);
    if (leidos == static_cast<int64_t>(bytes)) return true;
    Error = std::string(que) + " at byte " + std::to_string(offset) + ": " +
            (leidos < 0 ? std::string("read failed")
                        : "file ends after " + std::to_string(offset + leidos) + " bytes, " +
                              std::to_string(bytes) + " needed from here");
    return false;
  };
  if (!leer(&d.Encabezado, sizeof d.Encabezado, 0, "header")) return false;
  // A good header leaves Error empty, which also clears any text the caller passed in.
  Error = RevisarEncabezado(d.Encabezado);
  if (!Error.empty()) {
    Error = "header: " + Error;
    return false;
  }
  d.PalabrasDeTrigger.assign(d.Encabezado.CantTriggers, 0);
  d.PalabrasDeCanal.assign(d.Encabezado.CantCanales, 0);
  // With 2 triggers and 3 channels, the channel words start at 30 + 4 = 34 and the frames at 34 +
  // 6 = 40.
  const int64_t inicioCanales = 30 + 2 * int64_t{d.Encabezado.CantTriggers};
  if (!leer(d.PalabrasDeTrigger.data(), 2 * d.PalabrasDeTrigger.size(), 30, "trigger input words") ||
      !leer(d.PalabrasDeCanal.data(), 2 * d.PalabrasDeCanal.size(), inicioCanales,
            "channel input words")) {
    return false;
  }
  d.DataInicio = inicioCanales + 2 * int64_t{d.Encabezado.CantCanales};
  // Three channels take 12 bytes; one analog and one edge trigger add 4 + 2, so a frame has 18
  // bytes.
  d.FrameSize = 4 * d.Encabezado.CantCanales;
  for (const uint16_t palabra : d.PalabrasDeTrigger) d.FrameSize += BytesDeCampoDeTrigger(palabra);
  return true;
}

int64_t FramesCompletos(int64_t TamanoArchivo, const DisposicionKSN& d) {
  // A default DisposicionKSN has FrameSize 0, which must not reach the division. With frames of 18
  // bytes from byte 40, a file of 100 bytes holds 60 / 18 = 3 whole frames.
  if (d.FrameSize <= 0 || TamanoArchivo <= d.DataInicio) return 0;
  return (TamanoArchivo - d.DataInicio) / d.FrameSize;
}

}  // namespace recording
