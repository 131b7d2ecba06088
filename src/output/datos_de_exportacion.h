// What the exports of a recording hold, as plain data: the test description, the
// raw file's header, waveforms and trends (read block by block, so an hour of samples
// never has to sit in memory), the tracked orders' vector records and Bode data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "entities/value_status.h"

namespace output {

struct EncabezadoExportable {
  std::string archivo;             // the raw file
  std::string inicio, fin;         // ISO-8601: the recording's start, its last whole second
  double fs = 0;                   // acquisition rate [samples/s]
  std::vector<uint16_t> triggers;  // the trigger input words as stored
  std::vector<uint16_t> canales;   // the channel input words as stored
  int64_t frames = 0;
};

// A uniformly sampled series: sample k at t0 + k / fs.
struct SerieExportable {
  std::string nombre;        // "waveform_1", "trend_3", "phase_10": a name in every format
  int indice = -1;           // the waveform's or variable's 0-based position in its list
  std::string descripcion;   // what it is, for a person
  std::string unidad;
  double fs = 0;             // [samples/s]
  double t0 = 0;             // [s] from the recording's start
  size_t muestras = 0;
  int nodo = 0;              // the point's number (position + 1), 0 for none
  double angulo = 0;         // the sensor's angle [degrees]
  // Fills destino with samples desde … desde + destino.size() − 1; false when they
  // cannot be read.
  std::function<bool(size_t desde, std::span<float> destino)> leer;
  // A variable's trend: the status of each entry (entities/value_status.h), as many as
  // its samples; empty for waveforms and phases (a phase has its trend's).
  std::vector<entities::ValueStatus> estados;
};

// A series over samples already in memory.
SerieExportable SerieEnMemoria(std::string nombre, std::string unidad, double fs, double t0, std::vector<float> valores);

// The vector records of a tracked order, one per published revolution.
struct VectoresExportables {
  std::string nombre, descripcion;
  std::string unidad;               // of the amplitude
  std::vector<double> t;            // [s] from the recording's start
  std::vector<float> amplitud, fase, rpm;  // [unit], phase lag [degrees], [rev/min]
  std::vector<entities::ValueStatus> estados;  // of each record: `gap` when it averaged over one
  int nodo = 0;
  double angulo = 0;
};

struct DatosDeExportacion {
  std::string grabacion;        // the recording's name
  std::string descripcionJson;  // the test description
  EncabezadoExportable encabezado;
  std::vector<SerieExportable> formasDeOnda, tendencias;
  std::vector<VectoresExportables> vectores;  // every record
  std::vector<VectoresExportables> bodes;     // the records kept by the Bode selection (t may be empty)
};

// Reads a whole series; throws ErrorDeSalida naming it when it cannot be read.
std::vector<float> LeerSerie(const SerieExportable& s);

}  // namespace output
