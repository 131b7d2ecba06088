// Test configuration: the mapping tables from the description to the processors, the
// offline differences, and the refusal of inconsistent descriptions.
#include <gtest/gtest.h>

#include <climits>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "banco.h"
#include "entities/ensayo_json.h"
#include "processing/configuracion.h"

namespace {

using namespace banco;
using processing::ConstruirModelo;
using processing::Destino;
using processing::ErrorDeConfiguracion;

// The point's value for one raw sample X [mV], through the configured scaling.
double Escalado(processing::PPunto& pnt, float X) {
  // ProcesarMuestra leaves its result in the point itself, so the point comes in by non-const
  // reference and the value is read back from Escalado.
  pnt.ProcesarMuestra(X);
  return pnt.Escalado;
}

// Each row builds its own one-point model, so no state of one sensor reaches the next. The
// two-point linear sensor is checked apart, because two voltage and value pairs define it instead
// of a sensitivity and a gap.
TEST(Configuracion, SensorScaling) {
  struct Caso {
    const char* nombre;
    E::TipoDeSensor sensor;
    float sensibilidad, gap;
    float X;         // raw sample [mV]
    double valor;    // [units]
  };
  // The gap is given in volts and the sample in millivolts: −10 V is −10000 mV, so −9213 mV lies
  // 787 mV above it and 787 / 7.87 = 100. The inverted probe flips the sign. The plain sensor has
  // a gap of 5 that must have no effect: 30 / 10 = 3.
  const Caso casos[] = {
      {"proximity probe at the gap", E::TipoDeSensor::Proximetro, 7.87f, -10, -10000, 0},
      {"proximity probe 787 mV above the gap", E::TipoDeSensor::Proximetro, 7.87f, -10, -9213, 100},
      {"inverted proximity probe", E::TipoDeSensor::ProximetroInvertido, 7.87f, -10, -9213, -100},
      {"accelerometer 100 mV/g", E::TipoDeSensor::Acelerometro, 100, 0, 250, 2.5},
      {"plain sensor", E::TipoDeSensor::Generico, 10, 5, 30, 3},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto esy = NuevoEnsayo();
    auto p = NuevoPunto(1, c.sensor, c.sensibilidad);
    p->Gap(c.gap);
    esy->Puntos({p});
    Modelo m = ConstruirModelo(*esy, Destino::EnVivo);
    // The tolerance is relative for large values and absolute for small ones: 0.01 at 100 units,
    // but 1e-4 at 0, where a purely relative one would demand an exact match.
    EXPECT_NEAR(Escalado(m.Pnt[0], c.X), c.valor, 1e-4 * std::max(1.0, std::fabs(c.valor)));
  }

  auto esy = NuevoEnsayo();
  auto lineal = NuevoPunto(1, E::TipoDeSensor::LinealDosPuntos);
  // The line runs from 1 V at value 0 to 5 V at value 100. The sample of 3000 mV is 3 V, halfway
  // along, so (3 − 1) / (5 − 1) × 100 = 50.
  lineal->Tension1(1);
  lineal->Tension2(5);
  lineal->Valor1(0);
  lineal->Valor2(100);
  esy->Puntos({lineal});
  Modelo m = ConstruirModelo(*esy, Destino::EnVivo);
  EXPECT_NEAR(Escalado(m.Pnt[0], 3000), 50.0, 1e-4);
}

// One description is built for both destinations, so every difference between the two models comes
// from the Destino argument alone.
TEST(Configuracion, PointAndTriggerSettings) {
  // Half of the 24000 ticks per second, so that each sample spans 2 ticks and a builder that
  // ignored the rate would show up in TicksPorMuestra and MuestrasVdc.
  auto esy = NuevoEnsayo(12000);
  auto p = NuevoPunto(3);
  p->Iepe(true);
  p->VdcCheck(true);
  p->VdcHigh(16);
  p->VdcLow(-2.5f);
  auto t = NuevoTrigger(2);
  // The trigger is given both a trigger index and a measuring channel. The two numbers differ, 2
  // and 4, so that mixing them up shows: live they become 1 and 3.
  t->TipoDeEnt(E::TipoDeEntrada::CanalDeMedida);
  t->Canal(4);
  t->NivelDeDisparo(50);
  t->NivelDeHisteresis(25);
  t->TensionMinima(0.3f);
  t->Flanco(E::TipoDeFlanco::Descendente);
  t->TipoDeTrg(E::TipoDeTrigger::Analogico);
  esy->Puntos({p});
  esy->Triggers({t});

  Modelo vivo = ConstruirModelo(*esy, Destino::EnVivo);
  const processing::PPunto& pv = vivo.Pnt[0];
  EXPECT_EQ(pv.Canal, 2);  // 0-based for the drivers
  EXPECT_TRUE(pv.Iepe);
  EXPECT_TRUE(pv.VdcCheck);
  EXPECT_FLOAT_EQ(pv.VdcHigh, 16000);  // V to mV
  EXPECT_FLOAT_EQ(pv.VdcLow, -2500);
  EXPECT_EQ(pv.MuestrasVdc, 12000);  // initialised for the acquisition rate
  const processing::PTrigger& tv = vivo.Trg[0];
  EXPECT_TRUE(tv.EnCanal);
  EXPECT_EQ(tv.TriggerIndex, 1);
  EXPECT_EQ(tv.Canal, 3);
  EXPECT_FLOAT_EQ(tv.NivelDeDisparo, 0.5f);  // percent to fraction
  EXPECT_FLOAT_EQ(tv.NivelDeHisteresis, 0.25f);
  EXPECT_FLOAT_EQ(tv.TensionMinima, 300);
  EXPECT_FALSE(tv.Ascendente);
  // The description asks for an analog trigger, yet the live model starts with the flag off. The
  // offline model below takes it from the description.
  EXPECT_FALSE(tv.Analogico);  // live, the driver decides
  EXPECT_EQ(tv.TicksPorMuestra, 2);
  EXPECT_FLOAT_EQ(vivo.Fs, 12000);

  // Offline: numbers stay 1-based, no DC supervision, analog as recorded.
  Modelo offline = ConstruirModelo(*esy, Destino::FueraDeLinea);
  EXPECT_EQ(offline.Pnt[0].Canal, 3);
  EXPECT_FALSE(offline.Pnt[0].VdcCheck);
  EXPECT_EQ(offline.Trg[0].TriggerIndex, 2);
  EXPECT_EQ(offline.Trg[0].Canal, 4);
  EXPECT_TRUE(offline.Trg[0].Analogico);
}

// The lowest input numbers turn 0-based without overflowing; no unit has such an input,
// so the driver's check refuses them.
TEST(Configuracion, LowestInputNumbersStayTheLowest) {
  // Subtracting 1 from INT32_MIN is signed overflow, which is undefined in C++, so the conversion
  // to 0-based numbers has to stop at the lowest value.
  auto esy = NuevoEnsayo(12000);
  auto p = NuevoPunto(INT32_MIN);
  auto t = NuevoTrigger(INT32_MIN);
  t->Canal(INT32_MIN);
  esy->Puntos({p});
  esy->Triggers({t});
  Modelo vivo = ConstruirModelo(*esy, Destino::EnVivo);
  EXPECT_EQ(vivo.Pnt[0].Canal, INT32_MIN);
  EXPECT_EQ(vivo.Trg[0].TriggerIndex, INT32_MIN);
  EXPECT_EQ(vivo.Trg[0].Canal, INT32_MIN);
  // The description shares the point object, so this change reaches the next build. One above the
  // lowest is the first number that is really subtracted, and it lands on INT32_MIN too: the stop
  // affects no other input.
  p->Canal(INT32_MIN + 1);
  EXPECT_EQ(ConstruirModelo(*esy, Destino::EnVivo).Pnt[0].Canal, INT32_MIN);
}

TEST(Configuracion, WaveformModeAndGainsFromSensorAndMagnitude) {
  using S = E::TipoDeSensor;
  using M = E::TipoDeMagnitud;
  struct Caso {
    S sensor;
    M magnitud;
    int32_t modo;
    float ganancia1, ganancia2;
  };
  // The mode depends on sensor and magnitude together. Acceleration to velocity and velocity to
  // displacement are one integration each and share mode 1, acceleration to displacement takes two
  // and gives 2, an envelope gives 3, and the remaining pairs give 0. Ganancia1 is 1000 just for
  // displacement from a velocity sensor; the rows of mode 0 keep 9810.
  const Caso casos[] = {
      {S::Acelerometro, M::Velocidad, 1, 9810, 1000},
      {S::Acelerometro, M::Desplazamiento, 2, 9810, 1000},
      {S::Acelerometro, M::Envolvente, 3, 9810, 1000},
      {S::Acelerometro, M::Propia, 0, 9810, 1000},
      {S::Velocimetro, M::Desplazamiento, 1, 1000, 1000},
      {S::Velocimetro, M::Envolvente, 0, 9810, 1000},  // no envelope of a velocity sensor
      {S::Velocimetro, M::Velocidad, 0, 9810, 1000},
      {S::Proximetro, M::Desplazamiento, 0, 9810, 1000},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE("sensor " + std::to_string(static_cast<int>(c.sensor)) + ", magnitude " +
                 std::to_string(static_cast<int>(c.magnitud)));
    auto esy = NuevoEnsayo();
    auto p = NuevoPunto(1, c.sensor, 100);
    auto f = NuevaFdo(p, 3000, c.magnitud, 10, 1000);
    f->DemFmin(7);
    f->DemFmax(700);
    // The waveform's point is placed second on purpose: the link must be found by object identity,
    // and a builder that took the first point or reused the waveform's own index would bind
    // Pnt[0].
    esy->Puntos({NuevoPunto(2), p});
    esy->FormasDeOnda({f});
    Modelo m = ConstruirModelo(*esy, Destino::EnVivo);
    const processing::PFdo& fdo = m.Fdo[0];
    EXPECT_EQ(fdo.Modo, c.modo);
    EXPECT_FLOAT_EQ(fdo.Ganancia1, c.ganancia1);
    EXPECT_FLOAT_EQ(fdo.Ganancia2, c.ganancia2);
    EXPECT_EQ(fdo.Punto, &m.Pnt[1]);
    EXPECT_FLOAT_EQ(fdo.Fs, 3000);
    EXPECT_FLOAT_EQ(fdo.Fmin, 10);
    EXPECT_FLOAT_EQ(fdo.DemFmax, 700);
    // 24000 / 3000 = 8: the decimation factor follows from the acquisition rate and the waveform's
    // own rate.
    EXPECT_EQ(fdo.Decimador.GetFd(), 8);  // initialised at the acquisition rate
  }
}

TEST(Configuracion, VariablesSourcesWindowAndTrackingFilters) {
  auto esy = NuevoEnsayo(24000, 1000, 3000);
  auto t = NuevoTrigger();
  t->Angulo(30);
  auto p = NuevoPunto(1);
  p->Trigger(t);
  // This angle and the trigger's 30 degrees give the offset checked at the end: 100 − 30 = 70
  // degrees. The filter keeps it as a sine and a cosine, so atan2 recovers it; with the two
  // swapped it would read 20.
  p->Angulo(100);
  auto f = NuevaFdo(p, 24000);
  auto rms = NuevaVariable(E::TipoDeVariable::Rms);
  rms->Fdo(f);
  rms->Punto(p);  // the waveform is bound, not the point
  auto media = NuevaVariable(E::TipoDeVariable::Media);
  media->Punto(p);
  auto rpm = NuevaVariable(E::TipoDeVariable::Velocidad);
  rpm->Trigger(t);
  auto orden1 = NuevoSeguimiento(f, 1, 4, E::TipoDePresentacion::Rms);
  auto orden2 = NuevoSeguimiento(f, 2, 8);
  esy->Puntos({p});
  esy->Triggers({t});
  esy->FormasDeOnda({f});
  // The tracked orders stand between other variables, so their positions here, 1 and 4, differ
  // from their filter positions, 0 and 1. Using one index for the other would fail below.
  esy->Variables({rms, orden1, media, rpm, orden2});
  Modelo m = ConstruirModelo(*esy, Destino::EnVivo);

  using processing::PVar;
  const int32_t tipos[] = {PVar::kRms, PVar::kSeguimiento, PVar::kMedia, PVar::kRpm, PVar::kSeguimiento};
  for (size_t i = 0; i < m.Var.size(); ++i) {
    EXPECT_EQ(m.Var[i].Tipo, tipos[i]) << "Variables[" << i << "]";
    // 1000 / 3000 is 0 in whole numbers, but the window must hold at least one update interval.
    EXPECT_EQ(m.Var[i].Promedios, 1) << "1000 ms over 3000 ms intervals";
  }
  EXPECT_EQ(m.Var[0].Fdo, &m.Fdo[0]);
  EXPECT_EQ(m.Var[0].Punto, nullptr);
  EXPECT_EQ(m.Var[2].Punto, &m.Pnt[0]);
  EXPECT_EQ(m.Var[3].Trigger, &m.Trg[0]);

  // Two tracking variables on one waveform: two filters, in variable order.
  ASSERT_EQ(m.Trk.size(), 2u);
  EXPECT_EQ(m.CantTrks, 2);
  EXPECT_EQ(m.Var[1].Trk, &m.Trk[0]);
  EXPECT_EQ(m.Var[4].Trk, &m.Trk[1]);
  EXPECT_EQ(m.Trk[0].Orden, 1);
  EXPECT_EQ(m.Trk[0].Ciclos, 4);
  // The Rms presentation chosen for the first order reaches the filter as the number 2.
  EXPECT_EQ(m.Trk[0].Presentacion, 2);
  EXPECT_EQ(m.Trk[1].Orden, 2);
  EXPECT_EQ(m.Trk[1].Ciclos, 8);
  EXPECT_EQ(m.Trk[1].Fdo, &m.Fdo[0]);
  // Neither tracked variable names a trigger. The filter gets it through the chain from waveform
  // to point to the point's trigger, which is why a tracked order on a point without one is
  // refused further down.
  EXPECT_EQ(m.Trk[1].Trg, &m.Trg[0]);
  // Phase offset = point's angle − trigger's angle.
  EXPECT_NEAR(std::atan2(m.Trk[0].SinOffset, m.Trk[0].CosOffset) * 180 / kPi, 70.0, 1e-9);
}

TEST(Configuracion, WindowOfUpdateIntervals) {
  struct Caso {
    int32_t tmed, tact, promedios;
  };
  // The window is the measuring time divided by the update time, never below 1: 10000 / 500 = 20.
  // The last case, 10000 / 100 = 100, is the longest window accepted; 101 intervals are a fault in
  // the rule table below.
  for (const Caso& c : {Caso{1000, 3000, 1}, Caso{1000, 1000, 1}, Caso{10000, 500, 20}, Caso{10000, 100, 100}}) {
    auto esy = NuevoEnsayo(24000, c.tmed, c.tact);
    auto p = NuevoPunto(1);
    auto v = NuevaVariable(E::TipoDeVariable::Pico);
    v->Punto(p);
    esy->Puntos({p});
    esy->Variables({v});
    EXPECT_EQ(ConstruirModelo(*esy, Destino::EnVivo).Var[0].Promedios, c.promedios)
        << c.tmed << " ms over " << c.tact << " ms";
  }
}

// The counterpart of the "no update interval" row below: the same 0 ms is a fault there because
// that description has a variable, whose window would be divided by it.
TEST(Configuracion, ATestWithoutVariablesHasNoTrackingFilters) {
  auto esy = NuevoEnsayo(24000, 0, 0);  // no update interval needed without variables
  esy->Puntos({NuevoPunto(1)});
  Modelo m = ConstruirModelo(*esy, Destino::EnVivo);
  EXPECT_TRUE(m.Trk.empty());
  EXPECT_EQ(m.CantTrks, 0);
  EXPECT_EQ(m.CantPuntos, 1);
}

// Runs the check over a description and returns the faults found.
std::vector<std::string> Faltas(const E::Ensayo& esy) {
  // The built model is thrown away; only the outcome counts. Exceptions of other types are not
  // caught and so fail the calling test.
  try {
    ConstruirModelo(esy, Destino::EnVivo);
  } catch (const ErrorDeConfiguracion& e) {
    return e.Faltas();
  }
  // An empty list means the description was accepted.
  return {};
}

// Matches part of a message, so a case may give just the place and the start of the text instead
// of the full wording.
bool Contiene(const std::vector<std::string>& faltas, const std::string& texto) {
  return std::any_of(faltas.begin(), faltas.end(),
                     [&](const std::string& f) { return f.find(texto) != std::string::npos; });
}

// Each case breaks one rule of a valid description and expects exactly one fault whose text names
// the list, the index and the property.
TEST(Configuracion, EachRuleViolationIsNamedWithItsPlace) {
  struct Caso {
    const char* nombre;
    std::function<void(E::Ensayo&)> estropear;
    const char* donde;
  };
  // A consistent base: two probes, a tachometer, a waveform and a tracked order.
  const auto base = [] {
    // Built anew on every call: the cases change points, waveforms and variables through shared
    // pointers, so a shared base, or a shallow copy of it, would carry one case's damage into the
    // next.
    auto esy = NuevoEnsayo();
    auto t = NuevoTrigger();
    auto p0 = NuevoPunto(1, E::TipoDeSensor::Proximetro, 7.87f);
    auto p1 = NuevoPunto(2, E::TipoDeSensor::Proximetro, 7.87f);
    p0->Trigger(t);
    p0->AnguloDelSensor(45);
    // 135 − 45 = 90 degrees, so the two probes look along different axes, as virtual rotation
    // needs. The cases below move this one to 45 (equal) and to 225 = 45 + 180 (opposite).
    p1->AnguloDelSensor(135);
    p1->RotacionVirtualHabilitada(true);
    p1->PuntoAsociado(p0);
    auto f = NuevaFdo(p0, 3000);
    esy->Puntos({p0, p1});
    esy->Triggers({t});
    esy->FormasDeOnda({f});
    esy->Variables({NuevoSeguimiento(f, 1)});
    return esy;
  };
  const Caso casos[] = {
      {"foreign waveform point", [](E::Ensayo& e) { e.FormasDeOnda()[0]->Punto(NuevoPunto(9)); },
       "FormasDeOnda[0].Punto: refers to an object that is not in this test's Puntos list"},
      {"waveform without a point", [](E::Ensayo& e) { e.FormasDeOnda()[0]->Punto(nullptr); },
       "FormasDeOnda[0].Punto: missing"},
      {"waveform of no rate", [](E::Ensayo& e) { e.FormasDeOnda()[0]->Fs(0); }, "FormasDeOnda[0].Fs: 0 samples/s"},
      {"waveform of a negative rate", [](E::Ensayo& e) { e.FormasDeOnda()[0]->Fs(-3000); },
       "FormasDeOnda[0].Fs: -3000 samples/s"},
      {"rotation without a partner", [](E::Ensayo& e) { e.Puntos()[1]->PuntoAsociado(nullptr); },
       "Puntos[1].PuntoAsociado: missing"},
      {"opposite sensor angles", [](E::Ensayo& e) { e.Puntos()[1]->AnguloDelSensor(225); },
       "Puntos[1].AnguloDelSensor: 225 degrees and Puntos[0]'s 45 degrees are equal or opposite"},
      {"equal sensor angles", [](E::Ensayo& e) { e.Puntos()[1]->AnguloDelSensor(45); },
       "Puntos[1].AnguloDelSensor"},
      {"tracked order without a tachometer", [](E::Ensayo& e) { e.Puntos()[0]->Trigger(nullptr); },
       "Variables[0].Fdo: the waveform's point Puntos[0] has no Trigger"},
      {"tracked order of no revolution", [](E::Ensayo& e) { e.Variables()[0]->Ciclos(0); }, "Variables[0].Ciclos: 0"},
      {"tracked order 0", [](E::Ensayo& e) { e.Variables()[0]->Orden(0); }, "Variables[0].Orden: 0"},
      {"tracked order without a waveform", [](E::Ensayo& e) { e.Variables()[0]->Fdo(nullptr); },
       "Variables[0].Fdo: missing"},
      {"speed variable with a point", [](E::Ensayo& e) {
         auto v = NuevaVariable(E::TipoDeVariable::Velocidad);
         v->Trigger(e.Triggers()[0]);
         v->Punto(e.Puntos()[0]);
         // The tracked order stays at index 0, so the added variable is the one reported as
         // Variables[1]. Its trigger is valid, which leaves the point as the only fault.
         e.Variables({e.Variables()[0], v});
       }, "Variables[1]: a speed variable takes only a Trigger"},
      {"speed variable without a trigger", [](E::Ensayo& e) {
         e.Variables({e.Variables()[0], NuevaVariable(E::TipoDeVariable::Velocidad)});
       }, "Variables[1].Trigger: missing"},
      {"level variable without a source", [](E::Ensayo& e) {
         e.Variables({e.Variables()[0], NuevaVariable(E::TipoDeVariable::Rms)});
       }, "Variables[1]: neither Fdo nor Punto"},
      {"foreign trigger", [](E::Ensayo& e) { e.Puntos()[0]->Trigger(NuevoTrigger()); },
       "Puntos[0].Trigger: refers to an object that is not in this test's Triggers list"},
      {"seventeen points", [](E::Ensayo& e) {
         // The list is taken as a copy, extended and set again. The base has 2 points, so 15 valid
         // ones on channels 3 to 17 are added and only the count is wrong.
         auto puntos = e.Puntos();
         while (puntos.size() < 17) puntos.push_back(NuevoPunto(static_cast<int32_t>(puntos.size() + 1)));
         e.Puntos(puntos);
       }, "Puntos: 17 points; at most 16"},
      {"five triggers", [](E::Ensayo& e) {
         auto triggers = e.Triggers();
         while (triggers.size() < 5) triggers.push_back(NuevoTrigger());
         e.Triggers(triggers);
       }, "Triggers: 5 triggers; at most 4"},
      {"no update interval", [](E::Ensayo& e) { e.TiempoDeActualizacion(0); }, "TiempoDeActualizacion: 0 ms"},
      {"window of 101 intervals", [](E::Ensayo& e) {
         // 10100 / 100 = 101, one interval more than the longest window allowed.
         e.TiempoDeActualizacion(100);
         e.TiempoDeMedicion(10100);
       }, "TiempoDeMedicion: 10100 ms is 101 update intervals of 100 ms"},
      {"no sensitivity", [](E::Ensayo& e) { e.Puntos()[0]->Sensibilidad(0); }, "Puntos[0].Sensibilidad: 0"},
      {"no acquisition rate", [](E::Ensayo& e) { e.Fs(0); }, "Fs: 0 samples/s"},
      // Below 1 sample/s the ticks per sample and the tick sums overflow.
      {"acquisition rate below 1", [](E::Ensayo& e) { e.Fs(0.5f); }, "Fs: 0.5 samples/s; the acquisition rate must be 1 to 24000"},
      {"acquisition rate of 1e-30", [](E::Ensayo& e) { e.Fs(1e-30f); }, "Fs: 1e-30 samples/s"},
      {"empty entry", [](E::Ensayo& e) { e.Triggers({e.Triggers()[0], nullptr}); }, "Triggers[1]: empty entry"},
      {"negative repair tolerance", [](E::Ensayo& e) { e.Triggers()[0]->ToleranciaDeReparacion(-5); },
       "Triggers[0].ToleranciaDeReparacion: -5 %"},
      {"repair windows that overlap", [](E::Ensayo& e) { e.Triggers()[0]->ToleranciaDeReparacion(50); },
       "Triggers[0].ToleranciaDeReparacion: 50 %"},
      {"exact tracking of order 17", [](E::Ensayo& e) {
         // The order limit expected here belongs to exact tracking, so the flag is set along with
         // the order.
         e.Variables()[0]->SeguimientoExacto(true);
         e.Variables()[0]->Orden(17);
       }, "Variables[0].Orden: 17; exact tracking"},
      // Refused so that no value reads wrong in silence.
      {"band upside down", [](E::Ensayo& e) {
         e.FormasDeOnda()[0]->Fmin(900);
         e.FormasDeOnda()[0]->Fmax(800);
       }, "FormasDeOnda[0].Fmin: 900 Hz is not below Fmax 800 Hz"},
      {"band of no width", [](E::Ensayo& e) {
         // Equal limits are refused as well: Fmin has to be strictly below Fmax.
         e.FormasDeOnda()[0]->Fmin(800);
         e.FormasDeOnda()[0]->Fmax(800);
       }, "FormasDeOnda[0].Fmin: 800 Hz is not below Fmax 800 Hz"},
      {"envelope band upside down", [](E::Ensayo& e) {
         // The base point is a proximity probe, and an envelope is taken only from an
         // accelerometer, so the sensor is changed for the envelope band to matter.
         e.Puntos()[0]->Sensor(E::TipoDeSensor::Acelerometro);
         e.FormasDeOnda()[0]->Magnitud(E::TipoDeMagnitud::Envolvente);
         e.FormasDeOnda()[0]->DemFmin(600);
         e.FormasDeOnda()[0]->DemFmax(500);
       }, "FormasDeOnda[0].DemFmin: 600 Hz is not below DemFmax 500 Hz"},
      {"DC window upside down", [](E::Ensayo& e) {
         // The supervision is switched on so that its window is in use. The limits compare with
         // their sign: −2 is above −18, although it is the smaller voltage in size.
         e.Puntos()[0]->VdcCheck(true);
         e.Puntos()[0]->VdcLow(-2);
         e.Puntos()[0]->VdcHigh(-18);
       }, "Puntos[0].VdcLow: -2 V is above VdcHigh -18 V"},
      {"variable of kind 3", [](E::Ensayo& e) {
         // The cast makes a kind that the list of variable types does not offer. A valid waveform
         // is attached so that the kind is the only thing wrong.
         auto v = NuevaVariable(static_cast<E::TipoDeVariable>(3));
         v->Fdo(e.FormasDeOnda()[0]);
         e.Variables({e.Variables()[0], v});
       }, "Variables[1].Tipo: 3 is not a kind of variable"},
      {"variable of kind 7", [](E::Ensayo& e) {
         auto v = NuevaVariable(static_cast<E::TipoDeVariable>(7));
         v->Fdo(e.FormasDeOnda()[0]);
         e.Variables({e.Variables()[0], v});
       }, "Variables[1].Tipo: 7 is not a kind of variable"},
      {"two thousand million revolutions", [](E::Ensayo& e) { e.Variables()[0]->Ciclos(2000000000); },
       "Variables[0].Ciclos: 2000000000; a tracked order averages 1 to 1000 revolutions"},
      {"a hundred million revolutions", [](E::Ensayo& e) { e.Variables()[0]->Ciclos(100000000); },
       "Variables[0].Ciclos: 100000000; a tracked order averages 1 to 1000 revolutions"},
      {"negative settling time", [](E::Ensayo& e) { e.TiempoDeEstablecimiento(-1); }, "TiempoDeEstablecimiento: -1 s"},
  };
  // The base itself must have no faults, or the count of one expected below would include its own.
  // ASSERT stops here, since no case would mean anything then.
  ASSERT_TRUE(Faltas(*base()).empty());
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto esy = base();
    c.estropear(*esy);
    const auto faltas = Faltas(*esy);
    // Exactly one: a mistake must not set off further messages from rules that depend on the
    // broken value, such as an acquisition rate of 0.
    EXPECT_EQ(faltas.size(), 1u);
    // The check for an empty list guards faltas[0], which is undefined when the description was
    // wrongly accepted.
    EXPECT_TRUE(Contiene(faltas, c.donde)) << (faltas.empty() ? "no fault" : faltas[0]);
  }
}

TEST(Configuracion, OfflineConfigurationFillsTheOfflineSetAndRefusesTheSameWay) {
  // The live set is global and may have been filled before this test, so its count is compared
  // with what it was, not with a fixed number.
  const int32_t vivos = processing::m_CantPuntos;
  auto esy = E::LoadEnsayo(RotorKit());
  processing::PLBConfig(esy.get());
  EXPECT_EQ(processing::n_CantPuntos, 4);
  EXPECT_EQ(processing::n_CantTrks, 4);
  EXPECT_FLOAT_EQ(processing::n_FS, 24000);
  EXPECT_EQ(processing::n_TACT, 1000);
  EXPECT_EQ(processing::n_TEST, 10);
  // Offline channels keep their 1-based number; a live configuration would hold 0 here.
  EXPECT_EQ(processing::n_Pnt[0].Canal, 1);
  EXPECT_EQ(processing::m_CantPuntos, vivos);  // the live set is another one

  // The address of the points' storage marks the current set. If it and the counts are the same
  // after the two calls below, neither a refused description nor a null one has replaced the set.
  const processing::PPunto* antes = processing::n_Pnt.data();
  // Index 9 is the first of the example's four tracked orders, which come last among its thirteen
  // variables. Without its waveform the description is refused.
  esy->Variables()[9]->Fdo(nullptr);
  EXPECT_THROW(processing::PLBConfig(esy.get()), ErrorDeConfiguracion);
  processing::PLBConfig(nullptr);  // no description: no change
  EXPECT_EQ(processing::n_Pnt.data(), antes);
  EXPECT_EQ(processing::n_CantTrks, 4);
}

TEST(Configuracion, RotorKitExampleConfigures) {
  auto esy = E::LoadEnsayo(RotorKit());
  // The parts of the model point into each other: the rotated probe holds the address of its
  // partner's Escalado inside Pnt. Growing or replacing Pnt after the build would leave such
  // pointers dangling.
  Modelo m = ConstruirModelo(*esy, Destino::EnVivo);
  EXPECT_EQ(m.CantPuntos, 4);
  EXPECT_EQ(m.CantTriggers, 1);
  EXPECT_EQ(m.CantFdos, 6);
  EXPECT_EQ(m.CantVars, 13);
  EXPECT_EQ(m.CantTrks, 4);
  // The rotated probe at 135° looks along 90° together with its partner at 45°.
  EXPECT_EQ(m.Pnt[1].PuntoAsociado, &m.Pnt[0].Escalado);
  EXPECT_NO_THROW(ConstruirModelo(*esy, Destino::FueraDeLinea));
}

}  // namespace
