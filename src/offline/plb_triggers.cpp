// Trigger-edge analysis of the edge-word files: edge times in a display window, the
// mean speed in a window, and the instants at which a run-up or coast-down passed a
// list of speeds.
//
// Display windows: the front end shows edges beside a waveform of display rate Fs, so
// a window starts and lasts whole display samples of R' = Fs of the description / Fs
// acquisition samples each.
#include <algorithm>
#include <array>
#include <cmath>

#include "offline/archivos_derivados.h"
#include "offline/plb_estado.h"
#include "offline/plb_service.h"

namespace Corvel::Brantel::Analyzer::Service {

using namespace offline;
using Serie = PLBService::Serie;

namespace {

constexpr float kTicksPorMinuto = 1'440'000.0f;  // 24000 ticks/s × 60 s/min
constexpr float kRpmMinima = 30.0f;
constexpr int64_t kBusquedaDeRuta = 131072;  // display samples a route display searches

bool TriggerValido(int32_t Trg) {
  const auto& lista = m_Esy->Triggers();
  return Trg >= 0 && static_cast<size_t>(Trg) < lista.size() && lista[static_cast<size_t>(Trg)];
}

struct Ventana {
  platform::File Archivo;  // positioned at the window start
  int64_t W = 0;           // length [acquisition samples]
  int64_t Rp = 1;          // acquisition samples per display sample
};

// Offset of the first edge within `limite` words of the current position, or -1.
int64_t PrimerFlanco(platform::File& archivo, int64_t limite) {
  std::array<uint16_t, kBloque> bloque;
  for (int64_t z = 0; z < limite;) {
    const int64_t n = std::min(kBloque, limite - z);
    if (!LeerExacto(archivo, bloque.data(), n, 2)) return -1;
    for (int64_t i = 0; i < n; ++i, ++z) {
      if (bloque[static_cast<size_t>(i)] != 0) return z;
    }
  }
  return -1;
}

// The edge window of trigger Trg at display rate Fs: from the display sample of Fecha,
// or (SeekFirst) from one display sample before the first edge within `busqueda`
// display samples; Tiempo [s] long, rounded up to display samples, plus one.
std::optional<Ventana> AbrirVentana(const Referencia& ref, int32_t Trg, float Fs, float Tiempo, DateTime Fecha,
                                    bool SeekFirst, int64_t busqueda) {
  if (!TriggerValido(Trg) || !(Fs > 0.0f)) return std::nullopt;
  Ventana v;
  v.Rp = Truncar(static_cast<double>(ref.Fs) / Fs);
  if (v.Rp < 1) return std::nullopt;  // a display rate above the acquisition rate
  const int64_t S = v.Rp * Truncar(static_cast<double>(Fs) * static_cast<double>(Fecha.Ticks() - ref.Origen) / 1e7);
  if (!AbrirDerivado(v.Archivo, ArchivoDerivado(Trg, ".tr")) || !IrAEntrada(v.Archivo, S, 2)) return std::nullopt;
  int64_t inicio = S;
  if (SeekFirst) {
    const int64_t palabras = EntradasEnArchivo(v.Archivo, 2);
    const int64_t limite = std::min(v.Rp * busqueda, std::max<int64_t>(0, palabras - S));
    int64_t z = 0;
    if (limite > 0) {
      z = PrimerFlanco(v.Archivo, limite);
      if (z < 0) return std::nullopt;
    }
    inicio = ((S + z) / v.Rp - 1) * v.Rp;
  }
  v.W = (Truncar(std::ceil(static_cast<double>(Fs) * static_cast<double>(Tiempo))) + 1) * v.Rp;
  if (v.W <= 0 || !IrAEntrada(v.Archivo, inicio, 2)) return std::nullopt;
  return v;
}

// Calls alFlanco(j, e) for every edge of the window (offset j, word e) while it returns
// true. False when the window runs past the end of the file or a read fails, or
// alFlanco stopped the walk.
template <typename AlFlanco>
bool Recorrer(Ventana& v, AlFlanco alFlanco) {
  std::array<uint16_t, kBloque> bloque;
  for (int64_t j = 0; j < v.W;) {
    const int64_t n = std::min(kBloque, v.W - j);
    if (!LeerExacto(v.Archivo, bloque.data(), n, 2)) return false;
    for (int64_t i = 0; i < n; ++i, ++j) {
      const uint16_t e = bloque[static_cast<size_t>(i)];
      if (e != 0 && !alFlanco(j, e)) return false;
    }
  }
  return true;
}

int64_t DosSegundos(const Referencia& ref) { return Truncar(static_cast<double>(ref.Fs) * 60 / 30); }

// Edge times [s] from the window start; with `ruta`, nothing when the window holds
// fewer than ten display samples per edge.
std::optional<Serie> TiemposDeFlancos(Ventana& v, const Referencia& ref, bool ruta) {
  Serie tiempos;
  const int64_t muestrasDeDisplay = v.W / v.Rp;
  const bool completo = Recorrer(v, [&](int64_t j, uint16_t e) {
    tiempos.push_back(static_cast<float>(j) / ref.Fs - static_cast<float>(e - 1) / 24000.0f);
    return !ruta || 10 * static_cast<int64_t>(tiempos.size()) <= muestrasDeDisplay;
  });
  if (!completo) return std::nullopt;
  return tiempos;
}

}  // namespace

std::optional<Serie> PLBService::GetTrigger(int32_t Trg, float Fs, float Tiempo, DateTime Fecha, bool SeekFirst) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref) return std::nullopt;
  if (!(Fs > 0.0f)) Fs = ref->Fs;
  auto v = AbrirVentana(*ref, Trg, Fs, Tiempo, Fecha, SeekFirst, DosSegundos(*ref));
  if (!v) return std::nullopt;
  return TiemposDeFlancos(*v, *ref, false);
}

std::optional<Serie> PLBService::GetTriggerRout(int32_t Trg, float Fs, float Tiempo, DateTime Fecha, bool SeekFirst) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref) return std::nullopt;
  auto v = AbrirVentana(*ref, Trg, Fs, Tiempo, Fecha, SeekFirst, kBusquedaDeRuta);
  if (!v) return std::nullopt;
  return TiemposDeFlancos(*v, *ref, true);
}

float PLBService::GetTriggerRpm(int32_t Trg, float Fs, float Tiempo, DateTime Fecha, bool SeekFirst) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref) return 0;
  auto v = AbrirVentana(*ref, Trg, Fs, Tiempo, Fecha, SeekFirst, DosSegundos(*ref));
  if (!v) return 0;
  int64_t cuenta = 0, jPrimero = 0, jUltimo = 0;
  uint16_t ePrimero = 0, eUltimo = 0;
  const bool completo = Recorrer(*v, [&](int64_t j, uint16_t e) {
    if (cuenta++ == 0) {
      jPrimero = j;
      ePrimero = e;
    }
    jUltimo = j;
    eUltimo = e;
    return true;
  });
  if (!completo || cuenta < 2) return 0;
  const int64_t ticks = (jUltimo - jPrimero) * ref->T - eUltimo + ePrimero;
  if (ticks <= 0) return 0;  // edge words beyond the sample period
  const float rpm = static_cast<float>(cuenta - 1) * kTicksPorMinuto / static_cast<float>(ticks);
  return rpm >= kRpmMinima ? rpm : 0;  // also 0 for NaN
}

namespace {

// The speeds to look for: t_i = inicial + i × paso, in single precision; monotonic in i,
// so those between two speeds form one run of indices.
class Objetivos {
 public:
  Objetivos(float inicial, float final, int32_t cantidad)
      : inicial_(inicial), paso_((final - inicial) / static_cast<float>(cantidad - 1)), cantidad_(cantidad),
        hallado_(static_cast<size_t>(cantidad), -1) {}

  float Valor(int64_t i) const { return inicial_ + static_cast<float>(i) * paso_; }

  // Marks at offset j every target not yet found from a to b, bounds included.
  void Marcar(float a, float b, int64_t j) {
    const float lo = std::min(a, b), hi = std::max(a, b);
    const bool crece = paso_ >= 0;
    // First index inside [lo, hi] and first one past it, in index order.
    const int64_t desde = Primero([&](float t) { return crece ? t >= lo : t <= hi; });
    const int64_t hasta = Primero([&](float t) { return crece ? t > hi : t < lo; });
    for (int64_t i = desde; i < hasta; ++i) {
      const float t = Valor(i);
      auto& h = hallado_[static_cast<size_t>(i)];
      if (h < 0 && t >= 0 && t >= lo && t <= hi) h = j;
    }
  }

  int64_t Hallado(int64_t i) const { return hallado_[static_cast<size_t>(i)]; }
  int64_t Cantidad() const { return cantidad_; }

 private:
  // The first index for which `condicion` holds (it holds from there on), or cantidad_.
  template <typename Condicion>
  int64_t Primero(Condicion condicion) const {
    int64_t lo = 0, hi = cantidad_;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo) / 2;
      if (condicion(Valor(mid))) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }

  float inicial_, paso_;
  int64_t cantidad_;
  std::vector<int64_t> hallado_;  // offset of the separating edge, -1 while not found
};

}  // namespace

std::optional<std::vector<DateTime>> PLBService::GetTiemposDeRpm(int32_t Trg, float RpmInicial, float RpmFinal,
                                                                int32_t Cantidad, DateTime Desde, DateTime Hasta) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref || !TriggerValido(Trg) || Cantidad < 0) return std::nullopt;
  const int64_t a0 = ref->Muestra(Desde);
  const int64_t n = ref->Muestra(Hasta) - a0;
  platform::File archivo;
  if (!AbrirDerivado(archivo, ArchivoDerivado(Trg, ".tr")) || !IrAEntrada(archivo, a0, 2)) return std::nullopt;
  std::vector<DateTime> instantes;
  // One target has no step and matches nothing.
  if (Cantidad <= 1) return instantes;
  Objetivos objetivos(RpmInicial, RpmFinal, Cantidad);
  std::array<uint16_t, kBloque> bloque;
  bool hayPrevio = false, hayVelocidad = false;
  int64_t jPrevio = 0;
  uint16_t ePrevio = 0;
  float vPrevia = 0;
  for (int64_t j = 0; j < n;) {
    const int64_t m = std::min(kBloque, n - j);
    if (!LeerExacto(archivo, bloque.data(), m, 2)) return std::nullopt;
    for (int64_t i = 0; i < m; ++i, ++j) {
      const uint16_t e = bloque[static_cast<size_t>(i)];
      if (e == 0) continue;
      if (hayPrevio) {
        const float v = kTicksPorMinuto / static_cast<float>((j - jPrevio) * ref->T - e + ePrevio);
        if (hayVelocidad && vPrevia >= 0 && v >= 0) objetivos.Marcar(vPrevia, v, jPrevio);
        vPrevia = v;
        hayVelocidad = true;
      }
      hayPrevio = true;
      jPrevio = j;
      ePrevio = e;
    }
  }
  for (int64_t i = 0; i < objetivos.Cantidad(); ++i) {
    const int64_t j = objetivos.Hallado(i);
    if (j >= 0) instantes.push_back(ref->MasMuestras(Desde, j));
  }
  return instantes;
}

}  // namespace Corvel::Brantel::Analyzer::Service
