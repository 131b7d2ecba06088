/*
 * Turns a configured test into the numbers programmed into the unit and the table the stream is
 * decoded with. KsnCheckProblem has to pass first, because the later arithmetic relies on inputs
 * in range and on no channel having two users. KsnSlotMask then sets one bit per slot and
 * KsnSlotCount counts them to give n, from which the datagram length and time-out follow.
 * Ksn1Tabla and TablaReordenada pair slot offsets with calibration, and FinishTable derives the
 * sizes. Nothing is kept between calls.
 */
#include "drivers/ksn/ksn_program.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "drivers/link/link_helpers.h"

namespace drivers {
namespace {

// First bit above the 16 channel bits; second-generation trigger input 1 takes the next one, bit
// 17.
constexpr uint32_t kTriggerBit = 1u << 16;
// What the stream format can address, whatever a unit claims: 16 channel bits, two
// trigger inputs (two edge words, two trigger calibration entries).
constexpr int32_t kKsnCanales = 16;
constexpr int32_t kKsnEntradasTrigger = 2;

// Points and channel triggers on channels below Chn: the slots that precede it.
int32_t ChannelSlotsBelow(const KsnEntradas& in, int32_t Chn) noexcept {
  // The count equals a slot position only while no channel has two users, which KsnSharingProblem
  // ensures. With points on channels 0 and 3 and a trigger on channel 2, channel 3 has 2 slots
  // below it.
  int32_t below = 0;
  for (const auto& t : in.Triggers) below += (t.EnCanal && t.Canal < Chn) ? 1 : 0;
  for (const auto& p : in.Puntos) below += p.Canal < Chn ? 1 : 0;
  return below;
}

bool UsesTriggerInput(const KsnEntradas& in) noexcept {
  for (const auto& t : in.Triggers)
    if (!t.EnCanal) return true;
  return false;
}

// "channel 5" as the test description numbers it (1-based).
std::string Channel(int32_t canal) { return "channel " + std::to_string(canal + 1); }
std::string TriggerInput(int32_t index) { return "trigger input " + std::to_string(index + 1); }

}  // namespace

std::optional<std::string> KsnCountProblem(const KsnEntradas& in) {
  if (in.Puntos.size() > kKsnMaxPuntos)
    return std::to_string(in.Puntos.size()) + " points; the unit's stream carries at most 16";
  if (in.Triggers.size() > kKsnMaxTriggers)
    return std::to_string(in.Triggers.size()) + " triggers; at most 4 can be configured";
  return std::nullopt;
}

std::optional<std::string> KsnRangeProblem(const KsnEntradas& in, int32_t CantChn, int32_t CantTrg, int32_t CanalesMax,
                                           int32_t TriggersMax) {
  // The smaller of the unit's claim and the format's limit applies, and the messages quote that
  // smaller count.
  CantChn = std::min(CantChn, CanalesMax);
  CantTrg = std::min(CantTrg, TriggersMax);
  const std::string channels = " (the unit has " + std::to_string(CantChn) + " channels)";
  for (size_t i = 0; i < in.Puntos.size(); ++i) {
    const int32_t c = in.Puntos[i].Canal;
    if (c < 0 || c >= CantChn) return "Puntos[" + std::to_string(i) + "]: " + Channel(c) + " does not exist" + channels;
  }
  for (size_t i = 0; i < in.Triggers.size(); ++i) {
    const auto& t = in.Triggers[i];
    const std::string where = "Triggers[" + std::to_string(i) + "]: ";
    if (t.EnCanal && (t.Canal < 0 || t.Canal >= CantChn)) return where + Channel(t.Canal) + " does not exist" + channels;
    if (!t.EnCanal && (t.TriggerIndex < 0 || t.TriggerIndex >= CantTrg))
      return where + TriggerInput(t.TriggerIndex) + " does not exist (the unit has " + std::to_string(CantTrg) +
             " trigger inputs)";
  }
  return std::nullopt;
}

// The unit sends each channel once; a second user of a slot would shift the offsets of
// every later slot past the end of the sample set.
std::optional<std::string> KsnSharingProblem(const KsnEntradas& in, bool UnoPorEntrada) {
  // Indexed by channel without a bounds test, so KsnRangeProblem must have passed with at most 16
  // channels. An empty string marks a free channel.
  std::string users[kKsnCanales];
  auto claim = [&](int32_t canal, const std::string& who) -> std::optional<std::string> {
    std::string& first = users[canal];
    if (!first.empty()) return who + " uses " + Channel(canal) + ", already used by " + first;
    first = who;
    return std::nullopt;
  };
  for (size_t i = 0; i < in.Puntos.size(); ++i)
    if (auto p = claim(in.Puntos[i].Canal, "Puntos[" + std::to_string(i) + "]")) return p;
  for (size_t i = 0; i < in.Triggers.size(); ++i) {
    const auto& t = in.Triggers[i];
    if (t.EnCanal)
      if (auto p = claim(t.Canal, "Triggers[" + std::to_string(i) + "]")) return p;
  }
  // First-generation triggers may share an input, since both edge words travel in one slot. Where
  // each input has its own slot, a second user would be counted twice in the offsets.
  if (UnoPorEntrada) {
    for (size_t i = 0; i < in.Triggers.size(); ++i)
      for (size_t j = 0; j < i; ++j) {
        const auto &a = in.Triggers[i], &b = in.Triggers[j];
        if (!a.EnCanal && !b.EnCanal && a.TriggerIndex == b.TriggerIndex)
          return "Triggers[" + std::to_string(i) + "] uses " + TriggerInput(a.TriggerIndex) + ", already used by Triggers[" +
                 std::to_string(j) + "]";
      }
  }
  return std::nullopt;
}

namespace {

std::optional<std::string> RateProblem(const KsnEntradas& in, int generacion) {
  const std::string rate = "the rate of " + std::to_string(in.Fs) + " samples/s";
  // Written as a negated range so that a NaN rate is refused too.
  if (!(in.Fs > 0 && in.Fs <= static_cast<float>(kKsnTicksPorSegundo))) return rate + " is outside 0-24000";
  if (generacion == 1) {
    // The divider is truncated, so dividing back exposes a remainder: 8000 gives 3 and returns
    // 8000, while 10000 gives 2, returns 12000 and is refused.
    const uint32_t divider = Ksn1Divider(in.Fs);
    if (24000.0f / static_cast<float>(divider) != in.Fs) return rate + " does not divide 24000";
  } else if (24000.0f / std::exp2f(static_cast<float>(Ksn2GetFd(in.Fs))) != in.Fs) {
    return rate + " is not 24000 / 2^k, the only rates of this unit";
  }
  return std::nullopt;
}

KsnCampo ChannelField(int32_t offset, KsnCalibracion cal) { return {offset, cal, true}; }

// Call it after the trigger fields are filled, because FrameSize depends on their Analogico. With
// n = 3 and P = 85, S is 9 and L is 769 bytes; one edge-word trigger and two points make a frame
// of 2 + 8 = 10 bytes.
void FinishTable(KsnTabla& t, const KsnEntradas& in, int n, int P) {
  t.n = n;
  t.P = P;
  t.S = 3 * n;
  t.L = 4 + P * t.S;
  t.T = Ksn1Divider(in.Fs);
  t.CantTriggers = static_cast<int>(in.Triggers.size());
  t.CantPuntos = static_cast<int>(in.Puntos.size());
  t.FrameSize = 4 * t.CantPuntos;
  for (int i = 0; i < t.CantTriggers; ++i) t.FrameSize += t.Triggers[i].Analogico ? 4 : 2;
}

}  // namespace

// Points on channels 0 and 3 with a trigger on input 1 give 0x10009 for the first generation,
// where both inputs share bit 16, and 0x20009 for the second. The & 31 and & 15 keep the shifts
// below 32 bits.
uint32_t KsnSlotMask(const KsnEntradas& in, int generacion) noexcept {
  uint32_t mask = 0;
  for (const auto& p : in.Puntos) mask |= 1u << (p.Canal & 31);
  for (const auto& t : in.Triggers) {
    if (t.EnCanal) mask |= 1u << (t.Canal & 31);
    else mask |= generacion == 1 ? kTriggerBit : kTriggerBit << (t.TriggerIndex & 15);
  }
  return mask;
}

// Only points contribute; a trigger taken from a channel sets no bit here.
uint32_t KsnIepeMask(const KsnEntradas& in) noexcept {
  uint32_t mask = 0;
  for (const auto& p : in.Puntos)
    if (p.Iepe) mask |= 1u << (p.Canal & 31);
  return mask;
}

int KsnSlotCount(uint32_t mask) noexcept { return std::popcount(mask); }

int KsnSetsPerDatagram(int generacion, int n) noexcept {
  if (n <= 0) return 0;
  return generacion == 1 ? 256 / n : ReordenadoSetsPerDatagram(kFormatoKsn2, n);
}

int ReordenadoSetsPerDatagram(const FormatoReordenado& f, int n) noexcept {
  if (n <= 0) return 0;
  // For n = 5, 486 / 5 is 97 sets, or 485 slots, which is odd; dropping one set leaves 96 sets and
  // 480 slots. An even n never loses a set.
  int P = 486 / n;
  if (f.SlotsPares && (P * n) % 2 != 0) --P;  // every datagram carries an even number of slots
  return P;
}

// Five slots give 4 + 51 * 15 = 769 bytes in the first generation and 4 + 96 * 15 = 1444 in the
// second.
int KsnDatagramLength(int generacion, int n) noexcept { return 4 + KsnSetsPerDatagram(generacion, n) * 3 * n; }

// Needs n > 0, as it divides without a test. The second generation uses 486 / n before any evening
// out. At n = 2 and 93.75 samples/s, 243 sets last 2592 ms, giving 12960; fast streams end at the
// 2000 floor.
int KsnStreamTimeoutMs(int generacion, int n, float Fs) noexcept {
  const int sets = generacion == 1 ? 256 / n : 486 / n;
  const double ms = 5.0 * std::trunc(sets * 1000.0 / Fs);
  return static_cast<int>(std::clamp(ms, 2000.0, 15000.0));
}

uint32_t Ksn1Divider(float Fs) noexcept {
  const float divider = 24000.0f / Fs;
  // The range is tested before the cast because converting a float that does not fit is undefined.
  // NaN and infinity fail the test as well and give 1, so the divider is never 0.
  return divider >= 1.0f && divider < 4294967296.0f ? static_cast<uint32_t>(divider) : 1u;
}

// Exact comparison works because dividing by a power of two only changes the float's exponent:
// 6000 gives 2. Since 0 means both 24000 and no match, RateProblem converts the code back before
// accepting a rate.
uint32_t Ksn2GetFd(float Fs) noexcept {
  for (uint32_t k = 0; k < 32; ++k)
    if (24000.0f / std::exp2f(static_cast<float>(k)) == Fs) return k;
  return 0;
}

// Three bytes per slot: with a trigger input in use and points on channels 0 and 3, channel 3
// starts at 3 * (1 + 1) = 6.
int32_t Ksn1GetIndexFromChn(const KsnEntradas& in, int32_t Chn) noexcept {
  return 3 * ((UsesTriggerInput(in) ? 1 : 0) + ChannelSlotsBelow(in, Chn));
}

int32_t Ksn2GetIndexFromChn(const KsnEntradas& in, int32_t Chn) noexcept { return 3 * ChannelSlotsBelow(in, Chn); }

// All points and channel triggers come before the trigger inputs. With two points and both inputs
// in use, input 0 starts at byte 6 and input 1 at byte 9.
int32_t Ksn2GetIndexFromTrg(const KsnEntradas& in, int32_t Trg) noexcept {
  int32_t before = static_cast<int32_t>(in.Puntos.size());
  for (const auto& t : in.Triggers) before += (t.EnCanal || t.TriggerIndex < Trg) ? 1 : 0;
  return 3 * before;
}

std::optional<std::string> KsnCheckProblem(const KsnEntradas& in, int generacion, int32_t CantChn, int32_t CantTrg) {
  // The order matters: the range check must precede the sharing check, which uses channels as
  // array indexes.
  if (auto p = KsnCountProblem(in)) return p;
  if (auto p = KsnRangeProblem(in, CantChn, CantTrg, kKsnCanales, kKsnEntradasTrigger)) return p;
  // Counts configured inputs, not slots, so two triggers on trigger inputs count as two although
  // they share one slot. Eight points and three triggers are refused here, but pass this test at
  // 12000.
  if (generacion == 1 && in.Fs == 24000.0f && in.Triggers.size() + in.Puntos.size() > 10)
    return std::to_string(in.Triggers.size() + in.Puntos.size()) +
           " inputs at 24000 samples/s; this unit streams at most 10 at that rate";
  if (auto p = KsnSharingProblem(in, generacion == 2)) return p;
  return RateProblem(in, generacion);
}

bool Ksn1Check(const KsnEntradas& in, int32_t CantChn, int32_t CantTrg) {
  return !KsnCheckProblem(in, 1, CantChn, CantTrg);
}

bool Ksn2Check(const KsnEntradas& in, int32_t CantChn, int32_t CantTrg) {
  return !KsnCheckProblem(in, 2, CantChn, CantTrg);
}

bool KsnSettingsValid(const strKsnSettings& sets) noexcept {
  return ChkSum(sets.Bytes, strKsnSettings::kSize) == 0 && sets.Identificador() == ksn2::kSettingsId &&
         sets.Marca() != 0 && sets.Marca() != 0xFFFFFFFFu;
}

KsnTabla Ksn1Tabla(const KsnEntradas& in, const tagStrCal& cal) {
  KsnTabla t;
  for (size_t i = 0; i < in.Triggers.size() && i < kKsnMaxTriggers; ++i) {
    const auto& trg = in.Triggers[i];
    // For a trigger input, the first field is the selector of the edge word rather than a byte
    // offset, and the calibration stays at its default.
    t.Triggers[i] = trg.EnCanal ? ChannelField(Ksn1GetIndexFromChn(in, trg.Canal), cal.Canal(trg.Canal))
                                : KsnCampo{trg.TriggerIndex, {}, false};
  }
  for (size_t i = 0; i < in.Puntos.size() && i < kKsnMaxPuntos; ++i)
    t.Puntos[i] = ChannelField(Ksn1GetIndexFromChn(in, in.Puntos[i].Canal), cal.Canal(in.Puntos[i].Canal));
  const int n = KsnSlotCount(KsnSlotMask(in, 1));
  FinishTable(t, in, n, KsnSetsPerDatagram(1, n));
  return t;
}

// Gathers the calibration into the instrument-neutral form that TablaReordenada takes.
KsnTabla Ksn2Tabla(const KsnEntradas& in, const strKsnSettings& sets) {
  KsnCalibraciones cal;
  for (int c = 0; c < kKsnCanales; ++c) cal.Canal[c] = sets.CalCanal(c);
  for (int i = 0; i < kKsnEntradasTrigger; ++i) cal.Trigger[i] = sets.CalTrigger(i);
  return TablaReordenada(in, kFormatoKsn2, KsnSlotCount(KsnSlotMask(in, 2)), cal);
}

// The caller supplies n because the slot mask depends on the instrument. The counts in the table
// come from the whole vectors while the loops stop at the array sizes, so the test must have
// passed KsnCountProblem.
KsnTabla TablaReordenada(const KsnEntradas& in, const FormatoReordenado& f, int n, const KsnCalibraciones& cal) {
  // Every trigger is analog: a channel trigger reads its channel's slot, any other its
  // trigger input's.
  const auto channel = [&](int32_t c) {
    return f.TriggerPrimero ? Ksn1GetIndexFromChn(in, c) : Ksn2GetIndexFromChn(in, c);
  };
  // With the trigger slot first, its offset is 0 whatever the input index.
  const auto input = [&](int32_t i) { return f.TriggerPrimero ? 0 : Ksn2GetIndexFromTrg(in, i); };
  KsnTabla t;
  for (size_t i = 0; i < in.Triggers.size() && i < kKsnMaxTriggers; ++i) {
    const auto& trg = in.Triggers[i];
    t.Triggers[i] = trg.EnCanal ? ChannelField(channel(trg.Canal), cal.Canal[trg.Canal & 15])
                                : ChannelField(input(trg.TriggerIndex), cal.Trigger[trg.TriggerIndex & 1]);
  }
  for (size_t i = 0; i < in.Puntos.size() && i < kKsnMaxPuntos; ++i)
    t.Puntos[i] = ChannelField(channel(in.Puntos[i].Canal), cal.Canal[in.Puntos[i].Canal & 15]);
  FinishTable(t, in, n, ReordenadoSetsPerDatagram(f, n));
  // The test avoids dividing by zero when there are no slots or no sets. For kFormatoKsn2 with n =
  // 5, P * n is 480, so W is 40960 / 480 = 85 datagrams and Paciencia 170.
  t.W = t.P * n > 0 ? f.NumeradorW / static_cast<uint32_t>(t.P * n) : 0;
  t.Paciencia = f.PacienciaW * t.W;
  t.PrimerSeq = f.PrimerSeq;
  return t;
}

}  // namespace drivers
