/*
 * Derives from a test's channels and triggers the slot mask, the datagram length, the stream
 * time-out and the decoder's table. QraTabla starts from the same mask that QraMotorConfig writes
 * to the analyser, so both sides agree on the slots. QraCheck has to pass first, because the
 * time-out divides by the rate.
 */
#include "drivers/quorra/qra_program.h"

#include <algorithm>
#include <cmath>

namespace drivers {

uint32_t QraSlotMask(const KsnEntradas& in) noexcept {
  uint32_t mask = 0;
  // Points on one channel share a bit: channels 0, 2 and 2 give mask 5.
  for (const auto& p : in.Puntos) mask |= 1u << (p.Canal & 31);
  for (const auto& t : in.Triggers) mask |= t.EnCanal ? 1u << (t.Canal & 31) : qra::kTriggerBit;
  return mask;
}

int QraSetsPerDatagram(int n) noexcept { return ReordenadoSetsPerDatagram(kFormatoQra, n); }

// Four bytes of sequence number, then three per slot in each set: 100 sets of 4 slots would make
// 1204.
int QraDatagramLength(int n) noexcept { return 4 + QraSetsPerDatagram(n) * 3 * n; }

int QraStreamTimeoutMs(int n, float Fs) noexcept {
  // Five times the whole milliseconds one datagram takes to fill, kept within 2 to 15 s: 100 sets
  // at 200 samples/s give 2500 ms.
  const double ms = 5.0 * std::trunc(QraSetsPerDatagram(n) * 1000.0 / Fs);
  return static_cast<int>(std::clamp(ms, 2000.0, 15000.0));
}

int32_t QraGetIndexFromChn(const KsnEntradas& in, int32_t Chn) noexcept { return Ksn1GetIndexFromChn(in, Chn); }

std::optional<std::string> QraCheckProblem(const KsnEntradas& in, int32_t CantChn, int32_t CantTrg, float Fs,
                                           float MaxFs) {
  if (auto p = KsnCountProblem(in)) return p;
  if (auto p = KsnRangeProblem(in, CantChn, CantTrg, qra::kCanales, qra::kEntradasTrigger)) return p;
  // Every trigger on the trigger input reads its one slot: only channels can clash.
  if (auto p = KsnSharingProblem(in, false)) return p;
  const double fs = in.Fs, own = Fs, max = MaxFs;
  const std::string rate = "the rate of " + std::to_string(fs) + " samples/s";
  // Written as a negation so that a NaN rate is refused too.
  if (!(fs > 0)) return rate + " is not above 0";
  // Frames are timed in ticks of 1/24000 s: a rate that does not divide 24000 would
  // mistime every sample, whatever the analyser says.
  if (24000.0f / static_cast<float>(Ksn1Divider(in.Fs)) != in.Fs) return rate + " does not divide 24000";
  if (fs != own) return rate + " is not the analyser's own, " + std::to_string(own) + " samples/s";
  if (fs > max) return rate + " exceeds the analyser's maximum of " + std::to_string(max) + " samples/s";
  return std::nullopt;
}

bool QraCheck(const KsnEntradas& in, int32_t CantChn, int32_t CantTrg, float Fs, float MaxFs) {
  return !QraCheckProblem(in, CantChn, CantTrg, Fs, MaxFs);
}

KsnTabla QraTabla(const KsnEntradas& in, const StrQraSettings& sets) {
  KsnCalibraciones cal;
  for (int c = 0; c < qra::kCanales; ++c) cal.Canal[c] = sets.CalCanal(c);
  cal.Trigger[0] = sets.CalTrigger();
  return TablaReordenada(in, kFormatoQra, KsnSlotCount(QraSlotMask(in)), cal);
}

}  // namespace drivers
