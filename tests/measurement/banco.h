// Test bench of the measurement model: small builders for test descriptions and a
// frame writer that drives a built model as the processing loop would, frame by frame.
// Temporary folders and record files are read with the processing tests' tools.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "entities/ensayo.h"
#include "processing/configuracion.h"
#include "processing/modelo.h"
#include "../processing/medicion.h"

namespace banco {

namespace E = Corvel::Brantel::Analyzer::Entitys;
using medicion::CarpetaTemporal;
using medicion::LeerEntradas;
using processing::Modelo;

inline constexpr double kPi = 3.141592653589793;

inline std::shared_ptr<E::Punto> NuevoPunto(int32_t canal, E::TipoDeSensor sensor = E::TipoDeSensor::Generico,
                                            float sensibilidad = 1) {
  auto p = std::make_shared<E::Punto>();
  p->Canal(canal);
  p->Sensor(sensor);
  p->Sensibilidad(sensibilidad);
  return p;
}

inline std::shared_ptr<E::Trigger> NuevoTrigger(int32_t triggerIndex = 1) {
  auto t = std::make_shared<E::Trigger>();
  t->TriggerIndex(triggerIndex);
  t->NivelDeDisparo(50);
  t->NivelDeHisteresis(25);
  t->TensionMinima(0.1f);
  return t;
}

inline std::shared_ptr<E::FormaDeOnda> NuevaFdo(std::shared_ptr<E::Punto> punto, float fs,
                                                E::TipoDeMagnitud magnitud = E::TipoDeMagnitud::Propia,
                                                float fmin = 5, float fmax = 1000) {
  auto f = std::make_shared<E::FormaDeOnda>();
  f->Punto(std::move(punto));
  f->Fs(fs);
  f->Fmin(fmin);
  f->Fmax(fmax);
  f->Magnitud(magnitud);
  return f;
}

inline std::shared_ptr<E::Variable> NuevaVariable(E::TipoDeVariable tipo) {
  auto v = std::make_shared<E::Variable>();
  v->Tipo(tipo);
  return v;
}

inline std::shared_ptr<E::Variable> NuevoSeguimiento(std::shared_ptr<E::FormaDeOnda> fdo, int32_t orden,
                                                     int32_t ciclos = 4,
                                                     E::TipoDePresentacion presentacion = E::TipoDePresentacion::PicoAPico) {
  auto v = NuevaVariable(E::TipoDeVariable::Orden);
  v->Fdo(std::move(fdo));
  v->Orden(orden);
  v->Ciclos(ciclos);
  v->Presentacion(presentacion);
  return v;
}

inline std::shared_ptr<E::Ensayo> NuevoEnsayo(float fs = 24000, int32_t tmed = 1000, int32_t tact = 1000) {
  auto e = std::make_shared<E::Ensayo>();
  e->Fs(fs);
  e->TiempoDeMedicion(tmed);
  e->TiempoDeActualizacion(tact);
  return e;
}

// Writes frames in the model's packed layout and feeds them through it.
class Trama {
 public:
  explicit Trama(Modelo& modelo) : modelo_(modelo), bytes_(processing::TamanoDeTrama(modelo)) {}

  // One frame: an edge word (or an analog sample [mV]) per trigger, a sample [mV] per
  // point; Tick is the recording position passed to the tracking filters; hueco: the
  // frame stood in for lost data.
  void Procesar(const std::vector<double>& triggers, const std::vector<double>& puntos, uint64_t Tick = 0,
                bool hueco = false) {
    uint8_t* pos = bytes_.data();
    for (size_t i = 0; i < modelo_.Trg.size(); ++i) {
      if (modelo_.Trg[i].Analogico) {
        Poner(pos, static_cast<float>(triggers[i]));
      } else {
        Poner(pos, static_cast<uint16_t>(triggers[i]));
      }
    }
    for (double x : puntos) Poner(pos, static_cast<float>(x));
    ASSERT_EQ(processing::ProcesarTrama(modelo_, bytes_.data(), Tick, hueco), bytes_.size());
  }

 private:
  template <typename T>
  static void Poner(uint8_t*& pos, T valor) {
    std::memcpy(pos, &valor, sizeof valor);
    pos += sizeof valor;
  }

  Modelo& modelo_;
  std::vector<uint8_t> bytes_;
};

// A shaft at constant speed with one tachometer edge per revolution: the edge word of
// each acquisition sample (24000 samples/s, 1 tick per sample) and the shaft angle.
class Eje {
 public:
  // periodo: revolution [ticks]; desfase: how far each edge lies before its sample
  // instant [ticks, 0 to 1). The edges are at m·periodo − desfase.
  explicit Eje(double periodo, double desfase = 0.25) : periodo_(periodo), desfase_(desfase) {}

  // Edge word of sample k: 1 when an edge lies in (k − 1, k].
  uint16_t Palabra(int64_t k) const {
    return std::fmod(static_cast<double>(k) + desfase_, periodo_) < 1.0 ? 1 : 0;
  }

  // Shaft angle at sample k [rad], a whole number of turns at every edge.
  double Angulo(int64_t k) const { return 2 * kPi * (static_cast<double>(k) + desfase_) / periodo_; }

 private:
  double periodo_;
  double desfase_;
};

inline std::filesystem::path RotorKit() {
  const char* raiz = std::getenv("BRT_SOURCE_DIR");
  return std::filesystem::path(raiz != nullptr ? raiz : ".") / "examples" / "rotor-kit.json";
}

}  // namespace banco
