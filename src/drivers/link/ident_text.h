// The identification texts of the network instruments: 8-bit lines "Label:\tvalue\n",
// read the way the C library's strtok would split them. A text ends at its first NUL
// or at the end of the bytes given, whichever comes first; nothing here reads past
// either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace drivers {

// The text held in `len` bytes at `data`: up to the first NUL, or all of them.
std::string_view IdentText(const void* data, size_t len) noexcept;

// Integer in the manner of the C library's atoi: leading white space, a sign, then the
// leading digits; 0 when there are none. Saturates instead of overflowing.
int32_t IdentAtoi(std::string_view value) noexcept;

// One token in the manner of strtok: skip the delimiters in front, then take up to the
// next delimiter (which is consumed). Empty when only delimiters remain.
std::string_view IdentToken(std::string_view& rest, char delimiter) noexcept;

// Calls visit(label, value) for each pair: a label up to the next TAB, a value up to the
// next LF; stops when either is missing.
template <typename Visit>
void ForEachIdentPair(std::string_view text, Visit&& visit) {
  for (;;) {
    const std::string_view label = IdentToken(text, '\t');
    if (label.empty()) return;
    const std::string_view value = IdentToken(text, '\n');
    if (value.empty()) return;
    visit(label, value);
  }
}

}  // namespace drivers
