/*
 * Writes measured functions as fixed-width text records, plain or with a binary data block.
 * EscribirUff58 validates the whole list first, then writes each dataset to a temporary file
 * between two "-1" lines and publishes the file once the stream has reported no error. The header
 * is the same for both forms; what differs is the opening "58" line and how the numbers follow.
 * Fields are built to their exact column width and joined, and Linea turns the joined text into
 * one record.
 */
#include "output/uff58.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "output/archivo_temporal.h"
#include "output/error_de_salida.h"

namespace output {
namespace {

// ASCII for an 80-column record: µ as u, ° as "deg", any other non-ASCII byte as '?'.
std::string Ascii(const std::string& s) {
  // Works on UTF-8 bytes: "µm" (C2 B5 6D) gives "um", with ++i skipping the second byte of the
  // pair.
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xB5) {
      r += 'u';
      ++i;
    } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xB0) {
      r += "deg";
      ++i;
    } else if (c == 0xCE && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBC) {
      r += 'u';  // Greek mu
      ++i;
    } else if (c < 0x20 || c >= 0x7F) {
      // Continuation bytes (10xxxxxx) add nothing, so the three bytes of "€" give one '?'. Control
      // characters also become '?', so a line break inside a label cannot split a record.
      if ((c & 0xC0) != 0x80) r += '?';  // one '?' per character, not per byte
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

// A text field of n characters, left-justified (Fortran nA1); empty reads "NONE".
std::string Campo(const std::string& s, size_t n, bool ninguno = true) {
  std::string r = Ascii(s);
  if (r.empty() && ninguno) r = "NONE";
  // Pads or cuts to exactly n, so the fields after it keep their columns. Ascii has run before, so
  // a byte is a character here and no UTF-8 sequence is cut in half.
  r.resize(n, ' ');
  return r;
}

// Right-justified. ancho is a minimum width: a number with more digits is not cut but pushes the
// following fields to the right, so v must fit.
std::string Entero(long long v, int ancho) {
  char t[32];
  std::snprintf(t, sizeof t, "%*lld", ancho, v);
  return t;
}

// Ew.d: magnitudes below 1e-99 are written as 0, keeping a two-digit exponent and a
// blank between fields.
std::string Real(double v, int ancho, int decimales) {
  // The negated comparison catches NaN too, which is then kept as NaN instead of passing for 0.
  // With a three-digit exponent, -1.234567890123E-100 would fill all 20 columns and touch the
  // field before it.
  if (!(std::fabs(v) >= 1e-99)) v = std::isnan(v) ? v : 0.0;
  char t[64];
  std::snprintf(t, sizeof t, "%*.*E", ancho, decimales, v);
  return t;
}

// Cuts first and trims afterwards, so a record has no trailing blanks even when the cut falls
// inside padding.
std::string Linea(std::string s) {
  if (s.size() > 80) s.resize(80);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s + "\n";
}

// The fields add up to 67 columns, so both labels fit whole. A default EjeUff58 gives zeros and
// two "NONE" labels, which is how Cabecera writes an absent axis.
std::string RegistroDeEje(const EjeUff58& e) {
  return Linea(Entero(static_cast<int>(e.dato), 10) + Entero(e.exponenteDeLongitud, 5) + Entero(0, 5) +
               Entero(0, 5) + " " + Campo(e.nombre, 20) + " " + Campo(e.unidad, 20));
}

bool Complejo(const DatasetUff58& d) { return !d.im.empty(); }

// The data writers loop over re and index x and im with the same k without checking, so these
// lengths must agree before they run. x is not looked at when the abscissa is uniform. i counts
// from 0, the message from 1.
void Validar(const DatasetUff58& d, size_t i, const std::filesystem::path& archivo) {
  const std::string donde = archivo.string() + ": dataset " + std::to_string(i + 1) + " (" + d.id1 + ")";
  if (d.re.empty()) throw ErrorDeSalida(donde + " has no values");
  if (Complejo(d) && d.im.size() != d.re.size()) throw ErrorDeSalida(donde + ": real and imaginary parts differ in length");
  if (!d.uniforme && d.x.size() != d.re.size()) throw ErrorDeSalida(donde + ": abscissa and ordinate differ in length");
}

// Records 1 to 11.
std::string Cabecera(const DatasetUff58& d, size_t numero) {
  std::string s;
  for (const auto* id : {&d.id1, &d.id2, &d.id3, &d.id4, &d.id5}) s += Linea(Campo(*id, 80));
  // These widths add up to exactly 80, so a field that grew would make Linea cut the end of the
  // record.
  s += Linea(Entero(static_cast<int>(d.funcion), 5) + Entero(static_cast<long long>(numero), 10) + Entero(0, 5) +
             Entero(0, 10) + " " + Campo("NONE", 10) + Entero(d.nodo, 10) + Entero(d.direccion, 4) + " " +
             Campo("NONE", 10) + Entero(0, 10) + Entero(0, 4));
  const int tipo = Complejo(d) ? 6 : 4;  // complex or real, double precision
  // The count is of ordinates, not of stored numbers: 1000 complex values give 1000, though 2000
  // or 3000 numbers follow.
  s += Linea(Entero(tipo, 10) + Entero(static_cast<long long>(d.re.size()), 10) + Entero(d.uniforme ? 1 : 0, 10) +
             Real(d.uniforme ? d.xMinimo : 0, 13, 5) + Real(d.uniforme ? d.dx : 0, 13, 5) + Real(0, 13, 5));
  s += RegistroDeEje(d.abscisa);
  s += RegistroDeEje(d.ordenada);
  s += RegistroDeEje(EjeUff58{});  // ordinate denominator: none
  s += RegistroDeEje(EjeUff58{});  // z axis: none
  return s;
}

// Record 12, ASCII: 4E20.12 (even), 2(E13.5,E20.12) (real uneven), E13.5,2E20.12
// (complex uneven).
std::string DatosAscii(const DatasetUff58& d) {
  std::string s, linea;
  const size_t n = d.re.size();
  if (d.uniforme) {
    int enLinea = 0;
    for (size_t k = 0; k < n; ++k) {
      // Complex values go out as re, im, re, im. enLinea counts numbers, so a line of four holds
      // two complex values.
      for (int parte = 0; parte < (Complejo(d) ? 2 : 1); ++parte) {
        linea += Real(parte == 0 ? d.re[k] : d.im[k], 20, 12);
        if (++enLinea == 4) {
          s += linea + "\n";
          linea.clear();
          enLinea = 0;
        }
      }
    }
  } else if (!Complejo(d)) {
    for (size_t k = 0; k < n; ++k) {
      linea += Real(d.x[k], 13, 5) + Real(d.re[k], 20, 12);
      // A line closes after each odd k, that is, after two x-y pairs (66 columns). With three
      // values the third pair stays in linea for the final write below.
      if (k % 2 == 1) {
        s += linea + "\n";
        linea.clear();
      }
    }
  } else {
    for (size_t k = 0; k < n; ++k) s += Real(d.x[k], 13, 5) + Real(d.re[k], 20, 12) + Real(d.im[k], 20, 12) + "\n";
  }
  // Writes the last, partly filled line: five real uniform values give a line of four and one of
  // one. When the lines came out even, linea is empty and no blank line is added.
  if (!linea.empty()) s += linea + "\n";
  return s;
}

// Record 12, binary: the same numbers in the same order, as little-endian doubles.
std::vector<double> DatosBinarios(const DatasetUff58& d) {
  // Three uneven complex values give 9 doubles: x, re, im for each k.
  std::vector<double> v;
  for (size_t k = 0; k < d.re.size(); ++k) {
    if (!d.uniforme) v.push_back(d.x[k]);
    v.push_back(d.re[k]);
    if (Complejo(d)) v.push_back(d.im[k]);
  }
  return v;
}

static_assert(std::endian::native == std::endian::little, "58b is written little-endian from native doubles");

}  // namespace

std::string FechaUff58(int anio, int mes, int dia, int hora, int minuto, int segundo) {
  static const char* kMeses[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  char t[32];
  // Month 1 gives index 12 % 12 = 0 (JAN) and month 12 gives 23 % 12 = 11 (DEC). The year keeps
  // two digits: 2024 is written 24.
  std::snprintf(t, sizeof t, "%02d-%s-%02d %02d:%02d:%02d", dia, kMeses[(mes + 11) % 12], anio % 100, hora, minuto,
                segundo);
  return t;
}

int DireccionUff58(double angulo) {
  // fmod keeps the sign of the angle, so negative results are turned once: -90 becomes 270 and
  // gives -2, while 450 becomes 90 and gives 2.
  double a = std::fmod(angulo, 360.0);
  if (a < 0) a += 360;
  if (a >= 315 || a < 45) return 1;
  if (a < 135) return 2;
  if (a < 225) return -1;
  return -2;
}

EjeUff58 EjeUff58DeUnidad(const std::string& nombre, const std::string& unidad) {
  EjeUff58 e;
  e.nombre = nombre;
  e.unidad = unidad;
  const std::string u = Ascii(unidad);
  // Compared after Ascii, so both the micro sign and the Greek mu match "um". The whole text must
  // match, case included.
  if (u == "um" || u == "mm" || u == "m" || u == "mil") {
    e.dato = DatoUff58::Desplazamiento;
  } else if (u == "mm/s" || u == "m/s" || u == "in/s") {
    e.dato = DatoUff58::Velocidad;
  } else if (u == "g" || u == "m/s2" || u == "m/s^2") {
    e.dato = DatoUff58::Aceleracion;
  } else if (u == "s") {
    e.dato = DatoUff58::Tiempo;
  } else if (u == "Hz") {
    e.dato = DatoUff58::Frecuencia;
  } else if (u == "rpm") {
    e.dato = DatoUff58::Rpm;
  } else {
    e.dato = DatoUff58::General;
  }
  const bool longitud = e.dato == DatoUff58::Desplazamiento || e.dato == DatoUff58::Velocidad ||
                        e.dato == DatoUff58::Aceleracion;
  e.exponenteDeLongitud = longitud ? 1 : 0;
  return e;
}

void EscribirUff58(const std::filesystem::path& archivo, std::span<const DatasetUff58> datasets, bool binario) {
  if (datasets.empty()) throw ErrorDeSalida(archivo.string() + ": no dataset to write");
  // All datasets are checked before the temporary file exists, so a bad one late in the list costs
  // no partial output.
  for (size_t i = 0; i < datasets.size(); ++i) Validar(datasets[i], i, archivo);
  ArchivoTemporal temporal(archivo);
  {
    // The stream lives in its own block so that it is closed before Publicar runs. Binary mode
    // keeps the bytes of the doubles from being translated as line ends.
    std::ofstream out(temporal.Ruta(), std::ios::binary | std::ios::trunc);
    for (size_t i = 0; i < datasets.size(); ++i) {
      const DatasetUff58& d = datasets[i];
      out << Linea(Entero(-1, 6));
      if (binario) {
        const auto datos = DatosBinarios(d);
        const size_t bytes = datos.size() * sizeof(double);
        // The 11 is the number of lines Cabecera returns and must change with it; bytes covers the
        // doubles alone, not the line break written after them.
        out << Linea(Entero(58, 6) + "b" + Entero(1, 6) + Entero(2, 6) + Entero(11, 12) +
                     Entero(static_cast<long long>(bytes), 12) + Entero(0, 6) + Entero(0, 6) + Entero(0, 12) +
                     Entero(0, 12));
        out << Cabecera(d, i + 1);
        out.write(reinterpret_cast<const char*>(datos.data()), static_cast<std::streamsize>(bytes));
        // Puts the closing "-1" on a line of its own, since the doubles end without a line break.
        out << "\n";
      } else {
        out << Linea(Entero(58, 6));
        out << Cabecera(d, i + 1) << DatosAscii(d);
      }
      out << Linea(Entero(-1, 6));
    }
    // Forces buffered data out now, so a full disk shows in the test below; a failure while the
    // destructor closes the stream would go unnoticed.
    out.flush();
    if (!out) throw ErrorDeSalida(archivo.string() + ": writing failed: " + std::strerror(errno));
  }
  temporal.Publicar();
}

}  // namespace output
