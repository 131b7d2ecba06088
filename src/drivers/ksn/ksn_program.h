// What the driver programs into a KSN unit for a test, and how it reads the unit's
// sample sets back: the masks, the slot count n, the sample sets per datagram P, the
// datagram length, the stream time-out, the rate codes, the check of a test against a
// unit, and the decoding table (slot offsets, calibration, frame layout). All of it is
// computed once per run from the configured points and triggers; nothing here touches
// a socket.
//
// Sample datagram (both generations): bytes 0-3 the sequence number, big-endian; then P
// sample sets of S = 3n bytes, each slot a big-endian 24-bit value.
//   first generation:  P = 256 div n; slot 0 carries the trigger inputs (two 12-bit edge
//                      words, input 0 in bits 12-23, input 1 in bits 0-11) when any
//                      trigger uses one, then one slot per channel in ascending order;
//   second generation: P = 486 div n, less one when P * n is odd; one slot per channel
//                      in ascending order, then one per trigger input in use.
// Channel and second-generation trigger slots hold signed 24-bit counts.
//
// Frame (one per sample set): per trigger in configuration order a 32-bit float [mV]
// when it is analog, else a 16-bit edge word; then per point a 32-bit float [mV].
//
// The second-generation stream (reordering with retransmission) is shared with the
// Quorra analyser; what differs between the two is written down once per instrument in
// a FormatoReordenado. Counts and calibration entries are big-endian in both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "drivers/ksn/ksn_registers.h"

namespace drivers {

inline constexpr int kKsnMaxPuntos = 16;
inline constexpr int kKsnMaxTriggers = 4;
inline constexpr uint32_t kKsnTicksPorSegundo = 24000;

// What the driver reads of a configured point and trigger.
struct KsnPunto {
  int32_t Canal = 0;  // 0-based channel
  bool Iepe = false;
};
struct KsnTrigger {
  bool EnCanal = false;      // taken from measurement channel Canal, not trigger input TriggerIndex
  int32_t TriggerIndex = 0;  // 0-based trigger input
  int32_t Canal = 0;         // 0-based channel
};
struct KsnEntradas {
  std::vector<KsnPunto> Puntos;
  std::vector<KsnTrigger> Triggers;
  float Fs = 0;  // acquisition rate [samples/s]
};

// How a reordered stream is laid out and sequenced.
struct FormatoReordenado {
  uint32_t NumeradorW;   // [samples] W = NumeradorW div (P n) datagrams
  uint32_t PacienciaW;   // a missing datagram is given up beyond PacienciaW * W
  bool SlotsPares;       // P = 486 div n, less one when P n is odd
  uint32_t PrimerSeq;    // number of the first datagram
  bool TriggerPrimero;   // one trigger-input slot before the channels; else one slot
                         // per trigger input after them
};
inline constexpr FormatoReordenado kFormatoKsn2{40960, 2, true, 0, false};

uint32_t KsnSlotMask(const KsnEntradas& in, int generacion) noexcept;
uint32_t KsnIepeMask(const KsnEntradas& in) noexcept;
int KsnSlotCount(uint32_t mask) noexcept;
// Sample sets per datagram for n slots (n > 0).
int KsnSetsPerDatagram(int generacion, int n) noexcept;
int ReordenadoSetsPerDatagram(const FormatoReordenado& f, int n) noexcept;
// Datagram length [bytes] for n slots.
int KsnDatagramLength(int generacion, int n) noexcept;
// Receive time-out of the stream socket [ms]: five datagrams' worth, 2000 to 15000.
int KsnStreamTimeoutMs(int generacion, int n, float Fs) noexcept;
// First generation: the sample divider, integer part of 24000 / Fs.
uint32_t Ksn1Divider(float Fs) noexcept;
// Second generation: the smallest k in 0..31 with 24000 / 2^k equal to Fs; 0 if none.
uint32_t Ksn2GetFd(float Fs) noexcept;

// Byte offsets of a slot within a sample set. Trigger input first (first generation,
// Quorra): channel c at 3 (t + a + p), t = 1 when any trigger uses a trigger input, a
// and p the channel triggers and points below c. Channels first (second generation):
// channel c at 3 (a + p), trigger input i after all of them.
int32_t Ksn1GetIndexFromChn(const KsnEntradas& in, int32_t Chn) noexcept;
int32_t Ksn2GetIndexFromChn(const KsnEntradas& in, int32_t Chn) noexcept;
int32_t Ksn2GetIndexFromTrg(const KsnEntradas& in, int32_t Trg) noexcept;

// Why the test does not fit a unit of `generacion` with CantChn channels and CantTrg
// trigger inputs, or nothing when it fits. Besides the unit's counts and the first
// generation's limit of 10 inputs at 24000 samples/s, it refuses what the stream cannot
// carry: more than 16 points or 4 triggers, a channel used twice (its one slot would be
// counted twice and later offsets would run past the sample set), two second-generation
// triggers on one trigger input (likewise), and a rate the unit cannot produce.
std::optional<std::string> KsnCheckProblem(const KsnEntradas& in, int generacion, int32_t CantChn, int32_t CantTrg);
// The parts of the check that every reordered stream shares: at most 16 points and 4
// triggers, the inputs within CantChn channels (at most CanalesMax) and CantTrg trigger
// inputs (at most TriggersMax), no channel used twice, and with UnoPorEntrada no
// trigger input used by two triggers.
std::optional<std::string> KsnCountProblem(const KsnEntradas& in);
std::optional<std::string> KsnRangeProblem(const KsnEntradas& in, int32_t CantChn, int32_t CantTrg, int32_t CanalesMax,
                                           int32_t TriggersMax);
std::optional<std::string> KsnSharingProblem(const KsnEntradas& in, bool UnoPorEntrada);
bool Ksn1Check(const KsnEntradas& in, int32_t CantChn, int32_t CantTrg);
bool Ksn2Check(const KsnEntradas& in, int32_t CantChn, int32_t CantTrg);

// Whether a second-generation settings block is usable: checksum 0, identifier
// 541400002, and the value at offset 6 neither 0 nor 0xFFFFFFFF.
bool KsnSettingsValid(const strKsnSettings& sets) noexcept;

// How to turn one field of a frame out of a sample set.
struct KsnCampo {
  int32_t Desplazamiento = 0;  // [bytes] into the set; selector (trigger input) for an edge word
  KsnCalibracion Cal;
  bool Analogico = true;       // float [mV]; else a first-generation edge word
};

// The per-run decoding table.
struct KsnTabla {
  int n = 0;          // slots per sample set
  int P = 0;          // sample sets per datagram
  int S = 0;          // [bytes] per sample set
  int L = 0;          // [bytes] per datagram
  uint32_t T = 1;     // ticks per sample
  // Reordered streams only:
  uint32_t W = 0;          // [datagrams] a missing one is asked for again while the newest is fewer ahead,
  uint32_t Paciencia = 0;  // [datagrams] waited for up to this many, and given up beyond
  uint32_t PrimerSeq = 0;  // number of the first datagram
  int CantTriggers = 0;
  int CantPuntos = 0;
  KsnCampo Triggers[kKsnMaxTriggers];
  KsnCampo Puntos[kKsnMaxPuntos];
  int FrameSize = 0;  // [bytes]
};

// The table of a checked test (KsnCheckProblem gave nothing, n > 0), with the
// calibration read from the unit.
KsnTabla Ksn1Tabla(const KsnEntradas& in, const tagStrCal& cal);
KsnTabla Ksn2Tabla(const KsnEntradas& in, const strKsnSettings& sets);
// The calibration of every input of an instrument with a reordered stream.
struct KsnCalibraciones {
  KsnCalibracion Canal[16];
  KsnCalibracion Trigger[2];  // per trigger input
};
// The table of a checked test on a reordered stream of format f with n slots.
KsnTabla TablaReordenada(const KsnEntradas& in, const FormatoReordenado& f, int n, const KsnCalibraciones& cal);

}  // namespace drivers
