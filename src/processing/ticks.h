// The time base of the measurement model: ticks of 1/24000 s, and the whole-number
// conversions that every processor uses to turn a rate into sample counts.
#pragma once

#include <cstdint>

namespace processing {

inline constexpr int32_t kTicksPorSegundo = 24000;

// The acquisition rates a test or a recording may have [samples/s]. Every instrument's
// rates lie in it (they divide 24000; none is below 1), and every count derived from a
// rate in it fits its integer: ticks per sample (24000 / Fs) and the tick sums of a
// second, an update interval and a recording. Far below it those overflow.
inline constexpr float kFsMinima = 1.0f;
inline constexpr float kFsMaxima = 24000.0f;
inline bool FsAdmitida(float Fs) noexcept { return Fs >= kFsMinima && Fs <= kFsMaxima; }  // NaN fails

// (int)(v), truncated toward 0, but saturating at the int32 range and giving 0 for NaN:
// a nonsensical rate or length must not become undefined behaviour.
inline int32_t TruncarEntero(double v) noexcept {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Whole ticks per sample at `Fs` [samples/s]: (int)(24000 / Fs), truncated (in single
// precision, as the rates are). Rates above 24000, negative rates and NaN get 1 tick; the
// count is capped at 65535, the largest an edge word can carry, which is what a rate of
// 0 gets.
inline int32_t TicksPorMuestra(float Fs) noexcept {
  const float ticks = 24000.0f / Fs;
  if (!(ticks >= 1.0f)) return 1;
  if (ticks >= 65535.0f) return 65535;
  return static_cast<int32_t>(ticks);
}

}  // namespace processing
