#include "drivers/ksn/ksn_ident.h"

#include <cstring>
#include <limits>
#include <string>

namespace drivers {

using Corvel::Brantel::Analyzer::Entitys::Equipo;
using Corvel::Brantel::Analyzer::Entitys::KsnEty;

namespace {

// One token in the manner of strtok: skip the delimiters in front, then take up to the
// next delimiter (which is consumed). Empty when only delimiters remain.
std::string_view NextToken(std::string_view& rest, char delimiter) {
  const size_t start = rest.find_first_not_of(delimiter);
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const size_t end = rest.find(delimiter);
  const std::string_view token = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return token;
}

// Calls visit(label, value) for each pair: a label up to the next TAB, a value up to the
// next LF; stops when either is missing.
template <typename Visit>
void ForEachPair(std::string_view text, Visit&& visit) {
  for (;;) {
    const std::string_view label = NextToken(text, '\t');
    if (label.empty()) return;
    const std::string_view value = NextToken(text, '\n');
    if (value.empty()) return;
    visit(label, value);
  }
}

void FillEquipo(Equipo& eqp, std::string_view buffer) {
  ForEachPair(buffer, [&](std::string_view label, std::string_view value) {
    if (label == "Canales:") eqp.Channels(KsnAtoi(value));
    else if (label == "Triggers:") eqp.Triggers(KsnAtoi(value));
    else if (label == "Numero de Serie:") eqp.Nombre("KSN#" + std::string(value));
  });
}

void CommonEquipo(Equipo& eqp) {
  eqp.TipoDeEquipo(Equipo::TipoDeEquipos::KSN);
  eqp.MaxFs(24000.0f);
}

}  // namespace

std::string_view KsnText(const void* data, size_t len) noexcept {
  if (len == 0) return {};
  const auto* bytes = static_cast<const char*>(data);
  const void* nul = std::memchr(bytes, 0, len);
  return {bytes, nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : len};
}

bool KsnHasPrefix(std::string_view text) noexcept { return text.starts_with(kKsnPrefijo); }

int32_t KsnAtoi(std::string_view value) noexcept {
  size_t i = 0;
  while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  int64_t magnitude = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (value[i] - '0');
    if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) break;
  }
  const int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (signed_value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(signed_value);
}

void KsnFromBuffer(KsnEty& ksn, std::string_view buffer) {
  ForEachPair(buffer, [&](std::string_view label, std::string_view value) {
    const std::string text(value);
    if (label == "Marca:") ksn.Marca(text);
    else if (label == "Modelo:") ksn.Modelo(text);
    else if (label == "HardWare:") ksn.Hardware(text);
    else if (label == "FirmWare:") ksn.Firmware(text);
    else if (label == "Canales:") ksn.Channels(KsnAtoi(value));
    else if (label == "Triggers:") ksn.Triggers(KsnAtoi(value));
    else if (label == "Numero de Serie:") ksn.SerialNumber(text);
    else if (label == "Ip:") ksn.Ip(text);
    else if (label == "Mac:") ksn.Mac(text);
  });
}

void Ksn1EqpFromBuffer(Equipo& eqp, std::string_view buffer) {
  CommonEquipo(eqp);
  eqp.TipoDeTrigger(Equipo::TipoDeTriggers::Digital);
  eqp.AllChnAtMaxFs(false);
  FillEquipo(eqp, buffer);
}

void Ksn2EqpFromBuffer(Equipo& eqp, std::string_view buffer) {
  CommonEquipo(eqp);
  eqp.TipoDeTrigger(Equipo::TipoDeTriggers::Analogico);
  eqp.AllChnAtMaxFs(true);
  FillEquipo(eqp, buffer);
}

}  // namespace drivers
