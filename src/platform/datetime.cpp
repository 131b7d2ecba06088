#include "platform/datetime.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/clock.h"

namespace platform {
namespace {

constexpr int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
// Days from 0001-01-01 to 1970-01-01 in the proleptic Gregorian calendar.
constexpr int64_t kDaysToUnixEpoch = 719'162;
constexpr int64_t kUnixEpochTicks = kDaysToUnixEpoch * kTicksPerDay;
// Ticks from 0001-01-01 to 1601-01-01, where FILETIME counts from.
constexpr int64_t kFileTimeEpochTicks = 584'388 * kTicksPerDay;

int64_t FloorDiv(int64_t value, int64_t divisor) {
  const int64_t quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

// Reads `count` decimal digits at `at`; false when any is not a digit or the text ends.
bool ReadDigits(const std::string& text, size_t at, size_t count, int64_t& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Each field on its own; the day against its month's length is checked by the calendar.
bool FieldsInRange(const DateParts& p) {
  return p.year >= 1 && p.year <= 9999 && p.month >= 1 && p.month <= 12 && p.day >= 1 &&
         p.day <= 31 && p.hour >= 0 && p.hour < 24 && p.minute >= 0 && p.minute < 60 &&
         p.second >= 0 && p.second < 60 && p.fraction >= 0 && p.fraction < kTicksPerSecond;
}

}  // namespace

std::optional<DateTime> DateTime::FromParts(const DateParts& parts) {
  using namespace std::chrono;
  if (!FieldsInRange(parts)) return std::nullopt;
  const year_month_day date{year{parts.year}, month{static_cast<unsigned>(parts.month)},
                            day{static_cast<unsigned>(parts.day)}};
  if (!date.ok()) return std::nullopt;  // day beyond the month's length, leap years included
  const int64_t days = sys_days{date}.time_since_epoch().count() + kDaysToUnixEpoch;
  const int64_t seconds = (parts.hour * 60 + parts.minute) * 60 + parts.second;
  return DateTime(days * kTicksPerDay + seconds * kTicksPerSecond + parts.fraction);
}

DateTime DateTime::NowUtc() {
  return DateTime(kFileTimeEpochTicks + static_cast<int64_t>(SystemTimeAsFileTime()));
}

DateTime DateTime::NowLocal() { return NowUtc().ToLocal(); }

DateParts DateTime::Parts() const {
  using namespace std::chrono;
  const int64_t days = FloorDiv(ticks_, kTicksPerDay);
  const int64_t inDay = ticks_ - days * kTicksPerDay;
  const year_month_day date{sys_days{std::chrono::days{days - kDaysToUnixEpoch}}};
  const int64_t seconds = inDay / kTicksPerSecond;
  DateParts parts;
  parts.year = static_cast<int>(date.year());
  parts.month = static_cast<int>(static_cast<unsigned>(date.month()));
  parts.day = static_cast<int>(static_cast<unsigned>(date.day()));
  parts.hour = static_cast<int>(seconds / 3600);
  parts.minute = static_cast<int>(seconds / 60 % 60);
  parts.second = static_cast<int>(seconds % 60);
  parts.fraction = inDay % kTicksPerSecond;
  return parts;
}

DateTime DateTime::ToUtc() const {
  const DateParts parts = Parts();
  std::tm local{};
  local.tm_year = parts.year - 1900;
  local.tm_mon = parts.month - 1;
  local.tm_mday = parts.day;
  local.tm_hour = parts.hour;
  local.tm_min = parts.minute;
  local.tm_sec = parts.second;
  local.tm_isdst = -1;  // let the zone's rules decide whether daylight time applies
  errno = 0;
  const time_t utcSeconds = std::mktime(&local);
  // -1 is also a valid instant (one second before 1970), so only errno tells a failure;
  // a time the zone cannot express is kept as it is.
  if (utcSeconds == static_cast<time_t>(-1) && errno != 0) return *this;
  return DateTime(kUnixEpochTicks + static_cast<int64_t>(utcSeconds) * kTicksPerSecond +
                  parts.fraction);
}

DateTime DateTime::ToLocal() const {
  const auto utcSeconds =
      static_cast<time_t>(FloorDiv(ticks_ - kUnixEpochTicks, kTicksPerSecond));
  // localtime_r need not re-read TZ by itself; mktime does, so do the same here.
  tzset();
  std::tm local{};
  if (localtime_r(&utcSeconds, &local) == nullptr) return *this;
  return AddSeconds(local.tm_gmtoff);
}

std::string DateTime::ToIso() const {
  const DateParts p = Parts();
  char text[64];
  int length = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month,
                             p.day, p.hour, p.minute, p.second);
  if (p.fraction != 0) {
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ".%07lld",
                            static_cast<long long>(p.fraction));
  }
  return std::string(text, static_cast<size_t>(length));
}

std::string DateTime::ToIsoWithOffset() const {
  const int64_t offsetSeconds = (ticks_ - ToUtc().ticks_) / kTicksPerSecond;
  if (offsetSeconds == 0) return ToIso() + "Z";
  const int64_t magnitude = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
  char text[16];
  std::snprintf(text, sizeof text, "%c%02lld:%02lld", offsetSeconds < 0 ? '-' : '+',
                static_cast<long long>(magnitude / 3600), static_cast<long long>(magnitude / 60 % 60));
  return ToIso() + text;
}

namespace {

// The UTC offset that ends an ISO-8601 text, in seconds, and where it starts: "Z",
// "+hh:mm", "+hhmm" or "+hh"; nothing (and `at` the text's size) when there is none,
// and a negative `at` when the ending is not an offset.
std::optional<int64_t> OffsetAtEnd(const std::string& text, int64_t& at) {
  at = static_cast<int64_t>(text.size());
  if (text.size() > 19 && text.back() == 'Z') {
    at -= 1;
    return 0;
  }
  for (const size_t length : {6, 5, 3}) {  // "+hh:mm", "+hhmm", "+hh"
    if (text.size() < 19 + length) continue;
    const size_t start = text.size() - length;
    if (text[start] != '+' && text[start] != '-') continue;
    int64_t hours = 0, minutes = 0;
    const bool colon = length == 6;
    if (!ReadDigits(text, start + 1, 2, hours) || (colon && text[start + 3] != ':') ||
        (length > 3 && !ReadDigits(text, start + (colon ? 4 : 3), 2, minutes)) || hours > 23 || minutes > 59) {
      at = -1;
      return std::nullopt;
    }
    at = static_cast<int64_t>(start);
    const int64_t seconds = hours * 3600 + minutes * 60;
    return text[start] == '-' ? -seconds : seconds;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DateTime> DateTime::ParseIso(const std::string& full) {
  int64_t end = 0;
  const std::optional<int64_t> offset = OffsetAtEnd(full, end);
  if (end < 0) return std::nullopt;
  const std::string text = full.substr(0, static_cast<size_t>(end));
  // Fixed positions: YYYY-MM-DDTHH:MM:SS, then optionally '.' and 1 to 7 digits.
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  const bool fieldsRead = ReadDigits(text, 0, 4, year) && ReadDigits(text, 5, 2, month) &&
                          ReadDigits(text, 8, 2, day) && ReadDigits(text, 11, 2, hour) &&
                          ReadDigits(text, 14, 2, minute) && ReadDigits(text, 17, 2, second);
  if (!fieldsRead || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != ' ') ||
      text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  int64_t fraction = 0;
  if (text.size() > 19) {
    const size_t digits = text.size() - 20;
    if (text[19] != '.' || digits < 1 || digits > 7 || !ReadDigits(text, 20, digits, fraction)) {
      return std::nullopt;
    }
    for (size_t i = digits; i < 7; ++i) fraction *= 10;  // ".5" is half a second
  }
  const auto parsed = FromParts({static_cast<int>(year), static_cast<int>(month), static_cast<int>(day),
                                 static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second),
                                 fraction});
  if (!parsed || !offset) return parsed;
  return parsed->AddSeconds(-*offset).ToLocal();
}

}  // namespace platform
