#include "drivers/quorra/qra_ident.h"

#include <string>

#include "boundary/entity_factory.h"
#include "drivers/link/ident_text.h"

namespace drivers {

using Corvel::Brantel::Analyzer::Entitys::Equipo;
using Corvel::Brantel::Analyzer::Entitys::QraEty;

namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Channels of a model; 0 for a name that is none of the four.
int32_t ModelChannels(std::string_view model) {
  if (model == "QRA100") return 1;
  if (model == "QRA200") return 2;
  if (model == "QRA400") return 4;
  if (model == "QRA800") return 8;
  return 0;
}

void Fill(QraEty& qra, std::string_view label, std::string_view value) {
  const std::string text(value);
  if (label == "Equipo:") qra.Hardware(text);
  else if (label == "Version de Hardware:") qra.HardwareVersion(IdentAtoi(value));
  else if (label == "Firmware:") qra.Firmware(text);
  else if (label == "Version de Firmware:") qra.FirmwareVersion(text);
  else if (label == "Numero de Serie:") qra.NumSerie(IdentAtoi(value));
  else if (label == "Ip:") qra.Ip(text);
  else if (label == "Nombre:") qra.Nombre(text);
  else if (label == "Estado:") qra.Estado(text);
  else if (label == "Ksn:") qra.Analisis(EqualsIgnoringCase(value, "Si"));
}

}  // namespace

std::shared_ptr<QraEty> QraFromBuffer(int32_t NumeroDeSerie, const char* Buffer, int32_t Len) {
  // Exactly Len bytes are read: no byte of the text is overwritten to end it, so a text
  // without a final LF keeps its last character, and a Len of 0 or less reads nothing.
  if (Len <= 0 || Buffer == nullptr) return nullptr;
  const std::string_view text = IdentText(Buffer, static_cast<size_t>(Len));
  if (!text.starts_with(kQraPrefijo)) return nullptr;
  auto qra = Corvel::Brantel::Analyzer::Entitys::NewQraEty();
  ForEachIdentPair(text, [&](std::string_view label, std::string_view value) { Fill(*qra, label, value); });
  if (qra->NumSerie() == -1) qra->NumSerie(0);
  if (qra->NumSerie() != NumeroDeSerie) return nullptr;
  return qra;
}

void QraEqpFromBuffer(Equipo& eqp, std::string_view buffer) {
  eqp.TipoDeEquipo(Equipo::TipoDeEquipos::Quorra);
  eqp.TipoDeTrigger(Equipo::TipoDeTriggers::Analogico);
  ForEachIdentPair(buffer, [&](std::string_view label, std::string_view value) {
    if (label == "Nombre:") {
      eqp.Nombre(std::string(value));
    } else if (label == "Equipo:") {
      if (const int32_t channels = ModelChannels(value)) eqp.Channels(channels);
      eqp.Triggers(1);
    }
  });
}

}  // namespace drivers
