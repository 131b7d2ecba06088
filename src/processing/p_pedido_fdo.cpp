/*
 * Runs a single-shot capture as a state machine over sample rings. Iniciar checks the request and
 * sets Cargando; each frame then goes through ProcesarConSeccion, which carries a mark of the
 * ticks since the last edge, stores a sample when the first waveform has a new one, and lets
 * Avanzar move the state on. Storing stops at Listo, so the getters can copy the finished block.
 * FdoConfig comes before Iniciar, because it also stops the request.
 */
#include "processing/p_pedido_fdo.h"

#include "processing/ticks.h"

namespace processing {
namespace {

// Revolution captures use a fixed span, so a capture never exceeds 59999 samples.
constexpr int32_t kLargoCiclos = 60000;
// The largest capture the 16-bit ring indexes can delimit: `Len` + 3 ≤ 65535.
constexpr int32_t kLenMax = 65532;

}  // namespace

void PPedidoFdo::Config(float fs) {
  std::lock_guard lock(Seccion);
  TicksPorMuestraEntrada = processing::TicksPorMuestra(fs);
  PonerEstado(Inactivo);
  // The references point into the arrays of the test being replaced.
  Fdo1 = Fdo2 = FdoTrg = nullptr;
  Trg = nullptr;
}

void PPedidoFdo::FdoConfig(const PFdo* fdo1, const PFdo* fdo2, const PTrigger* trg) {
  std::lock_guard lock(Seccion);
  Fdo1 = fdo1;
  Fdo2 = fdo2;
  Trg = trg;
  if (fdo1 != nullptr) {
    TicksPorMuestra = processing::TicksPorMuestra(fdo1->Fs);
  } else if (trg != nullptr) {
    TicksPorMuestra = processing::TicksPorMuestra(trg->Fs);
  }
  IdxEscritura = 0;
  PonerEstado(Inactivo);
}

bool PPedidoFdo::Iniciar(int32_t tipo, int32_t len, int32_t preTrgLen, int32_t ciclos,
                         const PFdo* fdoTrg, float nivelTrg, float nivelArm, int32_t flanco) {
  std::lock_guard lock(Seccion);
  const bool conocido = tipo >= kInmediato && tipo <= kCiclos;
  // The bound on preTrgLen keeps the end ahead of the trigger: Avanzar places IdxFin len + 2 -
  // preTrgLen samples past the triggering one, so at least 1.
  const bool cabe = tipo == kCiclos || (len >= 0 && len <= kLenMax && preTrgLen >= 0 &&
                                        preTrgLen <= len + 1);
  if (!conocido || !cabe || (tipo == kNivel && fdoTrg == nullptr)) {
    PonerEstado(Inactivo);
    return false;
  }
  Ciclos = ciclos;
  if (tipo == kCiclos) {
    Largo = kLargoCiclos;
    PreTrgLen = 0;
  } else {
    Largo = len + 4;
    PreTrgLen = preTrgLen;
  }
  PonerEstado(Cargando);
  TipoDeTrigger = tipo;
  FdoTrg = fdoTrg;
  NivelTrg = nivelTrg;
  NivelArm = nivelArm;
  Flanco = flanco;
  return true;
}

void PPedidoFdo::Detener() {
  std::lock_guard lock(Seccion);
  PonerEstado(Inactivo);
}

int32_t PPedidoFdo::Estado() {
  std::lock_guard lock(Seccion);
  return EstadoPedido;
}

void PPedidoFdo::Procesar() noexcept {
  std::lock_guard lock(Seccion);
  ProcesarConSeccion();
}

void PPedidoFdo::ProcesarConSeccion() noexcept {
  if (EstadoPedido == Listo || EstadoPedido == Inactivo) return;
  // Saturating: a waveform that never yields a sample must not overflow the mark.
  if (TicksDesdeFlanco != 0 && TicksDesdeFlanco < kTicksDesdeFlancoMax) {
    TicksDesdeFlanco += TicksPorMuestraEntrada;
  }
  // The edge word already counts up to this frame, so it replaces the mark after the increment;
  // adding the frame's ticks to it would place the edge too early.
  if (Trg != nullptr && Trg->TrgRetardado != 0) TicksDesdeFlanco = Trg->TrgRetardado;
  // The mark keeps running until the next stored sample.
  if (Fdo1 != nullptr && !Fdo1->NuevaMuestra) return;

  ++IdxEscritura;
  if (Fdo1 != nullptr) {
    Muestras1[IdxEscritura] = static_cast<float>(Fdo1->Valor);
  } else if (Trg != nullptr) {
    Muestras1[IdxEscritura] = Trg->SenalRetardada / 1000;  // mV to V
  }
  if (Fdo2 != nullptr) Muestras2[IdxEscritura] = static_cast<float>(Fdo2->Valor);
  MarcasTrg[IdxEscritura] = TicksDesdeFlanco;
  Avanzar();
  TicksDesdeFlanco = 0;
}

void PPedidoFdo::Avanzar() noexcept {
  // In this order, so that several transitions can happen on one sample.
  if (EstadoPedido == Cargando && IdxEscritura >= PreTrgLen + 2) PonerEstado(Desarmado);
  if (EstadoPedido == Desarmado && EvaluarArmed()) PonerEstado(Armado);
  if (EstadoPedido == Armado && EvaluarTrigger()) {
    TicksAlDisparo = TicksDesdeFlanco;
    // With len 100, preTrgLen 10 and the trigger at index 500, IdxInicio is 489, Largo 104 makes
    // IdxFin 592, and LargoCapturado becomes 103: the sample at IdxFin is not part of the copy.
    IdxInicio = static_cast<uint16_t>(IdxEscritura - PreTrgLen - 1);
    IdxFin = static_cast<uint16_t>(IdxInicio + Largo - 1);
    PonerEstado(Disparado);
  }
  if (EstadoPedido != Disparado) return;
  // Equality, not ≥: the indexes wrap, so IdxFin can be numerically below IdxInicio.
  if (IdxEscritura == IdxFin) {
    LargoCapturado = static_cast<uint16_t>(IdxEscritura - IdxInicio);
    PonerEstado(Listo);
  }
  // The triggering edge counts too: with Ciclos at 2 it leaves 1, the next edge leaves 0, and the
  // third sets the end, two edge intervals after the first.
  if (TipoDeTrigger == kCiclos && TicksDesdeFlanco != 0) {
    if (Ciclos == 0) {
      IdxFin = static_cast<uint16_t>(IdxEscritura + 2);  // end with the sample after this edge
    } else {
      --Ciclos;
    }
  }
}

bool PPedidoFdo::EvaluarArmed() const noexcept {
  switch (TipoDeTrigger) {
    case kNivel: {
      const double x = FdoTrg->Valor;
      const bool sube = (Flanco & kAscendente) != 0;
      const bool baja = (Flanco & kDescendente) != 0;
      // For both edges the signal must enter the band: with NivelArm 2 and NivelTrg 5 it arms from
      // -2 to 2, then fires from 5 up or -5 down.
      if (sube && baja) return -NivelArm <= x && x <= NivelArm;
      if (sube) return x <= NivelArm;
      if (baja) return x >= -NivelArm;
      return true;
    }
    case kInmediato:
      return true;
    default:  // kExterno, kCiclos: a sample without an edge
      return TicksDesdeFlanco == 0;
  }
}

bool PPedidoFdo::EvaluarTrigger() const noexcept {
  switch (TipoDeTrigger) {
    case kNivel: {
      const double x = FdoTrg->Valor;
      return ((Flanco & kAscendente) != 0 && x >= NivelTrg) ||
             ((Flanco & kDescendente) != 0 && x <= -NivelTrg);
    }
    case kInmediato:
      return true;
    default:  // kExterno, kCiclos: an edge since the previous sample
      return TicksDesdeFlanco != 0;
  }
}

std::vector<float> PPedidoFdo::Copiar(const std::array<float, kLargoAnillo>& anillo) {
  std::lock_guard lock(Seccion);
  std::vector<float> copia(LargoCapturado);
  for (uint16_t k = 0; k < LargoCapturado; ++k) {
    copia[k] = anillo[static_cast<uint16_t>(IdxInicio + k)];
  }
  return copia;
}

// No lock here: Copiar takes it, and a std::mutex must not be locked twice by one thread.
std::vector<float> PPedidoFdo::MuestrasFdo1() { return Copiar(Muestras1); }
std::vector<float> PPedidoFdo::MuestrasFdo2() { return Copiar(Muestras2); }

std::vector<float> PPedidoFdo::MuestrasTrg() {
  std::lock_guard lock(Seccion);
  std::vector<float> tiempos;
  for (int32_t k = 0; k < LargoCapturado; ++k) {
    const int32_t marca = MarcasTrg[static_cast<uint16_t>(IdxInicio + k)];
    if (marca == 0) continue;
    // Sample 5 at 10 ticks per sample with mark 4 gives 1 + 50 - 4 = 47 ticks, about 1.96 ms; an
    // edge before the first sample can give a negative time.
    const int64_t ticks = 1 + static_cast<int64_t>(k) * TicksPorMuestra - marca;
    tiempos.push_back(static_cast<float>(ticks) / 24000.0f);
  }
  return tiempos;
}

float PPedidoFdo::Xmin() {
  std::lock_guard lock(Seccion);
  // With mark 4 and 10 ticks per sample this is -7 ticks, about -0.29 ms.
  return static_cast<float>(TicksAlDisparo - TicksPorMuestra - 1) / 24000.0f;
}

}  // namespace processing
