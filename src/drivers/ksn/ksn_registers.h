// The KSN unit's register maps (RWP addresses, little-endian Direccion and Cantidad on
// the link) and its two calibration blocks.
//
// First generation                          Second generation
//   5         10  read   keep-alive poll      10      512  read   identification text
//   10       512  read   identification       0x1000  160  read   settings block
//   20         1  write  run: 0xFF/0x00       0x7000    2  write  host stream port, BE
//   30         2  write  IEPE mask, LE        0x7100    4  write  slot mask, BE
//   100      137  read   calibration block    0x7110    4  write  IEPE mask, BE
//   200        2  write  slots per set, LE    0x7200    1  write  run: 0xFF/0x00
//   300        2  write  host stream port, LE 0x7300    4  write  rate code k, BE
//   0x100000   3  write  slot mask, U24       0x7500    4  read   keep-alive poll
//   0x100003   3  write  divider, U24
//   0x100006   3  write  slots per set, U24
// Slot masks: bit c for channel c (0-15); first generation bit 16 for all trigger
// inputs together, second generation bit 16 + i for trigger input i.
//
// tagStrCal (first generation, 137 bytes, little-endian):
//   0   64  Offset[16]    signed 32-bit counts, one per channel
//   64  64  Ganancia[16]  32-bit floats [mV per count]
//   128  9  not interpreted
// strKsnSettings (second generation, 160 bytes, big-endian):
//   0    4  block identifier 541400002
//   4    2  makes the 160 bytes checksum to 0
//   6    4  must be neither 0 nor 0xFFFFFFFF
//   10   6  not interpreted
//   16  16  CalTrigger[2]: Offset (signed 32-bit), Ganancia (float), per trigger input
//   32 128  CalCanal[16]:  Offset, Ganancia, per channel
#pragma once

#include <cstdint>

#include "drivers/link/byte_order.h"

namespace drivers {

namespace ksn1 {
inline constexpr uint32_t kKeepAlive = 5;
inline constexpr uint16_t kKeepAliveSize = 10;
inline constexpr uint32_t kIdentificacion = 10;
inline constexpr uint32_t kMarcha = 20;
inline constexpr uint32_t kIepe = 30;
inline constexpr uint32_t kCalibracion = 100;
inline constexpr uint32_t kSlots = 200;
inline constexpr uint32_t kPuerto = 300;
inline constexpr uint32_t kMascara = 0x100000;
inline constexpr uint32_t kDivisor = 0x100003;
inline constexpr uint32_t kSlotsU24 = 0x100006;
}  // namespace ksn1

namespace ksn2 {
inline constexpr uint32_t kIdentificacion = 10;
inline constexpr uint32_t kSettings = 0x1000;
inline constexpr uint32_t kPuerto = 0x7000;
inline constexpr uint32_t kMascara = 0x7100;
inline constexpr uint32_t kIepe = 0x7110;
inline constexpr uint32_t kMarcha = 0x7200;
inline constexpr uint32_t kVelocidad = 0x7300;
inline constexpr uint32_t kKeepAlive = 0x7500;
inline constexpr uint16_t kKeepAliveSize = 4;
inline constexpr uint32_t kSettingsId = 541400002;
}  // namespace ksn2

inline constexpr uint16_t kKsnIdentSize = 512;
inline constexpr uint8_t kKsnArrancar = 0xFF;
inline constexpr uint8_t kKsnParar = 0x00;

// Calibration of one input: millivolts = (Offset + count) * Ganancia.
struct KsnCalibracion {
  int32_t Offset = 0;
  float Ganancia = 1.0f;  // [mV per count]
};

struct tagStrCal {
  static constexpr int kSize = 137;
  uint8_t Bytes[kSize] = {};

  KsnCalibracion Canal(int c) const noexcept {
    return {static_cast<int32_t>(LoadLe32(Bytes + 4 * c)), LoadLeFloat(Bytes + 64 + 4 * c)};
  }
};

struct strKsnSettings {
  static constexpr int kSize = 160;
  uint8_t Bytes[kSize] = {};

  uint32_t Identificador() const noexcept { return LoadBe32(Bytes); }
  uint32_t Marca() const noexcept { return LoadBe32(Bytes + 6); }
  KsnCalibracion CalTrigger(int i) const noexcept { return Entry(16 + 8 * i); }
  KsnCalibracion CalCanal(int c) const noexcept { return Entry(32 + 8 * c); }

 private:
  KsnCalibracion Entry(int at) const noexcept {
    return {static_cast<int32_t>(LoadBe32(Bytes + at)), LoadBeFloat(Bytes + at + 4)};
  }
};

}  // namespace drivers
