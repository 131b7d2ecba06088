/*
 * Turns a test's points, triggers and rate into what the instrument is programmed with and what
 * the decoder needs to find each value in a frame. The check comes first: the masks, divider and
 * field indexes are meaningful only for inputs that passed it. Programming and decoding derive
 * their slots from the same inputs, with channel slots in ascending order and the trigger input
 * after them, so a change to one side must be matched in the other.
 */
#include "drivers/halden/hdn_program.h"

#include <algorithm>
#include <bit>
#include <cstdio>

namespace halden {
namespace {

// "channel 2" as the test description numbers it (1-based).
std::string Channel(int32_t canal) { return "channel " + std::to_string(int64_t{canal} + 1); }

std::optional<std::string> CountProblem(const HdnEntradas& in) {
  if (in.Puntos.size() > kHdnMaxPuntos)
    return std::to_string(in.Puntos.size()) + " points; at most 16 can be configured";
  if (in.Triggers.size() > kHdnMaxTriggers)
    return std::to_string(in.Triggers.size()) + " triggers; at most 4 can be configured";
  return std::nullopt;
}

std::optional<std::string> RangeProblem(const HdnEntradas& in, int32_t CantChn, int32_t CantTrg) {
  // Capped at kHdnCanales because SharingProblem uses accepted channels as indexes into an array
  // of that size. With 2 usable channels, Canal 1 passes and Canal 2 is reported as "channel 3".
  CantChn = std::min(CantChn, kHdnCanales);
  const std::string channels = " (the instrument has " + std::to_string(CantChn) + " usable channels)";
  for (size_t i = 0; i < in.Puntos.size(); ++i) {
    const int32_t c = in.Puntos[i].Canal;
    if (c < 0 || c >= CantChn) return "Puntos[" + std::to_string(i) + "]: " + Channel(c) + " does not exist" + channels;
  }
  for (size_t i = 0; i < in.Triggers.size(); ++i) {
    const HdnTrigger& t = in.Triggers[i];
    const std::string where = "Triggers[" + std::to_string(i) + "]: ";
    if (t.EnCanal && (t.Canal < 0 || t.Canal >= CantChn)) return where + Channel(t.Canal) + " does not exist" + channels;
    if (!t.EnCanal && (t.TriggerIndex < 0 || t.TriggerIndex >= CantTrg))
      return where + "trigger input " + std::to_string(int64_t{t.TriggerIndex} + 1) + " does not exist (the instrument has " +
             std::to_string(CantTrg) + ")";
  }
  return std::nullopt;
}

std::optional<std::string> SharingProblem(const HdnEntradas& in) {
  // An empty string marks a free channel. Triggers on the trigger input claim nothing, so several
  // may share it.
  std::string users[kHdnCanales];
  auto claim = [&](int32_t canal, const std::string& who) -> std::optional<std::string> {
    std::string& first = users[canal];
    if (!first.empty()) return who + " uses " + Channel(canal) + ", already used by " + first;
    first = who;
    return std::nullopt;
  };
  for (size_t i = 0; i < in.Puntos.size(); ++i)
    if (auto p = claim(in.Puntos[i].Canal, "Puntos[" + std::to_string(i) + "]")) return p;
  for (size_t i = 0; i < in.Triggers.size(); ++i)
    if (in.Triggers[i].EnCanal)
      if (auto p = claim(in.Triggers[i].Canal, "Triggers[" + std::to_string(i) + "]")) return p;
  return std::nullopt;
}

std::optional<std::string> RateProblem(float Fs) {
  const std::string rate = "the rate of " + std::to_string(Fs) + " samples/s";
  // Written as a negation so that NaN, for which both comparisons are false, is refused too.
  if (!(Fs > 0 && Fs <= static_cast<float>(kHdnTicksPorSegundo))) return rate + " is outside 0-24000";
  // Dividing back exposes a truncated divider: 8000 gives 3 and returns 8000, but 7000 also gives
  // 3, returns 8000 and is refused.
  if (24000.0f / static_cast<float>(HdnDivisor(Fs)) != Fs) return rate + " does not divide 24000";
  return std::nullopt;
}

int32_t SlotsBelow(const HdnEntradas& in, int32_t Chn) noexcept {
  int32_t below = 0;
  for (const HdnPunto& p : in.Puntos) below += p.Canal < Chn ? 1 : 0;
  for (const HdnTrigger& t : in.Triggers) below += (t.EnCanal && t.Canal < Chn) ? 1 : 0;
  return below;
}

}  // namespace

std::string HdnNombre(uint32_t NumeroDeSerie) {
  // The last five digits follow the dash: 1234567 becomes HDN#0012-34567.
  char text[32];
  std::snprintf(text, sizeof text, "HDN#%04u-%05u", NumeroDeSerie / 100000u, NumeroDeSerie % 100000u);
  return text;
}

uint32_t HdnSlotMask(const HdnEntradas& in) noexcept {
  uint32_t mask = 0;
  // The & 31 keeps the shift defined for any Canal. Points on channels 0 and 2 give mask 5;
  // triggers on the trigger input all set one shared bit and so take one slot.
  for (const HdnPunto& p : in.Puntos) mask |= 1u << (p.Canal & 31);
  for (const HdnTrigger& t : in.Triggers) mask |= t.EnCanal ? 1u << (t.Canal & 31) : kHdnBitTrigger;
  return mask;
}

uint32_t HdnIepeMask(const HdnEntradas& in) noexcept {
  uint32_t mask = 0;
  for (const HdnPunto& p : in.Puntos)
    if (p.Iepe) mask |= 1u << (p.Canal & 31);
  return mask;
}

int HdnSlotCount(uint32_t mask) noexcept { return std::popcount(mask); }

uint32_t HdnDivisor(float Fs) noexcept {
  const float divisor = 24000.0f / Fs;
  // The conversion truncates. Rates whose quotient is below 1, too large or NaN give 1, which
  // avoids an undefined conversion and a zero divider.
  return divisor >= 1.0f && divisor < 4294967296.0f ? static_cast<uint32_t>(divisor) : 1u;
}

// A frame has one leading field, then three per slot. With channels 0 and 2 in use, their values
// start at indexes 1 and 4.
int32_t HdnGetIndexFromChn(const HdnEntradas& in, int32_t Chn) noexcept { return 1 + 3 * SlotsBelow(in, Chn); }

int32_t HdnGetIndexFromTrg(const HdnEntradas& in) noexcept {
  int32_t enCanal = 0;
  for (const HdnTrigger& t : in.Triggers) enCanal += t.EnCanal ? 1 : 0;
  // Skips every channel slot: two points and no channel trigger give 7. Counting entries instead
  // of mask bits relies on SharingProblem having refused duplicate channels.
  return 1 + 3 * (static_cast<int32_t>(in.Puntos.size()) + enCanal);
}

std::optional<std::string> HdnCheckProblem(const HdnEntradas& in, int32_t CantChn, int32_t CantTrg) {
  if (auto p = CountProblem(in)) return p;
  // Must precede SharingProblem, which indexes its array with the channels without checking them.
  if (auto p = RangeProblem(in, CantChn, CantTrg)) return p;
  if (auto p = SharingProblem(in)) return p;
  return RateProblem(in.Fs);
}

bool HdnCheck(const HdnEntradas& in, int32_t CantChn, int32_t CantTrg) { return !HdnCheckProblem(in, CantChn, CantTrg); }

// Expects inputs that passed HdnCheck. Points on channels 0 and 2 give n = 2 and F = 7.
HdnTabla HdnTablaDe(const HdnEntradas& in, const strSettingsFct& fct) {
  HdnTabla t;
  t.n = HdnSlotCount(HdnSlotMask(in));
  t.F = 1 + 3 * t.n;
  t.T = HdnDivisor(in.Fs);
  t.CantTriggers = static_cast<int>(std::min<size_t>(in.Triggers.size(), kHdnMaxTriggers));
  t.CantPuntos = static_cast<int>(std::min<size_t>(in.Puntos.size(), kHdnMaxPuntos));
  for (int i = 0; i < t.CantTriggers; ++i) {
    const HdnTrigger& trg = in.Triggers[static_cast<size_t>(i)];
    t.Triggers[i] = trg.EnCanal ? HdnCampo{HdnGetIndexFromChn(in, trg.Canal), fct.Entrada(trg.Canal)}
                                : HdnCampo{HdnGetIndexFromTrg(in), fct.Entrada(2)};
  }
  for (int i = 0; i < t.CantPuntos; ++i) {
    const HdnPunto& p = in.Puntos[static_cast<size_t>(i)];
    t.Puntos[i] = {HdnGetIndexFromChn(in, p.Canal), fct.Entrada(p.Canal)};
  }
  // Four bytes per trigger and point: one trigger and two points make 12.
  t.FrameSize = 4 * (t.CantTriggers + t.CantPuntos);
  return t;
}

}  // namespace halden
