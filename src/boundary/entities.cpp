/*
 * Checks serial numbers by hardware generation and gives the library its way to create entities
 * with private constructors.
 */
#include <algorithm>
#include <string_view>

#include "boundary/entity_factory.h"

namespace Corvel::Brantel::Analyzer::Entitys {
namespace {

// True for empty text too, so callers check the length as well.
bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool KsnEty::ValidSerialNumber() const {
  if (!m_SerialNumber || !m_Hardware) return false;
  const std::string_view serial = *m_SerialNumber;
  // Generation names compare exactly: "v1" is not a generation.
  if (*m_Hardware == "V1") return serial.size() == 4 && AllDigits(serial);
  // Five digits must follow the prefix, as in "5414-00123".
  if (*m_Hardware == "V2")
    return serial.size() == 10 && serial.substr(0, 5) == "5414-" && AllDigits(serial.substr(5));
  return false;
}

// std::make_shared cannot reach a private constructor, so the friend function calls new itself.
std::shared_ptr<Equipo> NewEquipo() { return std::shared_ptr<Equipo>(new Equipo()); }
std::shared_ptr<KsnEty> NewKsnEty() { return std::shared_ptr<KsnEty>(new KsnEty()); }
std::shared_ptr<QraEty> NewQraEty() { return std::shared_ptr<QraEty>(new QraEty()); }
void SetNotaId(KSNNota& nota, int32_t id) { nota.m_Id = id; }

}  // namespace Corvel::Brantel::Analyzer::Entitys
