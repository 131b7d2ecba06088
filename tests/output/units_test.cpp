// The units pictures and exports label a recording's waveforms and variables with.
#include <gtest/gtest.h>

#include <string>

#include "entities/ensayo_json.h"
#include "output/grabacion.h"

namespace output {
namespace {

// One point of each sensor kind, a waveform of each, and a variable of each kind of
// source; the order variables in each presentation.
constexpr const char* kDescription = R"({
  "Fs": 24000, "TiempoDeActualizacion": 1000,
  "Puntos": [
    {"Canal": 1, "Sensor": 1, "Sensibilidad": 100},
    {"Canal": 2, "Sensor": 2, "Sensibilidad": 4},
    {"Canal": 3, "Sensor": 3, "Sensibilidad": 7.87},
    {"Canal": 4, "Sensor": 0, "Sensibilidad": 1, "Unidad": "bar"},
    {"Canal": 5, "Sensor": 0, "Sensibilidad": 1}
  ],
  "Triggers": [{"TipoDeEnt": 0, "TriggerIndex": 1}],
  "FormasDeOnda": [
    {"Punto": 0, "Magnitud": 2, "Fs": 3000, "Fmin": 2, "Fmax": 800},
    {"Punto": 0, "Magnitud": 3, "Fs": 3000, "Fmin": 2, "Fmax": 800},
    {"Punto": 0, "Magnitud": 4, "Fs": 3000, "Fmin": 2, "Fmax": 800},
    {"Punto": 1, "Magnitud": 3, "Fs": 3000, "Fmin": 2, "Fmax": 800},
    {"Punto": 2, "Magnitud": 0, "Fs": 3000, "Fmin": 2, "Fmax": 800},
    {"Punto": 3, "Magnitud": 0, "Fs": 3000, "Fmin": 2, "Fmax": 800},
    {"Punto": 4, "Magnitud": 0, "Fs": 3000, "Fmin": 2, "Fmax": 800}
  ],
  "Variables": [
    {"Tipo": 5, "Trigger": 0},
    {"Tipo": 0, "Fdo": 5},
    {"Tipo": 0, "Punto": 3},
    {"Tipo": 4, "Fdo": 4, "Orden": 1, "Ciclos": 4, "Presentacion": 0},
    {"Tipo": 4, "Fdo": 4, "Orden": 1, "Ciclos": 4, "Presentacion": 1},
    {"Tipo": 4, "Fdo": 1, "Orden": 1, "Ciclos": 4, "Presentacion": 2}
  ]
})";

TEST(Units, WaveformsAndVariablesAreLabelledByTheirSensorAndQuantity) {
  auto esy = Corvel::Brantel::Analyzer::Entitys::EnsayoFromJson(kDescription, "units");
  const Grabacion g(esy, "unused", {}, "unused.ksn");
  // An accelerometer integrated to velocity and displacement, and its envelope; a
  // velocity sensor integrated; a probe as it is; a generic sensor in its given unit,
  // else "unit".
  const char* waveforms[] = {"mm/s", "µm", "g", "µm", "µm", "bar", "unit"};
  for (int fdo = 0; fdo < 7; ++fdo) EXPECT_EQ(g.UnidadDeForma(fdo), waveforms[fdo]) << "waveform " << fdo;
  const char* variables[] = {"rpm", "bar", "bar", "µm pp", "µm", "µm rms"};
  for (int var = 0; var < 6; ++var) EXPECT_EQ(g.UnidadDeVariable(var), variables[var]) << "variable " << var;
  EXPECT_EQ(g.UnidadDeForma(7), "");
  EXPECT_EQ(g.UnidadDeVariable(-1), "");
}

}  // namespace
}  // namespace output
