/*
 * Writes one series as a mono WAV file through libsndfile. ExportarWav checks the sample rate,
 * finds the peak if the format is PCM, then reads the series block by block, converts it and
 * writes it to a temporary file that is published after closing. For PCM the series is therefore
 * read twice, so its reader must be able to start again from sample 0. PorBloques serves both
 * passes and Sonido owns the libsndfile handle.
 */
#include "output/exportar_wav.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "output/archivo_temporal.h"
#include "output/error_de_salida.h"

namespace output {
namespace {

constexpr size_t kBloque = 16384;
constexpr double kFondoDeEscala = 8388607;  // 2^23 − 1

// Reads the series block by block, handing each block to `usar`.
template <typename F>
void PorBloques(const std::filesystem::path& archivo, const SerieExportable& s, F usar) {
  // Blocks hold at most kBloque samples, which the conversion buffers of ExportarWav rely on. A
  // series without samples never reaches usar.
  std::vector<float> bloque(std::min(kBloque, std::max<size_t>(s.muestras, 1)));
  for (size_t desde = 0; desde < s.muestras; desde += kBloque) {
    const std::span<float> destino(bloque.data(), std::min(kBloque, s.muestras - desde));
    if (!s.leer || !s.leer(desde, destino)) {
      throw ErrorDeSalida(archivo.string() + ": " + s.nombre + ": samples from " + std::to_string(desde) +
                          " cannot be read");
    }
    usar(destino);
  }
}

class Sonido {
 public:
  Sonido(const std::filesystem::path& ruta, int fs, FormatoWav formato) {
    SF_INFO info{};
    info.samplerate = fs;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | (formato == FormatoWav::Pcm24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    // Failure leaves a null handle, which the caller tests through operator*.
    archivo_ = sf_open(ruta.c_str(), SFM_WRITE, &info);
  }
  ~Sonido() {
    if (archivo_ != nullptr) sf_close(archivo_);
  }
  Sonido(const Sonido&) = delete;
  Sonido& operator=(const Sonido&) = delete;
  SNDFILE* operator*() const { return archivo_; }
  bool Cerrar() {
    const int r = sf_close(archivo_);
    // Cleared so that the destructor does not close the handle again.
    archivo_ = nullptr;
    return r == 0;
  }

 private:
  SNDFILE* archivo_ = nullptr;
};

}  // namespace

void ExportarWav(const std::filesystem::path& archivo, const SerieExportable& s, FormatoWav formato,
                 const std::string& fecha) {
  const double fs = std::round(s.fs);
  // Written as a negation so that NaN fails too. 25600 passes; 44100.5 rounds to 44101, differs by
  // 0.5 and is refused.
  if (!(fs >= 1 && fs <= 1e6) || std::fabs(fs - s.fs) > 1e-6) {
    throw ErrorDeSalida(archivo.string() + ": " + s.nombre + ": a WAV file needs a whole sample rate, not " +
                        std::to_string(s.fs));
  }
  double escala = 1;
  if (formato == FormatoWav::Pcm24) {
    double pico = 0;
    PorBloques(archivo, s, [&](std::span<const float> b) {
      for (float v : b) {
        // Infinities and NaN stay out of the peak; one infinity would otherwise scale the finite
        // samples to 0.
        if (std::isfinite(v)) pico = std::max(pico, std::fabs(static_cast<double>(v)));
      }
    });
    if (pico > 0) escala = pico;
  }

  ArchivoTemporal temporal(archivo);
  Sonido wav(temporal.Ruta(), static_cast<int>(fs), formato);
  if (*wav == nullptr) throw ErrorDeSalida(archivo.string() + ": " + sf_strerror(nullptr));
  char comentario[160];
  std::snprintf(comentario, sizeof comentario, "scale=%.17g %s per full scale; unit=%s", escala, s.unidad.c_str(),
                s.unidad.c_str());
  sf_set_string(*wav, SF_STR_COMMENT, comentario);
  sf_set_string(*wav, SF_STR_TITLE, s.nombre.c_str());
  sf_set_string(*wav, SF_STR_DATE, fecha.c_str());
  sf_set_string(*wav, SF_STR_SOFTWARE, "brt-analyzer");

  std::vector<int> enteros(kBloque);
  std::vector<float> flotantes(kBloque);
  PorBloques(archivo, s, [&](std::span<const float> b) {
    sf_count_t escritas = 0;
    if (formato == FormatoWav::Pcm24) {
      // libsndfile keeps the top 24 bits of a 32-bit integer.
      for (size_t k = 0; k < b.size(); ++k) {
        const double v = std::isfinite(b[k]) ? b[k] / escala : 0.0;
        // With escala 5, a value of 2.5 gives 0.5 · 8388607 = 4194303.5, rounded to 4194304 and
        // moved up 8 bits by the factor 256. The extreme, 8388607 · 256 = 2147483392, still fits a
        // 32-bit int.
        enteros[k] = static_cast<int>(std::lround(std::clamp(v, -1.0, 1.0) * kFondoDeEscala)) * 256;
      }
      escritas = sf_write_int(*wav, enteros.data(), static_cast<sf_count_t>(b.size()));
    } else {
      for (size_t k = 0; k < b.size(); ++k) flotantes[k] = std::isfinite(b[k]) ? b[k] : 0.0f;
      escritas = sf_write_float(*wav, flotantes.data(), static_cast<sf_count_t>(b.size()));
    }
    if (escritas != static_cast<sf_count_t>(b.size())) {
      throw ErrorDeSalida(archivo.string() + ": writing failed: " + sf_strerror(*wav));
    }
  });
  // Closing completes the file, so it has to succeed before publishing; the destructor would hide
  // a failure.
  if (!wav.Cerrar()) throw ErrorDeSalida(archivo.string() + ": closing failed");
  temporal.Publicar();
}

}  // namespace output
