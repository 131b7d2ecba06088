// The raw recording file: every frame the engine processed while recording.
//
// All values little-endian, floats IEEE 754, records packed without gaps.
//
//   offset  size                 content
//   0       30                   tagKSNFileHeader (below)
//   30      2 × CantTriggers     trigger input words, in the engine's trigger order
//   ..      2 × CantCanales      channel input words, in the engine's point order
//   D       frame size × frames  the frames, back to back to the end of the file
//
// with D = 30 + 2 × (CantTriggers + CantCanales).
//
// tagKSNFileHeader:
//   0   char[8]  Firma         "KSNFILE" and a NUL (the signature)
//   8   uint16   Version       100
//   10  uint16   Anio          recording start, UTC: year (2000 … 3000)
//   12  uint16   Mes           1 … 12
//   14  uint16   Dia           1 … 31
//   16  uint16   Hora          0 … 23
//   18  uint16   Minuto        0 … 59
//   20  uint16   Segundo       0 … 59
//   22  f32      Fs            acquisition rate [samples/s], not aligned to 4 bytes
//   26  uint16   CantTriggers  trigger words and trigger fields per frame, at most 4
//   28  uint16   CantCanales   channel words and channel fields per frame, at most 16
//
// Trigger input word: bits 0 … 13 the 1-based input number (the measurement channel
// for a trigger taken from a channel, else the trigger input); bit 14 set when the
// trigger's samples are analog values; bit 15 set when the trigger is taken from a
// measurement channel. A trigger with bit 14 or 15 set has a 4-byte f32 field [mV] in
// each frame, any other a 2-byte uint16 edge word.
// Channel input word: the point's 1-based channel number; each point has a 4-byte f32
// field [mV] in each frame, after all trigger fields.
//
// Frame k holds the instant start + k / Fs. The writer never patches the file: a run
// that fails while writing leaves a file that may end in a partial frame, and a reader
// counts only the whole frames, (file size − D) / frame size.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/file.h"

namespace recording {

static_assert(std::endian::native == std::endian::little,
              "the recording formats are little-endian and written as memory images");

struct __attribute__((packed)) tagKSNFileHeader {
  char Firma[8];
  uint16_t Version;
  uint16_t Anio;
  uint16_t Mes;
  uint16_t Dia;
  uint16_t Hora;
  uint16_t Minuto;
  uint16_t Segundo;
  float Fs;  // [samples/s]
  uint16_t CantTriggers;
  uint16_t CantCanales;
};
static_assert(sizeof(tagKSNFileHeader) == 30);
static_assert(offsetof(tagKSNFileHeader, Fs) == 22);
static_assert(offsetof(tagKSNFileHeader, CantCanales) == 28);

inline constexpr char kKsnFirma[8] = "KSNFILE";
inline constexpr uint16_t kKsnVersion = 100;
inline constexpr uint16_t kMaxTriggers = 4;
inline constexpr uint16_t kMaxCanales = 16;
inline constexpr uint16_t kTriggerAnalogico = 0x4000;  // bit 14
inline constexpr uint16_t kTriggerEnCanal = 0x8000;    // bit 15
inline constexpr uint16_t kNumeroDeEntrada = 0x3FFF;   // bits 0 … 13
inline constexpr int kMaxFrameBytes = 4 * kMaxTriggers + 4 * kMaxCanales;  // 80

// Header for a recording that starts at `InicioUtc` (whole seconds) at rate Fs
// [samples/s] with the given numbers of trigger and channel words.
tagKSNFileHeader NuevoEncabezado(platform::DateTime InicioUtc, float Fs, uint16_t CantTriggers,
                                 uint16_t CantCanales);

// Trigger input word from the 0-based fields of a trigger: (Canal + 1) | bit 15 when
// taken from a channel, else (TriggerIndex + 1) | bit 14 when analog, else
// TriggerIndex + 1.
uint16_t PalabraDeTrigger(bool EnCanal, bool Analogico, int32_t TriggerIndex, int32_t Canal);
// Channel input word from a point's 0-based channel.
uint16_t PalabraDeCanal(int32_t Canal);
// Bytes of a trigger's field in each frame: 4 for an analog word, else 2.
int BytesDeCampoDeTrigger(uint16_t PalabraDeTrigger);

// Empty when the header is one this format accepts; otherwise what is wrong, naming
// the field ("Version: 101, expected 100"). Fields are checked in their file order.
std::string RevisarEncabezado(const tagKSNFileHeader& Encabezado);

// A raw file's header, input words and the geometry that follows from them.
struct DisposicionKSN {
  tagKSNFileHeader Encabezado{};
  std::vector<uint16_t> PalabrasDeTrigger;
  std::vector<uint16_t> PalabrasDeCanal;
  int64_t DataInicio = 0;  // byte offset of frame 0
  int32_t FrameSize = 0;   // [bytes]
};

// Writes the header and then the input words, one word (2 bytes) at a time, at the
// file's current position; false at the first failed or short write.
bool EscribirDisposicion(platform::File& Archivo, const tagKSNFileHeader& Encabezado,
                         const std::vector<uint16_t>& PalabrasDeTrigger,
                         const std::vector<uint16_t>& PalabrasDeCanal);

// Reads and checks the header and the input words of an open raw file, leaving its
// position at frame 0. False with `Error` saying what is wrong and at which byte
// offset (a short file, a bad field).
bool LeerDisposicion(platform::File& Archivo, DisposicionKSN& Disposicion, std::string& Error);

// Whole frames in a raw file of `TamanoArchivo` bytes; a partial last frame is not counted.
int64_t FramesCompletos(int64_t TamanoArchivo, const DisposicionKSN& Disposicion);

}  // namespace recording
