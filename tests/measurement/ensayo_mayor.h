// The largest test the model takes: 16 points, 4 triggers, 16 waveforms in every mode
// at mixed rates, 32 variables of which 8 tracked orders; and a rotor-like signal for
// it. Shared by the allocation test and the benchmark.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "entities/ensayo.h"

namespace ensayo_mayor {

namespace E = Corvel::Brantel::Analyzer::Entitys;

inline std::shared_ptr<E::Ensayo> Construir() {
  auto esy = std::make_shared<E::Ensayo>();
  esy->Fs(24000);
  esy->TiempoDeMedicion(1000);
  esy->TiempoDeActualizacion(500);

  E::Ensayo::ListaDeTriggers triggers;
  for (int32_t t = 0; t < 4; ++t) {
    auto trg = std::make_shared<E::Trigger>();
    trg->TriggerIndex(t + 1);
    trg->NivelDeDisparo(50);
    trg->NivelDeHisteresis(25);
    triggers.push_back(trg);
  }
  // Points 0..7: accelerometers; 8..15: proximity probes in pairs 45° apart, the second
  // of each pair rotated to the vertical.
  E::Ensayo::ListaDePuntos puntos;
  for (int32_t p = 0; p < 16; ++p) {
    auto pnt = std::make_shared<E::Punto>();
    pnt->Canal(p + 1);
    pnt->Trigger(triggers[static_cast<size_t>(p % 4)]);
    if (p < 8) {
      pnt->Sensor(E::TipoDeSensor::Acelerometro);
      pnt->Sensibilidad(100);
      pnt->VdcCheck(true);
      pnt->VdcLow(8);
      pnt->VdcHigh(16);
    } else {
      pnt->Sensor(E::TipoDeSensor::Proximetro);
      pnt->Sensibilidad(7.87f);
      pnt->Gap(-10);
      pnt->AnguloDelSensor(p % 2 == 0 ? 45.0f : 135.0f);
      if (p % 2 == 1) {
        pnt->RotacionVirtualHabilitada(true);
        pnt->PuntoAsociado(puntos.back());
        pnt->AnguloVirtual(90);
      }
    }
    puntos.push_back(pnt);
  }
  const E::TipoDeMagnitud magnitudes[] = {E::TipoDeMagnitud::Velocidad, E::TipoDeMagnitud::Desplazamiento,
                                          E::TipoDeMagnitud::Envolvente, E::TipoDeMagnitud::Propia};
  const float tasas[] = {6000, 3000, 12000, 24000, 1500};
  E::Ensayo::ListaDeFormasDeOnda formas;
  for (size_t f = 0; f < 16; ++f) {
    auto fdo = std::make_shared<E::FormaDeOnda>();
    fdo->Punto(puntos[f]);
    fdo->Magnitud(f < 8 ? magnitudes[f % 4] : E::TipoDeMagnitud::Propia);
    fdo->Fs(tasas[f % 5]);
    const bool envolvente = f < 8 && f % 4 == 2;
    fdo->Fmin(envolvente ? 1000.0f : 5.0f);
    fdo->Fmax(envolvente ? 8000.0f : 500.0f);
    fdo->DemFmin(5);
    fdo->DemFmax(500);
    formas.push_back(fdo);
  }
  E::Ensayo::ListaDeVariables variables;
  const E::TipoDeVariable niveles[] = {E::TipoDeVariable::Rms, E::TipoDeVariable::Pico,
                                       E::TipoDeVariable::PicoAPico, E::TipoDeVariable::Media};
  for (size_t v = 0; v < 20; ++v) {  // levels of every waveform, and of four points
    auto var = std::make_shared<E::Variable>();
    var->Tipo(niveles[v % 4]);
    if (v < 16) {
      var->Fdo(formas[v]);
    } else {
      var->Punto(puntos[v - 16]);
    }
    variables.push_back(var);
  }
  for (size_t t = 0; t < 4; ++t) {  // the speed of every trigger
    auto var = std::make_shared<E::Variable>();
    var->Tipo(E::TipoDeVariable::Velocidad);
    var->Trigger(triggers[t]);
    variables.push_back(var);
  }
  for (size_t k = 0; k < 8; ++k) {  // 1X and 2X of the probes
    auto var = std::make_shared<E::Variable>();
    var->Tipo(E::TipoDeVariable::Orden);
    var->Fdo(formas[8 + k]);
    var->Orden(k % 2 == 0 ? 1 : 2);
    var->Ciclos(k < 4 ? 4 : 8);
    var->Presentacion(static_cast<E::TipoDePresentacion>(k % 3));
    variables.push_back(var);
  }
  esy->Puntos(puntos);
  esy->Triggers(triggers);
  esy->FormasDeOnda(formas);
  esy->Variables(variables);
  return esy;
}

// Frame k, packed, for edge-word triggers and points whose kinds `esSonda` gives
// (proximity probe or accelerometer): shafts at 3000 rpm (480 ticks per revolution,
// each trigger a little apart), 1X and 2X on every point around its sensor's bias.
// `trama` must hold 2 per trigger + 4 per point bytes. Allocation-free.
inline void Trama(int64_t k, size_t triggers, const std::vector<bool>& esSonda, uint8_t* trama) {
  uint8_t* pos = trama;
  for (size_t t = 0; t < triggers; ++t) {
    const uint16_t palabra = (k + static_cast<int64_t>(37 * t)) % 480 == 0 ? 1 : 0;
    std::memcpy(pos, &palabra, 2);
    pos += 2;
  }
  const double th = 2 * 3.141592653589793 * static_cast<double>(k) / 480;
  for (size_t p = 0; p < esSonda.size(); ++p) {
    const double vibracion = std::cos(th - 0.1 * static_cast<double>(p)) + 0.2 * std::cos(2 * th);
    const auto mV = static_cast<float>(esSonda[p] ? -10000 + 7.87 * 40 * vibracion : 12000 + 100 * vibracion);
    std::memcpy(pos, &mV, 4);
    pos += 4;
  }
}

// Which points of the largest test are proximity probes.
inline std::vector<bool> Sondas() {
  std::vector<bool> sondas(16, false);
  for (size_t p = 8; p < 16; ++p) sondas[p] = true;
  return sondas;
}

}  // namespace ensayo_mayor
