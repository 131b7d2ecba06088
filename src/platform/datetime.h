// Date-time value with 100-ns resolution: ticks since 0001-01-01 00:00:00 of the
// proleptic Gregorian calendar. The public interface hands out local times; files
// store UTC fields, converted with ToUtc/FromUtc. The default value is tick 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

inline constexpr int64_t kTicksPerSecond = 10'000'000;  // 100-ns units

struct DateParts {
  int year = 1, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
  int64_t fraction = 0;  // ticks below the second, 0 … 9'999'999
};

class DateTime {
 public:
  constexpr DateTime() = default;
  constexpr explicit DateTime(int64_t ticks) : ticks_(ticks) {}

  // Calendar fields to a date-time; nothing when a field is out of range.
  static std::optional<DateTime> FromParts(const DateParts& parts);
  static DateTime NowLocal();           // current local time
  static DateTime NowUtc();

  DateParts Parts() const;
  DateTime ToUtc() const;               // this value read as local time, to UTC
  DateTime ToLocal() const;             // this value read as UTC, to local time
  DateTime TruncatedToSecond() const { return DateTime(ticks_ - ticks_ % kTicksPerSecond); }

  // "YYYY-MM-DDTHH:MM:SS[.fffffff]"; parsing also accepts a space for the 'T'.
  std::string ToIso() const;
  // This value read as local time, with the zone's UTC offset at that instant:
  // "2024-03-18T09:30:05.5+01:00" ("Z" where the offset is 0). The unambiguous form
  // for outputs.
  std::string ToIsoWithOffset() const;
  // Either form; a text with an offset ("Z", "+01:00", "-0530") is converted to local
  // time, one without is local time already.
  static std::optional<DateTime> ParseIso(const std::string& text);

  constexpr int64_t Ticks() const { return ticks_; }
  constexpr DateTime AddTicks(int64_t ticks) const { return DateTime(ticks_ + ticks); }
  constexpr DateTime AddSeconds(int64_t seconds) const { return AddTicks(seconds * kTicksPerSecond); }
  constexpr auto operator<=>(const DateTime&) const = default;

 private:
  int64_t ticks_ = 0;
};

}  // namespace platform
