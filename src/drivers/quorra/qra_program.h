// What the driver programs into a Quorra analyser for a test and how it reads the
// analyser's sample sets back: the register map, the settings block with the
// calibration, the slot mask, the stream's geometry and time-out, the check of a test
// against the analyser, and the decoding table. Nothing here touches a socket.
//
// Register map (RWP on TCP, big-endian Direccion, Cantidad and values):
//   16        4  read   probe at connection; the value is not used
//   256    1024  read   identification text (qra_ident.h)
//   0x1000  118  read   settings block StrQraSettings
//   0x7000    2  write  the host's UDP port for the stream
//   0x7100    4  write  slot mask: bit c for channel c (0-7), bit 23 for the trigger input
//   0x7200    1  write  run control: 0xFF start, 0x00 stop
//   0x7300    4  read   the analyser's sample rate (float)
//   0x7400    4  read   the analyser's maximum sample rate (float)
//   0x7500    4  read   keep-alive poll; the content is not interpreted
// StrQraSettings (118 bytes, big-endian): bytes 0-45 the analyser's own; at 46 the
// trigger input's calibration, Offset (signed 32-bit) then Ganancia (float); at
// 54 + 8c that of channel c (0-7).
//
// Sample datagram: the sequence number (from 0), then P = 486 div n sets of n signed
// 24-bit counts, with no adjustment for an odd slot total; the trigger input's slot
// first when a trigger uses it, then one per channel in the mask, ascending. The
// analyser keeps its own rate, which the test's must equal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "drivers/ksn/ksn_program.h"
#include "drivers/link/byte_order.h"

namespace drivers {

namespace qra {
inline constexpr uint32_t kSonda = 16;
inline constexpr uint16_t kSondaSize = 4;
inline constexpr uint32_t kIdentificacion = 256;
inline constexpr uint16_t kIdentSize = 1024;
inline constexpr uint32_t kSettings = 0x1000;
inline constexpr uint32_t kPuerto = 0x7000;
inline constexpr uint32_t kMascara = 0x7100;
inline constexpr uint32_t kMarcha = 0x7200;
inline constexpr uint32_t kFs = 0x7300;
inline constexpr uint32_t kMaxFs = 0x7400;
inline constexpr uint32_t kKeepAlive = 0x7500;
inline constexpr uint16_t kKeepAliveSize = 4;
inline constexpr uint32_t kTriggerBit = 1u << 23;
inline constexpr int32_t kCanales = 8;         // channel bits of the mask
inline constexpr int32_t kEntradasTrigger = 1;
}  // namespace qra

inline constexpr FormatoReordenado kFormatoQra{24576, 2, false, 0, true};

struct StrQraSettings {
  static constexpr int kSize = 118;
  uint8_t Bytes[kSize] = {};

  KsnCalibracion CalTrigger() const noexcept { return Entry(46); }
  KsnCalibracion CalCanal(int c) const noexcept { return Entry(54 + 8 * c); }

 private:
  KsnCalibracion Entry(int at) const noexcept {
    return {static_cast<int32_t>(LoadBe32(Bytes + at)), LoadBeFloat(Bytes + at + 4)};
  }
};

// Bit Canal for every point and channel trigger, bit 23 for any other trigger.
uint32_t QraSlotMask(const KsnEntradas& in) noexcept;
// Sets per datagram and datagram length [bytes] for n slots (n > 0).
int QraSetsPerDatagram(int n) noexcept;
int QraDatagramLength(int n) noexcept;
// Receive time-out of the stream socket [ms]: five datagrams' worth, 2000 to 15000.
int QraStreamTimeoutMs(int n, float Fs) noexcept;
// Byte offset of channel Chn within a sample set (the trigger input sits at 0).
int32_t QraGetIndexFromChn(const KsnEntradas& in, int32_t Chn) noexcept;

// Why the test does not fit an analyser with CantChn channels and CantTrg trigger
// inputs running at Fs with maximum MaxFs, or nothing when it fits. Besides the counts,
// it refuses what the stream cannot carry (more than 16 points or 4 triggers, a channel
// used twice) and a test rate that is not above 0, does not divide 24000, differs from
// the analyser's own or exceeds its maximum.
std::optional<std::string> QraCheckProblem(const KsnEntradas& in, int32_t CantChn, int32_t CantTrg, float Fs,
                                           float MaxFs);
bool QraCheck(const KsnEntradas& in, int32_t CantChn, int32_t CantTrg, float Fs, float MaxFs);

// The decoding table of a checked test with the calibration of the settings block.
KsnTabla QraTabla(const KsnEntradas& in, const StrQraSettings& sets);

}  // namespace drivers
