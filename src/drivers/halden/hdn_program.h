// What the driver reads from a Halden instrument and programs into it for a test: the
// register map, the factory and configuration blocks, the slot and IEPE masks, the
// sample divider, the check of a test against the instrument, the slot offsets and the
// per-run decoding table. Pure: nothing here touches the device.
//
// Stream frame: F = 1 + 3n bytes, n the bits of the slot mask. Byte 0 is a counter that
// starts at 0 and increases by 1 (mod 256) per frame; then n big-endian signed 24-bit
// counts: one per channel in the mask, ascending, then the trigger input's if bit 2 is
// set. Calibrated value [mV] = (Offset + count) * Ganancia.
//
// Engine frame: per trigger in configuration order a 32-bit float [mV] (every Halden
// trigger is analog), then per point a 32-bit float [mV].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drivers/link/byte_order.h"

namespace halden {

// Register map.
inline constexpr uint32_t kHdnIdentificacion = 1100;  // 34 bytes, read; not interpreted
inline constexpr uint32_t kHdnFabrica = 1200;         // 28 bytes, read: strSettingsFct
inline constexpr uint32_t kHdnConfiguracion = 1300;   // 24 bytes, read: strSettingsCfg
inline constexpr uint32_t kHdnIepe = 1400;            // 1 byte, write: bit c for channel c
inline constexpr uint32_t kHdnMascara = 1500;         // 4 bytes, write: slot mask
inline constexpr uint32_t kHdnDivisor = 1600;         // 4 bytes, write: 24000 / Fs
inline constexpr uint32_t kHdnArmar = 1700;           // 1 byte, write: 0x55 arms
inline constexpr uint8_t kHdnValorArmar = 0x55;
// Single bytes outside any RWC frame.
inline constexpr uint8_t kHdnArrancar = 0x5A;  // start streaming; repeated as keep-alive
inline constexpr uint8_t kHdnParar = 0xA5;

inline constexpr int kHdnMaxPuntos = 16;
inline constexpr int kHdnMaxTriggers = 4;
// What the stream format addresses, whatever an instrument claims: channels 0 and 1
// (bit 2 of the slot mask and the third calibration entry are the trigger input's).
inline constexpr int32_t kHdnCanales = 2;
inline constexpr uint32_t kHdnBitTrigger = 1u << 2;
inline constexpr uint32_t kHdnTicksPorSegundo = 24000;

struct strSlaveID {
  static constexpr uint16_t kSize = 34;
  uint8_t Bytes[kSize]{};
};

struct HdnCalibracion {
  int32_t Offset = 0;
  float Ganancia = 0;  // [mV per count]
};

// Factory block, little-endian: serial number, then Offset and Ganancia of channel 0,
// channel 1 and the trigger input.
struct strSettingsFct {
  static constexpr uint16_t kSize = 28;
  uint8_t Bytes[kSize]{};
  uint32_t NumeroDeSerie() const noexcept { return drivers::LoadLe32(Bytes); }
  HdnCalibracion Entrada(int i) const noexcept {  // 0, 1: channels; 2: trigger input
    if (i < 0 || i > 2) return {};
    const uint8_t* e = Bytes + 4 + 8 * i;
    return {static_cast<int32_t>(drivers::LoadLe32(e)), drivers::LoadLeFloat(e + 4)};
  }
};

// Configuration block: byte 1 is the number of channels (signed); the rest is the
// instrument's business.
struct strSettingsCfg {
  static constexpr uint16_t kSize = 24;
  uint8_t Bytes[kSize]{};
  int32_t Canales() const noexcept { return static_cast<int8_t>(Bytes[1]); }
};

// What the driver reads of a configured point and trigger.
struct HdnPunto {
  int32_t Canal = 0;  // 0-based channel
  bool Iepe = false;
};
struct HdnTrigger {
  bool EnCanal = false;      // taken from channel Canal, not from the trigger input
  int32_t TriggerIndex = 0;  // 0-based trigger input
  int32_t Canal = 0;
};
struct HdnEntradas {
  std::vector<HdnPunto> Puntos;
  std::vector<HdnTrigger> Triggers;
  float Fs = 0;  // [samples/s]
};

// "HDN#%04d-%05d" of serial div 100000 and serial mod 100000.
std::string HdnNombre(uint32_t NumeroDeSerie);

uint32_t HdnSlotMask(const HdnEntradas& in) noexcept;
uint32_t HdnIepeMask(const HdnEntradas& in) noexcept;
int HdnSlotCount(uint32_t mask) noexcept;
// Integer part of 24000 / Fs (1 when Fs is out of range; the check refuses such rates).
uint32_t HdnDivisor(float Fs) noexcept;

// Byte offsets within a stream frame.
int32_t HdnGetIndexFromChn(const HdnEntradas& in, int32_t Chn) noexcept;
int32_t HdnGetIndexFromTrg(const HdnEntradas& in) noexcept;

// Why the test does not fit an instrument with CantChn channels and CantTrg trigger
// inputs, or nothing. Beyond the channel and input ranges it refuses what the stream
// cannot carry: more than 2 channels whatever the instrument claims, more than 16
// points or 4 triggers, a channel used by two inputs (its one slot would be counted
// twice and later offsets would run past the frame), and a rate that is not positive,
// above 24000 or not a divisor of 24000.
std::optional<std::string> HdnCheckProblem(const HdnEntradas& in, int32_t CantChn, int32_t CantTrg);
bool HdnCheck(const HdnEntradas& in, int32_t CantChn, int32_t CantTrg);

struct HdnCampo {
  int32_t Desplazamiento = 0;  // [bytes] into the stream frame
  HdnCalibracion Cal;
};

// The per-run decoding table.
struct HdnTabla {
  int n = 0;       // slots per frame
  int F = 1;       // [bytes] per stream frame
  uint32_t T = 1;  // ticks per sample
  int CantTriggers = 0;
  int CantPuntos = 0;
  HdnCampo Triggers[kHdnMaxTriggers];
  HdnCampo Puntos[kHdnMaxPuntos];
  int FrameSize = 0;  // [bytes] per engine frame
};

// The table of a checked test (HdnCheckProblem gave nothing), with the calibration of
// the factory block: a point or an EnCanal trigger uses its channel's entry, any other
// trigger the trigger input's.
HdnTabla HdnTablaDe(const HdnEntradas& in, const strSettingsFct& fct);

}  // namespace halden
