#include "processing/p_trigger.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "processing/ticks.h"

namespace processing {
namespace {

// Frames per pass of ProcesarBloque's stages: its scratch arrays live on the stack.
constexpr int32_t kTramo = 512;
// The gap marks that enter the gap delay with frames of real data.
const uint16_t kSinHuecos[kTramo] = {};

// The first f from `desde` on with palabras[f] ≠ 0, else n. Most frames have no edge:
// 16 words at a time.
int32_t SiguienteFlanco(const uint16_t* palabras, int32_t desde, int32_t n) noexcept {
  int32_t f = desde;
  for (; f + 16 <= n; f += 16) {
    uint16_t alguno = 0;
    for (int32_t j = 0; j < 16; ++j) alguno = static_cast<uint16_t>(alguno | palabras[f + j]);
    if (alguno != 0) break;
  }
  while (f < n && palabras[f] == 0) ++f;
  return f;
}

}  // namespace

void PTrigger::ProcesarBloque(const uint8_t* frames, size_t paso, int32_t campo, int32_t n, uint16_t* retardado,
                              uint16_t* hueco, float* senal) noexcept {
  for (int32_t hecho = 0; hecho < n; hecho += kTramo) {
    const int32_t cuantos = std::min(kTramo, n - hecho);
    const auto f = static_cast<size_t>(hecho);
    ProcesarTramo(frames + f * paso + campo, paso, cuantos, retardado + f, hueco + f, senal + f);
  }
}

void PTrigger::ProcesarTramo(const uint8_t* campo, size_t paso, int32_t n, uint16_t* retardado, uint16_t* hueco,
                             float* senal) noexcept {
  uint16_t palabras[kTramo];
  if (Analogico) {
    double x[kTramo], y[kTramo];
    DetectarTramo(campo, paso, n, x, palabras);
    RetardoSenal.ProcesarBloque(x, y, n);
    for (int32_t f = 0; f < n; ++f) senal[f] = static_cast<float>(y[f]);
    SenalRetardada = senal[n - 1];
  } else {
    for (int32_t f = 0; f < n; ++f, campo += paso) {
      uint16_t palabra;
      std::memcpy(&palabra, campo, sizeof palabra);
      palabras[f] = palabra > TicksPorMuestra ? 0 : palabra;
    }
    std::fill(senal, senal + n, SenalRetardada);
  }
  if (Reparador.Activo()) {
    // The repair changes words that still wait in the line, but only at an edge word:
    // the words between edges go through in whole copies.
    for (int32_t f = 0; f < n;) {
      const int32_t flanco = SiguienteFlanco(palabras, f, n);
      RetardoTrg.ProcesarBloque(palabras + f, retardado + f, flanco - f);
      Reparador.ProcesarSinFlancos(flanco - f);
      if (flanco == n) break;
      retardado[flanco] = RetardoTrg.Procesar(palabras[flanco]);
      Reparador.Procesar(palabras[flanco], false, RetardoTrg);
      f = flanco + 1;
    }
  } else {
    RetardoTrg.ProcesarBloque(palabras, retardado, n);
  }
  // huecoEntrante_ is 0 here: a gap frame consumes its own mark.
  RetardoHueco.ProcesarBloque(kSinHuecos, hueco, n);
  TrgRetardado = retardado[n - 1];
  HuecoRetardado = hueco[n - 1];
  ContarTramo(retardado, hueco, n);
  AnotarEntradas(BufferTrg, CantTrg, Desbordado, retardado, n);
  AnotarEntradas(BufferSenal, CantSenal, Desbordado, senal, n);
}

void PTrigger::DetectarTramo(const uint8_t* campo, size_t paso, int32_t n, double* x, uint16_t* palabras) noexcept {
  Detector d = CopiaDelDetector();
  for (int32_t f = 0; f < n; ++f, campo += paso) {
    float X;
    std::memcpy(&X, campo, sizeof X);
    x[f] = X;
    d.MuestraAnterior = d.Muestra;
    d.Muestra = X;
    SeguirNivel(d, X);
    const uint16_t palabra = DetectarCruce(d, X);
    palabras[f] = palabra > d.TicksPorMuestra ? 0 : palabra;
  }
  DevolverDetector(d);
}

PTrigger::Detector PTrigger::CopiaDelDetector() const noexcept {
  return {Nivel,        NivelAnterior,  Muestra,        MuestraAnterior, Maximo,         Minimo,
          ContVentana,  MuestrasVentana, TicksPorMuestra, NivelValido,    Armado,         Ascendente,
          NivelVentana, NivelArmado,    TensionMinima,  NivelDeDisparo,  NivelDeHisteresis};
}

void PTrigger::DevolverDetector(const Detector& d) noexcept {
  // Only what the follower and the detector change.
  Nivel = d.Nivel;
  NivelAnterior = d.NivelAnterior;
  Muestra = d.Muestra;
  MuestraAnterior = d.MuestraAnterior;
  Maximo = d.Maximo;
  Minimo = d.Minimo;
  ContVentana = d.ContVentana;
  NivelValido = d.NivelValido;
  Armado = d.Armado;
  NivelVentana = d.NivelVentana;
  NivelArmado = d.NivelArmado;
}

void PTrigger::ContarTramo(const uint16_t* retardado, const uint16_t* hueco, int32_t n) noexcept {
  // Gap marks come out of the delay only within its length after a gap: frame by frame.
  if (std::any_of(hueco, hueco + n, [](uint16_t h) { return h != 0; })) {
    for (int32_t f = 0; f < n; ++f) {
      VentanaTrasHueco(hueco[f], retardado[f]);
      ContarFlanco(retardado[f]);
    }
    return;
  }
  for (int32_t f = 0; f < n;) {
    const int32_t flanco = SiguienteFlanco(retardado, f, n);
    AvanzarSinFlancos(flanco - f);
    if (flanco == n) return;
    VentanaTrasHueco(0, retardado[flanco]);
    ContarFlanco(retardado[flanco]);
    f = flanco + 1;
  }
}

void PTrigger::AvanzarSinFlancos(int32_t n) noexcept {
  if (Flancos == 0 || n <= 0) return;
  // Per frame the ticks grow by one sample's and the counter falls silent at the first
  // frame past the limit; while it counts, the ticks since the last edge are within it.
  const auto porMuestra = static_cast<uint32_t>(TicksPorMuestra);
  const uint32_t transcurridos = Ticks - TicksUltimoFlanco;
  const uint32_t margen = transcurridos < kSilencioMaximo ? kSilencioMaximo - transcurridos : 0;
  const uint32_t hastaElSilencio = margen / porMuestra + 1;  // [frames]
  if (static_cast<uint32_t>(n) < hastaElSilencio) {
    Ticks += static_cast<uint32_t>(n) * porMuestra;
    return;
  }
  Ticks += hastaElSilencio * porMuestra;
  Flancos = 0;
  Rpm = 0.0f;
}

void PTrigger::Init(float FsAdquisicion) {
  Rpm = 0.0f;
  TicksPorMuestra = processing::TicksPorMuestra(FsAdquisicion);
  Fs = FsAdquisicion;
  Flancos = Ticks = TicksUltimoFlanco = 0;
  Armado = false;
  NivelValido = false;
  // The waveforms' latency, 15 × (256·Fs/24000 − 1) samples: 3825 at 24000 samples/s.
  const int32_t retardo = (256 / TicksPorMuestra) * 15 - 15;
  RetardoTrg.Config(retardo);
  RetardoSenal.Config(retardo);
  RetardoHueco.Config(TratarHuecos ? retardo : 0);
  Reparador.Config(ToleranciaDeReparacion, TicksPorMuestra);
  ReabrirVentana = false;
  MuestrasVentana = TruncarEntero(FsAdquisicion);
  Maximo = -100000000.0f;  // the first window starts empty
  Minimo = 100000000.0f;
  ContVentana = 0;
}

bool PTrigger::FileOpen(const std::filesystem::path& Path, int32_t Idx) {
  FileClose();
  const size_t entradas = EntradasPorSegundo(Fs);
  if (entradas == 0) return false;
  try {
    BufferTrg.assign(entradas, 0);
    if (Analogico) BufferSenal.assign(entradas, 0.0f);
  } catch (const std::bad_alloc&) {
    FileClose();
    return false;
  }
  const bool creados = CrearArchivo(ArchivoTrg, NombreDeArchivo(Path, Idx, ".tr")) &&
                       (!Analogico || CrearArchivo(ArchivoSenal, NombreDeArchivo(Path, Idx, ".trv")));
  if (!creados) {
    FileClose();
    return false;
  }
  CantTrg = 0;
  CantSenal = 0;
  Desbordado = false;
  return true;
}

bool PTrigger::FileWrite() {
  const int32_t cantTrg = CantTrg;
  CantTrg = 0;
  bool escrito = EscribirEntradas(ArchivoTrg, BufferTrg, cantTrg);
  if (Analogico) {
    const int32_t cantSenal = CantSenal;
    CantSenal = 0;
    escrito = EscribirEntradas(ArchivoSenal, BufferSenal, cantSenal) && escrito;
  }
  if (Desbordado) {
    Desbordado = false;
    escrito = false;
  }
  return escrito;
}

void PTrigger::FileClose() noexcept {
  ArchivoTrg.Close();
  ArchivoSenal.Close();
  LiberarBuffer(BufferTrg);
  LiberarBuffer(BufferSenal);
  CantTrg = 0;
  CantSenal = 0;
  Desbordado = false;
}

}  // namespace processing
