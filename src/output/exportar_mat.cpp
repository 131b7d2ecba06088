/*
 * Writes a recording's data as MATLAB structures through libmatio. Small helpers turn texts,
 * numbers, vectors and statuses into matio variables held by unique_ptr; Estructura collects them
 * as fields and writes the finished structure to the file. Escribir does this for the recording,
 * the header and then the series and vector records, one structure at a time. ExportarMat works on
 * a temporary file and publishes it after a successful close.
 */
#include "output/exportar_mat.h"

#include <matio.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "output/archivo_temporal.h"
#include "output/error_de_salida.h"

namespace output {
namespace {

// Mat_VarFree also frees the fields or cells of a variable, so one that has been handed to a
// parent must not keep an owner of its own.
struct LiberarVariable {
  void operator()(matvar_t* v) const { Mat_VarFree(v); }
};
using Variable = std::unique_ptr<matvar_t, LiberarVariable>;

// Text as a 1×n char array of UTF-8 (miUTF8, which MATLAB and scipy read as text).
Variable Texto(const std::string& s) {
  // The length counts bytes, not characters: "µm" becomes 1×3. The last argument 0 makes matio
  // copy the data, so the string may go away afterwards and the const_cast leads to no write.
  size_t dims[2] = {1, s.size()};
  return Variable(Mat_VarCreate(nullptr, MAT_C_CHAR, MAT_T_UTF8, 2, dims, const_cast<char*>(s.data()), 0));
}

template <typename T>
Variable Columna(const std::vector<T>& v) {
  size_t dims[2] = {v.size(), 1};
  // Keeps the element type in the file: float as single, uint16_t as uint16. The last branch
  // compiles for double alone, so a vector of another type is refused at compile time.
  if constexpr (std::is_same_v<T, float>) {
    return Variable(Mat_VarCreate(nullptr, MAT_C_SINGLE, MAT_T_SINGLE, 2, dims, const_cast<float*>(v.data()), 0));
  } else if constexpr (std::is_same_v<T, uint16_t>) {
    return Variable(Mat_VarCreate(nullptr, MAT_C_UINT16, MAT_T_UINT16, 2, dims, const_cast<uint16_t*>(v.data()), 0));
  } else {
    return Variable(Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, const_cast<double*>(v.data()), 0));
  }
}

// The keys of statuses as a column of char rows (a cell array).
Variable Claves(const std::vector<entities::ValueStatus>& estados) {
  size_t dims[2] = {estados.size(), 1};
  Variable celdas(Mat_VarCreate(nullptr, MAT_C_CELL, MAT_T_CELL, 2, dims, nullptr, 0));
  // A null result is passed on; Campo turns it into an error that names the field.
  if (celdas == nullptr) return celdas;
  for (size_t i = 0; i < estados.size(); ++i) {
    const std::string clave = entities::KeyOf(estados[i]);
    // release() hands the text to the cell array, which frees it together with itself.
    Mat_VarSetCell(celdas.get(), static_cast<int>(i), Texto(clave).release());
  }
  return celdas;
}

Variable Numero(double v) {
  size_t dims[2] = {1, 1};
  // The address of a parameter is enough because matio copies the value.
  return Variable(Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, dims, &v, 0));
}

bool NombreValido(const std::string& n) {
  // The cast matters: std::isalpha is undefined for negative values, which a plain char has for
  // bytes above 127 where char is signed.
  if (n.empty() || n.size() > 63 || !std::isalpha(static_cast<unsigned char>(n[0]))) return false;
  return std::all_of(n.begin(), n.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

// A 1×1 structure built field by field.
class Estructura {
 public:
  Estructura(const std::filesystem::path& archivo, std::string nombre) : archivo_(archivo), nombre_(std::move(nombre)) {
    // Runs before anything is allocated. Names of series and vector records end up here, so they
    // must be MATLAB names as they stand.
    Exigir(NombreValido(nombre_), "not a MATLAB name (a letter, then letters, digits or _, at most 63)");
    size_t dims[2] = {1, 1};
    var_.reset(Mat_VarCreateStruct(nombre_.c_str(), 2, dims, nullptr, 0));
    Exigir(var_ != nullptr, "cannot be created");
  }
  void Campo(const char* nombre, Variable v) {
    // A null v, from a helper that could not allocate, is caught here. Until release() below, v
    // still owns the variable, so a throw frees it; afterwards the structure does. Index 0 is the
    // single element of the 1×1 structure.
    Exigir(v != nullptr && Mat_VarAddStructField(var_.get(), nombre) == 0, std::string("field ") + nombre + " cannot be created");
    Mat_VarSetStructFieldByName(var_.get(), nombre, 0, v.release());
  }
  void Escribir(mat_t* mat) { Exigir(Mat_VarWrite(mat, var_.get(), MAT_COMPRESSION_ZLIB) == 0, "cannot be written"); }

 private:
  void Exigir(bool condicion, const std::string& que) const {
    if (!condicion) throw ErrorDeSalida(archivo_.string() + ": variable " + nombre_ + ": " + que);
  }
  std::filesystem::path archivo_;
  std::string nombre_;
  Variable var_;
};

// Unlike a block-wise export, this holds the complete series in memory, since a matio variable is
// written in one piece.
void Serie(const std::filesystem::path& archivo, mat_t* mat, const SerieExportable& s) {
  Estructura e(archivo, s.nombre);
  e.Campo("values", Columna(LeerSerie(s)));
  e.Campo("unit", Texto(s.unidad));
  e.Campo("sample_rate", Numero(s.fs));
  e.Campo("t0", Numero(s.t0));
  e.Campo("description", Texto(s.descripcion));
  if (!s.estados.empty()) e.Campo("status", Claves(s.estados));
  // Without a known node (0) both fields are left out, so a script has to test for them before
  // reading.
  if (s.nodo > 0) {
    e.Campo("node", Numero(s.nodo));
    e.Campo("angle", Numero(s.angulo));
  }
  e.Escribir(mat);
}

void Vectores(const std::filesystem::path& archivo, mat_t* mat, const std::string& nombre, const VectoresExportables& v) {
  Estructura e(archivo, nombre);
  if (!v.t.empty()) e.Campo("t", Columna(v.t));
  e.Campo("speed", Columna(v.rpm));
  e.Campo("amplitude", Columna(v.amplitud));
  e.Campo("phase", Columna(v.fase));
  if (!v.estados.empty()) e.Campo("status", Claves(v.estados));
  e.Campo("unit", Texto(v.unidad));
  e.Campo("description", Texto(v.descripcion));
  if (v.nodo > 0) {
    e.Campo("node", Numero(v.nodo));
    e.Campo("angle", Numero(v.angulo));
  }
  e.Escribir(mat);
}

// The braces free the recording and header structures as soon as they are written.
void Escribir(const std::filesystem::path& archivo, mat_t* mat, const DatosDeExportacion& d) {
  {
    Estructura e(archivo, "recording");
    e.Campo("name", Texto(d.grabacion));
    e.Campo("description", Texto(d.descripcionJson));
    e.Escribir(mat);
  }
  {
    const EncabezadoExportable& h = d.encabezado;
    Estructura e(archivo, "header");
    e.Campo("file", Texto(h.archivo));
    e.Campo("start", Texto(h.inicio));
    e.Campo("end", Texto(h.fin));
    e.Campo("Fs", Numero(h.fs));
    e.Campo("frames", Numero(static_cast<double>(h.frames)));
    e.Campo("trigger_words", Columna(h.triggers));
    e.Campo("channel_words", Columna(h.canales));
    e.Escribir(mat);
  }
  for (const auto& s : d.formasDeOnda) Serie(archivo, mat, s);
  for (const auto& s : d.tendencias) Serie(archivo, mat, s);
  for (const auto& v : d.vectores) Vectores(archivo, mat, v.nombre, v);
  for (const auto& v : d.bodes) Vectores(archivo, mat, v.nombre, v);
}

}  // namespace

void ExportarMat(const std::filesystem::path& archivo, const DatosDeExportacion& datos) {
  ArchivoTemporal temporal(archivo);
  {
    // The unique_ptr closes the file if writing throws.
    std::unique_ptr<mat_t, int (*)(mat_t*)> mat(
        Mat_CreateVer(temporal.Ruta().c_str(), "brt-analyzer export", MAT_FT_MAT5), Mat_Close);
    if (mat == nullptr) throw ErrorDeSalida(archivo.string() + ": cannot create the file");
    Escribir(archivo, mat.get(), datos);
    // Closed by hand to see the result, which a deleter would drop; release() prevents a second
    // close.
    if (Mat_Close(mat.release()) != 0) throw ErrorDeSalida(archivo.string() + ": cannot finish the file");
  }
  temporal.Publicar();
}

}  // namespace output
