/*
 * Cuts identification bytes into pieces without copying. IdentText bounds the text, IdentToken
 * takes tokens off the front of the caller's view, and IdentAtoi turns one into a number. The
 * views point into the caller's buffer, which must outlive them.
 */
#include "drivers/link/ident_text.h"

#include <cstring>
#include <limits>

namespace drivers {

std::string_view IdentText(const void* data, size_t len) noexcept {
  if (len == 0) return {};
  const auto* bytes = static_cast<const char*>(data);
  const void* nul = std::memchr(bytes, 0, len);
  return {bytes, nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : len};
}

int32_t IdentAtoi(std::string_view value) noexcept {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  int64_t magnitude = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (value[i] - '0');
    // Stopping past 2147483648 keeps the 64-bit magnitude from overflowing on a long digit run.
    // That value itself passes: with a minus sign it is the exact minimum, without one it is
    // clamped below.
    if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) break;
  }
  const int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (signed_value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(signed_value);
}

std::string_view IdentToken(std::string_view& rest, char delimiter) noexcept {
  const size_t start = rest.find_first_not_of(delimiter);
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const size_t end = rest.find(delimiter);
  const std::string_view token = rest.substr(0, end);
  // Without a closing delimiter, end + 1 would wrap to 0 and the same token would come back on the
  // next call.
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return token;
}

}  // namespace drivers
