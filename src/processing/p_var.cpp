/*
 * Accumulates a source's samples over one update interval, then folds the interval into a ring of
 * partial results and publishes one number for the whole window. Frames arrive either as a value
 * per frame or as runs of a held value, and both paths update the same running sum, count and
 * extremes. Config must come first, since the kind decides how an interval starts. Calcular then
 * closes each interval, or copies the result of a trigger or tracking filter, and FileWrite
 * appends what was last published.
 */
#include "processing/p_var.h"

#include <algorithm>
#include <limits>

#include "processing/registro.h"

namespace processing {
namespace {

// The largest single-precision magnitude: a peak-to-peak interval starts empty.
constexpr double kVacio = 3.4028234663852886e+38;

// A result as published: f32, with +∞ (a sum over no samples) shown as 0.
float Publicable(double resultado) {
  const auto valor = static_cast<float>(resultado);
  return valor == std::numeric_limits<float>::infinity() ? 0.0f : valor;
}

bool EscribirValor(platform::File& archivo, float valor) {
  // A closed file and a short write both count as failure.
  return archivo.IsOpen() && archivo.Write(&valor, sizeof valor) == sizeof valor;
}

}  // namespace

void PVar::Config(int32_t tipo, int32_t promedios) noexcept {
  // Set before EmpezarIntervalo, which picks the starting extremes by kind.
  Tipo = tipo;
  // Keeps the ring index inside the history arrays and the divisor in CerrarIntervalo above zero.
  Promedios = std::clamp(promedios, 1, kMaxPromedios);
  IdxHistoria = 0;
  EmpezarIntervalo();
}

namespace {

// The frames of a block that count: every frame, or those whose mark is set.
template <typename Tomar>
void PorFrameIncluido(const uint8_t* incluido, int32_t n, Tomar&& tomar) {
  if (incluido == nullptr) {
    for (int32_t f = 0; f < n; ++f) tomar(f);
  } else {
    for (int32_t f = 0; f < n; ++f) {
      if (incluido[f] != 0) tomar(f);
    }
  }
}

}  // namespace

// Procesar's arithmetic in its order, the interval's sums and extremes kept in locals
// over the block.
void PVar::ProcesarBloque(const double* x, const uint8_t* incluido, int32_t n) noexcept {
  switch (Tipo) {
    case kRms:
    case kMedia: {
      double suma = Suma;
      int64_t cuenta = Cuenta;
      if (Tipo == kRms) {
        PorFrameIncluido(incluido, n, [&](int32_t f) { suma += x[f] * x[f]; });
      } else {
        PorFrameIncluido(incluido, n, [&](int32_t f) { suma += x[f]; });
      }
      // Counted in a pass of its own under the same marks, so sum and count cover the same frames.
      PorFrameIncluido(incluido, n, [&](int32_t) { ++cuenta; });
      Suma = suma;
      Cuenta = cuenta;
      break;
    }
    case kPico: {
      double maximo = Maximo;
      PorFrameIncluido(incluido, n, [&](int32_t f) {
        if (std::fabs(x[f]) > maximo) maximo = std::fabs(x[f]);
      });
      Maximo = maximo;
      break;
    }
    case kPicoAPico: {
      double maximo = Maximo, minimo = Minimo;
      PorFrameIncluido(incluido, n, [&](int32_t f) {
        // Two separate tests, not an else: the first sample of an empty interval, say 3, must
        // become both maximum and minimum.
        if (x[f] > maximo) maximo = x[f];
        if (x[f] < minimo) minimo = x[f];
      });
      Maximo = maximo;
      Minimo = minimo;
      break;
    }
    default:
      break;
  }
}

namespace {

// Whether any frame of [desde, hasta) counts.
bool AlgunoIncluido(const uint8_t* incluido, int32_t desde, int32_t hasta) {
  if (incluido == nullptr) return desde < hasta;
  for (int32_t f = desde; f < hasta; ++f) {
    if (incluido[f] != 0) return true;
  }
  return false;
}

// suma += termino once per counted frame of [desde, hasta), one addition after another
// as frame by frame (never termino times a count: that rounds differently).
void SumarTramo(double& suma, int64_t& cuenta, double termino, const uint8_t* incluido, int32_t desde,
                int32_t hasta) {
  if (incluido == nullptr) {
    for (int32_t f = desde; f < hasta; ++f) suma += termino;
    cuenta += hasta - desde;
    return;
  }
  for (int32_t f = desde; f < hasta; ++f) {
    if (incluido[f] == 0) continue;
    suma += termino;
    ++cuenta;
  }
}

}  // namespace

void PVar::ProcesarMuestras(const MuestrasNuevas& muestras, const uint8_t* incluido, int32_t n) noexcept {
  switch (Tipo) {
    case kRms:
    case kMedia: {
      double suma = Suma;
      int64_t cuenta = Cuenta;
      const bool cuadrados = Tipo == kRms;
      muestras.PorTramo(n, [&](double v, int32_t desde, int32_t hasta) {
        // The square is the same for every frame of the run, so SumarTramo can repeat it and round
        // exactly as frame by frame.
        SumarTramo(suma, cuenta, cuadrados ? v * v : v, incluido, desde, hasta);
      });
      Suma = suma;
      Cuenta = cuenta;
      break;
    }
    case kPico: {
      double maximo = Maximo;
      muestras.PorTramo(n, [&](double v, int32_t desde, int32_t hasta) {
        // The comparison comes first, so the marks are scanned only for a value that would raise
        // the maximum. A value held solely over excluded frames must not count.
        if (std::fabs(v) > maximo && AlgunoIncluido(incluido, desde, hasta)) maximo = std::fabs(v);
      });
      Maximo = maximo;
      break;
    }
    case kPicoAPico: {
      double maximo = Maximo, minimo = Minimo;
      muestras.PorTramo(n, [&](double v, int32_t desde, int32_t hasta) {
        if ((v > maximo || v < minimo) && AlgunoIncluido(incluido, desde, hasta)) {
          if (v > maximo) maximo = v;
          if (v < minimo) minimo = v;
        }
      });
      Maximo = maximo;
      Minimo = minimo;
      break;
    }
    default:
      break;
  }
}

void PVar::EmpezarIntervalo() noexcept {
  Suma = 0;
  Cuenta = 0;
  // Peak-to-peak starts inverted so that ordinary samples replace both ends; a magnitude cannot
  // fall below 0, so the peak starts there.
  Maximo = Tipo == kPicoAPico ? -kVacio : 0.0;
  Minimo = Tipo == kPicoAPico ? kVacio : 0.0;
}

double PVar::CerrarIntervalo() noexcept {
  const auto slot = static_cast<size_t>(IdxHistoria);
  switch (Tipo) {
    case kRms:
    case kMedia:
      Historia1[slot] = Suma;
      Historia2[slot] = static_cast<double>(Cuenta);
      break;
    case kPico:
      Historia1[slot] = Maximo;
      break;
    default:  // kPicoAPico
      Historia1[slot] = Maximo;
      Historia2[slot] = Minimo;
      break;
  }
  // Only after the partial result is stored, because this clears it.
  EmpezarIntervalo();
  // With Promedios = 3 the slots written run 0, 1, 2, 0, each new interval replacing the oldest.
  if (++IdxHistoria >= Promedios) IdxHistoria = 0;

  const auto n = static_cast<size_t>(Promedios);
  switch (Tipo) {
    case kRms:
    case kMedia: {
      double suma = 0;
      int64_t cuenta = 0;  // 64-bit: a long window at 24000 frames/s passes 2^31 samples
      for (size_t k = 0; k < n; ++k) {
        // Sums and counts are added apart so that longer intervals weigh more: 10 over 2 samples
        // and 30 over 3 give 40 / 5 = 8, not the 7.5 of averaging 5 and 10.
        suma += Historia1[k];
        cuenta += static_cast<int64_t>(Historia2[k]);
      }
      const double cociente = suma / static_cast<double>(cuenta);
      return Tipo == kRms ? std::sqrt(cociente) : cociente;
    }
    case kPico:
      return *std::max_element(Historia1.begin(), Historia1.begin() + Promedios);
    default: {  // kPicoAPico: unfilled slots count as 0, so the mean rises at first
      double suma = 0;
      for (size_t k = 0; k < n; ++k) suma += Historia1[k] - Historia2[k];
      // The mean of the intervals' own spans, not the span of the window: 4 and 6 give 5.
      return suma / Promedios;
    }
  }
}

void PVar::Calcular() noexcept {
  switch (Tipo) {
    case kRms:
    case kPico:
    case kPicoAPico:
    case kMedia:
      Valor = Publicable(CerrarIntervalo());
      break;
    case kRpm:
      // Without a source the last published value stays.
      if (Trigger != nullptr) Valor = Trigger->Rpm.Load();
      break;
    case kSeguimiento:
      if (Trk != nullptr) {
        Valor = Trk->Amplitud;
        Fase = Trk->Fase;
        Rpm = Trk->Rpm;
      }
      break;
    default:
      break;
  }
}

bool PVar::FileOpen(const std::filesystem::path& Path, int32_t Idx) {
  // Closes earlier recordings first, so a new one can start at any time.
  FileClose();
  if (!CrearArchivo(Archivo, NombreDeArchivo(Path, Idx, ".vr"))) return false;
  if (Tipo == kSeguimiento && !CrearArchivo(ArchivoFase, NombreDeArchivo(Path, Idx, "f.vr"))) {
    // Also closes the amplitude file already created, so a failure leaves neither open.
    FileClose();
    return false;
  }
  return true;
}

bool PVar::FileWrite() {
  bool escrito = EscribirValor(Archivo, Valor);
  // The phase write stands left of && so that it is attempted even when the amplitude write
  // failed.
  if (Tipo == kSeguimiento) escrito = EscribirValor(ArchivoFase, Fase) && escrito;
  return escrito;
}

void PVar::FileClose() noexcept {
  Archivo.Close();
  ArchivoFase.Close();
}

}  // namespace processing
