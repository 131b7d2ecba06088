/*
 * Holds a fixed table of physical units keyed by list name and field name, and serves it whole or
 * one lookup at a time. The table has static storage, so the span and the string pointers handed
 * out stay valid for the life of the program.
 */
#include "entities/field_units.h"

namespace entities {

namespace {

// The list name belongs to the key because a field name can occur twice: Fs stands under both the
// test itself and FormasDeOnda.
constexpr FieldUnitEntry kUnits[] = {
    {"", "Fs", "samples/s"},
    {"", "TiempoDeMedicion", "ms"},
    {"", "TiempoDeActualizacion", "ms"},
    {"", "TiempoDeEstablecimiento", "s"},
    {"", "FechaInicial", "local time"},
    {"", "ProcesarDesde", "local time"},
    {"", "ProcesarHasta", "local time"},
    {"", "Duracion", "ms"},
    {"Puntos", "VdcHigh", "V"},
    {"Puntos", "VdcLow", "V"},
    {"Puntos", "Sensibilidad", "mV per unit"},
    {"Puntos", "Gap", "V"},
    {"Puntos", "Tension1", "V"},
    {"Puntos", "Tension2", "V"},
    {"Puntos", "Valor1", "unit"},
    {"Puntos", "Valor2", "unit"},
    {"Puntos", "AnguloDelSensor", "degrees"},
    {"Puntos", "AnguloVirtual", "degrees"},
    {"Puntos", "Angulo", "degrees"},
    {"Triggers", "NivelDeDisparo", "% of the swing"},
    {"Triggers", "NivelDeHisteresis", "% of the swing"},
    {"Triggers", "TensionMinima", "V peak-to-peak"},
    {"Triggers", "Angulo", "degrees"},
    {"Triggers", "ToleranciaDeReparacion", "% of the expected period"},
    {"FormasDeOnda", "Fs", "samples/s"},
    {"FormasDeOnda", "Fmin", "Hz"},
    {"FormasDeOnda", "Fmax", "Hz"},
    {"FormasDeOnda", "DemFmin", "Hz"},
    {"FormasDeOnda", "DemFmax", "Hz"},
    {"Variables", "Orden", "multiple of the shaft speed"},
    {"Variables", "Ciclos", "revolutions"},
    {"Variables", "RefAmp", "unit of the waveform, peak-to-peak"},
    {"Variables", "RefFase", "degrees"},
};

}  // namespace

std::span<const FieldUnitEntry> FieldUnits() { return kUnits; }

const char* FieldUnit(const std::string& list, const std::string& field) {
  // Both names must match exactly, case included: "Puntos" with "Gap" gives "V", while "" with
  // "Gap" gives nullptr.
  for (const FieldUnitEntry& e : kUnits)
    if (list == e.list && field == e.field) return e.unit;
  return nullptr;
}

}  // namespace entities
