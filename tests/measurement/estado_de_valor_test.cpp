// The status beside each published value: what a gap in its interval, its source point's
// DC supervision and its trigger's speed say of it.
#include <gtest/gtest.h>

#include "banco.h"
#include "processing/configuracion.h"
#include "processing/estado_de_valor.h"

namespace {

using namespace banco;
using entities::ValueStatus;
using processing::PPunto;

// Builds one model in which four variables share a point and a trigger, then overwrites the
// point's DC state and the trigger's speed directly, so the status rules are checked without
// processing any samples.
TEST(EstadoDeValor, TheSourcePointsDcAndTheTriggersSpeedDecide) {
  auto esy = NuevoEnsayo();
  auto t = NuevoTrigger();
  auto p = NuevoPunto(1);
  // The tracked order is given only its waveform, so its speed has to come through the waveform's
  // point to this trigger.
  p->Trigger(t);
  auto f = NuevaFdo(p, 24000);
  auto rms = NuevaVariable(E::TipoDeVariable::Rms);
  rms->Fdo(f);
  auto media = NuevaVariable(E::TipoDeVariable::Media);
  media->Punto(p);
  auto rpm = NuevaVariable(E::TipoDeVariable::Velocidad);
  rpm->Trigger(t);
  esy->Puntos({p});
  esy->Triggers({t});
  esy->FormasDeOnda({f});
  // The order here fixes the columns of `expected`: m.Var[v] is compared with expected[v].
  esy->Variables({rms, media, rpm, NuevoSeguimiento(f, 1)});
  processing::Modelo m = processing::ConstruirModelo(*esy, processing::Destino::EnVivo);

  // An unmeasured DC level still gives Ok. With low DC and speed 0, the tracked order reports
  // DcOutOfWindow, not NoSpeed, while the speed variable ignores DC.
  const struct {
    int32_t dc;
    float speed;
    bool gap;
    ValueStatus expected[4];  // RMS of the waveform, mean of the point, speed, tracked order
  } cases[] = {
      {PPunto::Bien, 1500, false, {ValueStatus::Ok, ValueStatus::Ok, ValueStatus::Ok, ValueStatus::Ok}},
      {PPunto::NoMedido, 1500, false, {ValueStatus::Ok, ValueStatus::Ok, ValueStatus::Ok, ValueStatus::Ok}},
      {PPunto::TensionAlta, 1500, false,
       {ValueStatus::DcOutOfWindow, ValueStatus::DcOutOfWindow, ValueStatus::Ok, ValueStatus::DcOutOfWindow}},
      {PPunto::TensionBaja, 0, false,
       {ValueStatus::DcOutOfWindow, ValueStatus::DcOutOfWindow, ValueStatus::NoSpeed, ValueStatus::DcOutOfWindow}},
      {PPunto::Bien, 0, false, {ValueStatus::Ok, ValueStatus::Ok, ValueStatus::NoSpeed, ValueStatus::NoSpeed}},
      // A gap outranks both.
      {PPunto::Bien, 1500, true, {ValueStatus::Gap, ValueStatus::Gap, ValueStatus::Gap, ValueStatus::Gap}},
      {PPunto::TensionBaja, 0, true, {ValueStatus::Gap, ValueStatus::Gap, ValueStatus::Gap, ValueStatus::Gap}},
  };
  for (const auto& c : cases) {
    // The model is reused, so both values are stored for every case and nothing carries over from
    // the previous one.
    m.Pnt[0].Estado.Store(c.dc);
    m.Trg[0].Rpm.Store(c.speed);
    for (size_t v = 0; v < 4; ++v) {
      EXPECT_EQ(processing::EstadoDe(m.Var[v], c.gap), c.expected[v])
          << "DC status " << c.dc << ", speed " << c.speed << ", gap " << c.gap << ", Variables[" << v << "]";
    }
  }
}

}  // namespace
