// The KSN unit's identification text: 8-bit lines "Label:\tvalue\n". It begins with
// "Marca:\tCORVEL\nModelo:\tKSN" and names the generation in "\nHardWare:\tV1" or
// "\nHardWare:\tV2". It ends at its first NUL or at the end of the bytes received,
// whichever comes first (IdentText, ident_text.h); nothing here reads past either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "boundary/entities.h"

namespace drivers {

inline constexpr std::string_view kKsnPrefijo = "Marca:\tCORVEL\nModelo:\tKSN";
inline constexpr std::string_view kKsnHardwareV1 = "\nHardWare:\tV1";
inline constexpr std::string_view kKsnHardwareV2 = "\nHardWare:\tV2";

// Whether the text starts with the whole KSN prefix.
bool KsnHasPrefix(std::string_view text) noexcept;

// Fills a unit found by the search from its identification text.
void KsnFromBuffer(Corvel::Brantel::Analyzer::Entitys::KsnEty& ksn, std::string_view buffer);

// Fill the description of a connected unit of the first / second generation.
void Ksn1EqpFromBuffer(Corvel::Brantel::Analyzer::Entitys::Equipo& eqp, std::string_view buffer);
void Ksn2EqpFromBuffer(Corvel::Brantel::Analyzer::Entitys::Equipo& eqp, std::string_view buffer);

}  // namespace drivers
