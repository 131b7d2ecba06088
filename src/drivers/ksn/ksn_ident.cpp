/*
 * Copies the values of the identification text into entity fields. ForEachIdentPair splits the
 * text and hands over one label and value at a time; the label is compared whole, colon included,
 * and picks the setter. An unknown label is ignored, and a field whose label is missing keeps what
 * the entity already held.
 */
#include "drivers/ksn/ksn_ident.h"

#include <string>

#include "drivers/link/ident_text.h"

namespace drivers {

using Corvel::Brantel::Analyzer::Entitys::Equipo;
using Corvel::Brantel::Analyzer::Entitys::KsnEty;

namespace {

// The serial number also becomes the name: "5414-00123" gives "KSN#5414-00123".
void FillEquipo(Equipo& eqp, std::string_view buffer) {
  ForEachIdentPair(buffer, [&](std::string_view label, std::string_view value) {
    if (label == "Canales:") eqp.Channels(IdentAtoi(value));
    else if (label == "Triggers:") eqp.Triggers(IdentAtoi(value));
    else if (label == "Numero de Serie:") eqp.Nombre("KSN#" + std::string(value));
  });
}

void CommonEquipo(Equipo& eqp) {
  eqp.TipoDeEquipo(Equipo::TipoDeEquipos::KSN);
  eqp.MaxFs(24000.0f);
}

}  // namespace

bool KsnHasPrefix(std::string_view text) noexcept { return text.starts_with(kKsnPrefijo); }

void KsnFromBuffer(KsnEty& ksn, std::string_view buffer) {
  ForEachIdentPair(buffer, [&](std::string_view label, std::string_view value) {
    const std::string text(value);
    if (label == "Marca:") ksn.Marca(text);
    else if (label == "Modelo:") ksn.Modelo(text);
    else if (label == "HardWare:") ksn.Hardware(text);
    else if (label == "FirmWare:") ksn.Firmware(text);
    else if (label == "Canales:") ksn.Channels(IdentAtoi(value));
    else if (label == "Triggers:") ksn.Triggers(IdentAtoi(value));
    else if (label == "Numero de Serie:") ksn.SerialNumber(text);
    else if (label == "Ip:") ksn.Ip(text);
    else if (label == "Mac:") ksn.Mac(text);
  });
}

// The generations differ in their triggers: first-generation trigger inputs arrive as edge words,
// second-generation ones as signed counts. AllChnAtMaxFs(false) agrees with KsnCheckProblem's
// limit of 10 inputs at 24000 samples/s.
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
