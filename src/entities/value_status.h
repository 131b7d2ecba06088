// The status of a published value: one field beside every value the command line, the
// exports and the Python module hand out, saying whether the value can be trusted. The
// statuses are listed here and nowhere else; a new one is one more enumerator and one
// more row of kValueStatuses (the table follows the enumeration's order).
//
// A value has one status; where several apply, `gap` wins over `dc_out_of_window`,
// which wins over `no_speed`. A gap explains the other two within its interval (its zero
// frames move the DC level and take the edges away), and a DC fault says more about a
// tracked order than the missing speed it may cause.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace entities {

enum class ValueStatus : int32_t {
  Ok = 0,
  DcOutOfWindow = 1,  // the source point's DC level lies outside its window: a sensor or cable fault
  NoSpeed = 2,        // the trigger sees no speed: no order can be tracked, a speed reads 0
  Gap = 3,            // the update interval draws on data lost by the stream
};

struct ValueStatusInfo {
  ValueStatus status;
  const char* key;  // as written in outputs
  const char* meaning;
};

inline constexpr std::array kValueStatuses{
    ValueStatusInfo{ValueStatus::Ok, "ok", "the value is measured as described"},
    ValueStatusInfo{ValueStatus::DcOutOfWindow, "dc_out_of_window",
                    "the source point's DC level lies outside its window (VdcLow .. VdcHigh)"},
    ValueStatusInfo{ValueStatus::NoSpeed, "no_speed", "the trigger sees no speed (no edges, or slower than its limit)"},
    ValueStatusInfo{ValueStatus::Gap, "gap",
                    "the update interval's results draw on data the stream lost (zero frames in its place)"},
};

constexpr const char* KeyOf(ValueStatus status) {
  const auto i = static_cast<size_t>(status);
  return i < kValueStatuses.size() ? kValueStatuses[i].key : "unknown";
}

namespace detail {
constexpr bool StatusesInEnumOrder() {
  for (size_t i = 0; i < kValueStatuses.size(); ++i)
    if (static_cast<size_t>(kValueStatuses[i].status) != i) return false;
  return true;
}
}  // namespace detail
static_assert(detail::StatusesInEnumOrder(), "kValueStatuses must follow the order of ValueStatus");

}  // namespace entities
