// Universal file dataset 58 (function at nodal degree of freedom), ASCII and binary
// (58b), as exchanged by modal and vibration software. docs/exports.md lists the
// records and fields this writer fills. A file holds one or more datasets, each framed
// by "    -1" lines; records are at most 80 characters, ASCII only (µ is written u).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace output {

// Function types (record 6, field 1) written here.
enum class FuncionUff58 : int { RespuestaTemporal = 1, Espectro = 12, FuncionDeOrden = 27 };

// Specific data types of an axis (records 8 to 11, field 1).
enum class DatoUff58 : int {
  Desconocido = 0, General = 1, Desplazamiento = 8, Velocidad = 11, Aceleracion = 12,
  Tiempo = 17, Frecuencia = 18, Rpm = 19,
};

struct EjeUff58 {
  DatoUff58 dato = DatoUff58::Desconocido;
  int exponenteDeLongitud = 0;  // power of length in the unit (1 for µm, mm/s, g)
  std::string nombre, unidad;   // axis label and unit label, 20 characters each
};

struct DatasetUff58 {
  FuncionUff58 funcion = FuncionUff58::RespuestaTemporal;
  std::string id1, id2, id3, id4, id5;  // ID lines (record 3 holds the date "DD-MMM-YY HH:MM:SS")
  int nodo = 1;                          // response node
  int direccion = 0;                     // response direction: ±1 x, ±2 y, ±3 z, 0 scalar
  EjeUff58 abscisa, ordenada;
  // Even abscissa: x_k = xMinimo + k·dx, no x stored. Uneven: one x per value.
  bool uniforme = true;
  double xMinimo = 0, dx = 0;
  std::vector<double> x;
  std::vector<double> re;  // ordinate, real part
  std::vector<double> im;  // imaginary part; empty for real data
};

// The response direction of a sensor mounted at angulo [degrees, 0 = +x, 90 = +y]: the
// nearest axis, each axis owning the 90° sector centred on it from its lower edge
// (45° → +y, 135° → −x, 225° → −y, 315° → +x).
int DireccionUff58(double angulo);

// The specific data type and length exponent of an ordinate in `unidad`.
EjeUff58 EjeUff58DeUnidad(const std::string& nombre, const std::string& unidad);

// The date of ID line 3: "DD-MMM-YY HH:MM:SS" (month in English, "18-MAR-24 09:30:00").
std::string FechaUff58(int anio, int mes, int dia, int hora, int minuto, int segundo);

// Writes the datasets in order. binario: the 58b form, little-endian IEEE 754 doubles.
// Throws ErrorDeSalida (a dataset whose lengths do not agree, a file that cannot be
// written); the destination is then untouched.
void EscribirUff58(const std::filesystem::path& archivo, std::span<const DatasetUff58> datasets, bool binario);

}  // namespace output
