/*
 * Writes a recording's data into one HDF5 file. ExportarHdf5 takes the lock, opens an Escritor on
 * a temporary file, lets Escribir walk the data in layout order, flushes, and publishes the result
 * once the file is closed. Escritor turns groups, texts, series and statuses into HDF5 calls, with
 * Id closing the identifiers those calls return. Failed checks go through Exigir, which throws
 * with the destination's name and the path inside the file. Attributes are attached by path, so a
 * group or dataset has to be created before its attributes.
 */
#include "output/exportar_hdf5.h"

#include <hdf5.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "output/archivo_temporal.h"
#include "output/error_de_salida.h"

namespace output {
namespace {

// Debian's HDF5 is built without its own thread safety: one export at a time.
std::mutex hdf5;

constexpr size_t kBloque = 16384;  // samples per read and per chunk

// Closes an HDF5 identifier with its own close call.
class Id {
 public:
  // Takes the result of a create call directly. HDF5 reports failure with a negative identifier,
  // which is kept but not closed, so the caller can wrap first and test with Valido() afterwards.
  Id(hid_t id, herr_t (*cerrar)(hid_t)) : id_(id), cerrar_(cerrar) {}
  ~Id() {
    if (id_ >= 0) cerrar_(id_);
  }
  // A copy would close the same identifier a second time.
  Id(const Id&) = delete;
  Id& operator=(const Id&) = delete;
  operator hid_t() const { return id_; }
  bool Valido() const { return id_ >= 0; }

 private:
  hid_t id_;
  herr_t (*cerrar_)(hid_t);
};

// An open HDF5 file together with the link property list and the string type that its methods
// share. Those methods throw on failure, and unwinding then closes whatever identifiers were open.
class Escritor {
 public:
  // ruta is the file really created; destino is kept for messages, so that errors name the file
  // the user asked for and not the temporary one.
  explicit Escritor(const std::filesystem::path& destino, const std::filesystem::path& ruta)
      : destino_(destino),
        archivo_(H5Fcreate(ruta.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT), H5Fclose),
        enlaces_(H5Pcreate(H5P_LINK_CREATE), H5Pclose),
        texto_(H5Tcopy(H5T_C_S1), H5Tclose) {
    Exigir(archivo_.Valido(), "/", "cannot create the file");
    // With this list a dataset or group can be created even when a parent group in its path does
    // not exist yet.
    H5Pset_create_intermediate_group(enlaces_, 1);
    // Variable length means that a write expects the address of a char pointer and not the
    // characters themselves, hence the &c in Atributo and Texto.
    H5Tset_size(texto_, H5T_VARIABLE);
    H5Tset_cset(texto_, H5T_CSET_UTF8);
  }

  void Exigir(bool condicion, const std::string& donde, const std::string& que) const {
    if (!condicion) throw ErrorDeSalida(destino_.string() + ": " + donde + ": " + que);
  }

  void Grupo(const std::string& ruta) {
    Id g(H5Gcreate2(archivo_, ruta.c_str(), enlaces_, H5P_DEFAULT, H5P_DEFAULT), H5Gclose);
    Exigir(g.Valido(), ruta, "cannot create the group");
  }

  void Atributo(const std::string& ruta, const std::string& nombre, const std::string& valor) {
    Id espacio(H5Screate(H5S_SCALAR), H5Sclose);
    Id a(H5Acreate_by_name(archivo_, ruta.c_str(), nombre.c_str(), texto_, espacio, H5P_DEFAULT, H5P_DEFAULT,
                           H5P_DEFAULT),
         H5Aclose);
    const char* c = valor.c_str();
    Exigir(a.Valido() && H5Awrite(a, texto_, &c) >= 0, ruta, "cannot write the attribute " + nombre);
  }

  template <typename T>
  void Atributo(const std::string& ruta, const std::string& nombre, std::span<const T> valores, hid_t tipo) {
    const hsize_t n = valores.size();
    // The count picks the shape: no values give a null dataspace and skip the write, one gives a
    // scalar, more give a one-dimensional array. An empty list therefore still leaves its
    // attribute in the file.
    Id espacio(n == 0 ? H5Screate(H5S_NULL) : n == 1 ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &n, nullptr), H5Sclose);
    Id a(H5Acreate_by_name(archivo_, ruta.c_str(), nombre.c_str(), tipo, espacio, H5P_DEFAULT, H5P_DEFAULT,
                           H5P_DEFAULT),
         H5Aclose);
    Exigir(a.Valido() && (n == 0 || H5Awrite(a, tipo, valores.data()) >= 0), ruta, "cannot write the attribute " + nombre);
  }
  void Atributo(const std::string& ruta, const std::string& nombre, double valor) {
    // A span of length 1, so the value is stored as a scalar.
    Atributo(ruta, nombre, std::span<const double>(&valor, 1), H5T_NATIVE_DOUBLE);
  }

  void Texto(const std::string& ruta, const std::string& valor) {
    Id espacio(H5Screate(H5S_SCALAR), H5Sclose);
    Id d(H5Dcreate2(archivo_, ruta.c_str(), texto_, espacio, enlaces_, H5P_DEFAULT, H5P_DEFAULT), H5Dclose);
    const char* c = valor.c_str();
    Exigir(d.Valido() && H5Dwrite(d, texto_, H5S_ALL, H5S_ALL, H5P_DEFAULT, &c) >= 0, ruta, "cannot write the text");
  }

  template <typename T>
  void Datos(const std::string& ruta, std::span<const T> valores, hid_t tipoEnMemoria, hid_t tipoEnArchivo,
             const std::string& unidad) {
    // An empty list still creates a dataset, of length 0, and gets its unit; only the write is
    // skipped. HDF5 converts from the memory type to the file type while writing.
    const hsize_t n = valores.size();
    Id espacio(H5Screate_simple(1, &n, nullptr), H5Sclose);
    Id d(H5Dcreate2(archivo_, ruta.c_str(), tipoEnArchivo, espacio, enlaces_, H5P_DEFAULT, H5P_DEFAULT), H5Dclose);
    Exigir(d.Valido() && (n == 0 || H5Dwrite(d, tipoEnMemoria, H5S_ALL, H5S_ALL, H5P_DEFAULT, valores.data()) >= 0),
           ruta, "cannot write the dataset");
    Atributo(ruta, "unit", unidad);
  }

  // A float32 series, read and written block by block into a chunked dataset.
  void Serie(const std::string& ruta, const SerieExportable& s) {
    // A chunk must hold at least one element and may not exceed a fixed-size dataset: 40000
    // samples get chunks of 16384, 100 samples one of 100, and an empty series a chunk size of 1.
    const hsize_t n = s.muestras, trozo = std::clamp<hsize_t>(n, 1, kBloque);
    Id espacio(H5Screate_simple(1, &n, nullptr), H5Sclose);
    Id propiedades(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    H5Pset_chunk(propiedades, 1, &trozo);
    Id d(H5Dcreate2(archivo_, ruta.c_str(), H5T_IEEE_F32LE, espacio, enlaces_, propiedades, H5P_DEFAULT), H5Dclose);
    Exigir(d.Valido(), ruta, "cannot create the dataset");
    // Sized to the first block, which is also the step of the loop: 40000 samples are handled as
    // 16384, 16384 and 7232. With no samples the buffer is empty, but then the loop does not run,
    // so the step is never 0.
    std::vector<float> bloque(std::min<size_t>(s.muestras, kBloque));
    for (size_t desde = 0; desde < s.muestras; desde += bloque.size()) {
      const hsize_t cuantas = std::min<size_t>(kBloque, s.muestras - desde), inicio = desde;
      const std::span<float> destino(bloque.data(), cuantas);
      // A series without a reader counts as a failed read. The range in the message is inclusive,
      // hence the − 1.
      Exigir(s.leer && s.leer(desde, destino), ruta,
             "samples " + std::to_string(desde) + " to " + std::to_string(desde + cuantas - 1) + " cannot be read");
      // The memory side describes just this block, while the file side selects the same number of
      // samples starting at desde. The two counts must agree or the write fails.
      Id memoria(H5Screate_simple(1, &cuantas, nullptr), H5Sclose);
      Id archivo(H5Dget_space(d), H5Sclose);
      H5Sselect_hyperslab(archivo, H5S_SELECT_SET, &inicio, nullptr, &cuantas, nullptr);
      Exigir(H5Dwrite(d, H5T_NATIVE_FLOAT, memoria, archivo, H5P_DEFAULT, bloque.data()) >= 0, ruta,
             "cannot write samples from " + std::to_string(desde));
    }
    Atributo(ruta, "unit", s.unidad);
    Atributo(ruta, "sample_rate", s.fs);
    Atributo(ruta, "t0", s.t0);
    Atributo(ruta, "description", s.descripcion);
    // Node numbers start at 1; 0 means that no measuring point is known, and then the angle would
    // mean nothing either.
    if (s.nodo > 0) {
      Atributo(ruta, "node", s.nodo);
      Atributo(ruta, "angle", s.angulo);
    }
  }

  // Statuses of a trend or of vector records: uint8 codes of an HDF5 enumeration whose names are the status
  // keys, so that a reader finds the key of each code in the file itself.
  void Estados(const std::string& ruta, const std::vector<entities::ValueStatus>& estados) {
    Id tipo(H5Tenum_create(H5T_NATIVE_UINT8), H5Tclose);
    Exigir(tipo.Valido(), ruta, "cannot create the status type");
    // The names go into the type before the dataset is created, because the dataset stores the
    // type as it stands at that moment.
    for (const auto& s : entities::kValueStatuses) {
      const auto codigo = static_cast<uint8_t>(s.status);
      Exigir(H5Tenum_insert(tipo, s.key, &codigo) >= 0, ruta, std::string("cannot name the status ") + s.key);
    }
    std::vector<uint8_t> codigos(estados.size());
    std::transform(estados.begin(), estados.end(), codigos.begin(), [](auto e) { return static_cast<uint8_t>(e); });
    const hsize_t n = codigos.size();
    Id espacio(H5Screate_simple(1, &n, nullptr), H5Sclose);
    Id d(H5Dcreate2(archivo_, ruta.c_str(), tipo, espacio, enlaces_, H5P_DEFAULT, H5P_DEFAULT), H5Dclose);
    Exigir(d.Valido() && (n == 0 || H5Dwrite(d, tipo, H5S_ALL, H5S_ALL, H5P_DEFAULT, codigos.data()) >= 0), ruta,
           "cannot write the statuses");
  }

  void Vectores(const std::string& ruta, const VectoresExportables& v) {
    Grupo(ruta);
    Atributo(ruta, "description", v.descripcion);
    if (!v.t.empty()) Datos<double>(ruta + "/t", v.t, H5T_NATIVE_DOUBLE, H5T_IEEE_F64LE, "s");
    Datos<float>(ruta + "/speed", v.rpm, H5T_NATIVE_FLOAT, H5T_IEEE_F32LE, "rpm");
    Datos<float>(ruta + "/amplitude", v.amplitud, H5T_NATIVE_FLOAT, H5T_IEEE_F32LE, v.unidad);
    Datos<float>(ruta + "/phase", v.fase, H5T_NATIVE_FLOAT, H5T_IEEE_F32LE, "°");
    Estados(ruta + "/status", v.estados);
    if (v.nodo > 0) {
      Atributo(ruta, "node", v.nodo);
      Atributo(ruta, "angle", v.angulo);
    }
  }

  // Writes out what HDF5 still buffers while a failure can be thrown. The closing itself is left
  // to the destructor of Id, which ignores the result.
  void Cerrar() { Exigir(H5Fflush(archivo_, H5F_SCOPE_GLOBAL) >= 0, "/", "cannot write the file"); }

 private:
  std::filesystem::path destino_;
  Id archivo_, enlaces_, texto_;
};

// Fixes the layout. The five groups are created even when nothing goes into them, so a reader
// finds the same skeleton in each export.
void Escribir(Escritor& e, const DatosDeExportacion& d) {
  e.Atributo("/", "recording", d.grabacion);
  e.Atributo("/", "software", "brt-analyzer");
  e.Atributo("/", "layout_version", 1.0);
  e.Texto("/description", d.descripcionJson);
  const EncabezadoExportable& h = d.encabezado;
  e.Grupo("/header");
  e.Atributo("/header", "file", h.archivo);
  e.Atributo("/header", "start", h.inicio);
  e.Atributo("/header", "end", h.fin);
  e.Atributo("/header", "Fs", h.fs);
  e.Atributo("/header", "frames", static_cast<double>(h.frames));
  e.Atributo<uint16_t>("/header", "trigger_words", h.triggers, H5T_NATIVE_UINT16);
  e.Atributo<uint16_t>("/header", "channel_words", h.canales, H5T_NATIVE_UINT16);
  e.Grupo("/waveforms");
  for (const auto& s : d.formasDeOnda) e.Serie("/waveforms/" + s.nombre, s);
  e.Grupo("/trends");
  for (const auto& s : d.tendencias) {
    e.Serie("/trends/" + s.nombre, s);
    // trend_N's statuses as status_N.
    if (!s.estados.empty()) e.Estados("/trends/status_" + s.nombre.substr(s.nombre.find('_') + 1), s.estados);
  }
  e.Grupo("/vectors");
  for (const auto& v : d.vectores) e.Vectores("/vectors/" + v.nombre, v);
  e.Grupo("/bode");
  for (const auto& v : d.bodes) e.Vectores("/bode/" + v.nombre, v);
}

}  // namespace

void ExportarHdf5(const std::filesystem::path& archivo, const DatosDeExportacion& datos) {
  ArchivoTemporal temporal(archivo);
  {
    // Declared before the Escritor, so it is released after the Escritor's destructor has closed
    // the file; those close calls are HDF5 calls too. The block ends before Publicar, which needs
    // the finished file.
    std::lock_guard lock(hdf5);
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are reported by results, not printed
    Escritor e(archivo, temporal.Ruta());
    Escribir(e, datos);
    e.Cerrar();
  }
  temporal.Publicar();
}

}  // namespace output
