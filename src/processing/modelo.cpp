#include "processing/modelo.h"

#include <algorithm>
#include <cstring>

namespace processing {

Modelo m_Modelo;
Modelo n_Modelo;
std::shared_mutex m_SeccionModelo;
// On the heap, so the 2.3 MB of rings cost nothing in the library file; never freed,
// since the requests live as long as the library.
std::array<PPedidoFdo, kCantPedidos>& m_PFdo = *new std::array<PPedidoFdo, kCantPedidos>;

namespace {

template <typename T>
T Leer(const uint8_t*& pos) noexcept {
  T valor;
  std::memcpy(&valor, pos, sizeof valor);  // frame fields are packed, unaligned
  pos += sizeof valor;
  return valor;
}

// Follows the gap marks with the latency of the results; true while the results draw
// on a gap. hueco: this frame stood in for lost data.
bool SeguirHueco(Modelo& modelo, bool hueco) noexcept {
  if (modelo.RetardoHueco.Procesar(hueco ? 1 : 0) != 0) {
    modelo.RestoDeGuarda = modelo.Guarda;
  } else if (modelo.RestoDeGuarda > 0) {
    --modelo.RestoDeGuarda;
  } else {
    return false;
  }
  modelo.HuecoEnCurso = true;
  return true;
}

}  // namespace

size_t TamanoDeTrama(const Modelo& modelo) noexcept {
  size_t bytes = 4 * modelo.Pnt.size();
  for (const PTrigger& trg : modelo.Trg) bytes += trg.Analogico ? 4 : 2;
  return bytes;
}

void ProcesarEntradasDeHueco(Modelo& modelo) noexcept {
  for (PTrigger& trg : modelo.Trg) trg.ProcesarHueco();
  for (PPunto& pnt : modelo.Pnt) pnt.RetenerMuestra();
}

void ProcesarDerivados(Modelo& modelo, uint64_t Tick, bool hueco) noexcept {
  // A rotated point reads its partner's sample of this same frame.
  for (PPunto& pnt : modelo.Pnt) pnt.ProcesarPunto();
  for (PFdo& fdo : modelo.Fdo) fdo.Procesar();
  for (TrkFilter& trk : modelo.Trk) trk.Procesar(Tick);
  ProcesarVariables(modelo, hueco);
}

void ProcesarVariables(Modelo& modelo, bool hueco) noexcept {
  if (SeguirHueco(modelo, hueco) && modelo.TratarHuecos) {
    ++modelo.FramesExcluidos;
    return;  // speed and tracked-order variables take nothing per frame anyway
  }
  ++modelo.FramesIncluidos;
  for (PVar& var : modelo.Var) var.Procesar();
}

bool MarcarFramesIncluidos(Modelo& modelo, bool hueco, int32_t n, uint8_t* incluido) noexcept {
  if (n <= 0) return true;
  // Away from gaps (no mark coming in, none in the line that comes out within the block,
  // no guard running) every frame counts and the line only moves on.
  DelayTrg& linea = modelo.RetardoHueco;
  if (!hueco && modelo.RestoDeGuarda == 0 && linea.ProximasSalidasSon(0, std::min(n, linea.Largo))) {
    linea.AvanzarConstante(0, n);
    std::memset(incluido, 1, static_cast<size_t>(n));
    modelo.FramesIncluidos += n;
    return true;
  }
  int64_t excluidos = 0;
  for (int32_t f = 0; f < n; ++f) {
    const bool excluido = SeguirHueco(modelo, hueco) && modelo.TratarHuecos;
    incluido[f] = excluido ? 0 : 1;
    excluidos += excluido ? 1 : 0;
  }
  modelo.FramesExcluidos += excluidos;
  modelo.FramesIncluidos += n - excluidos;
  return excluidos == 0;
}

size_t ProcesarTrama(Modelo& modelo, const uint8_t* trama, uint64_t Tick, bool hueco) noexcept {
  if (hueco && modelo.TratarHuecos) {
    ProcesarEntradasDeHueco(modelo);
    ProcesarDerivados(modelo, Tick, true);
    return TamanoDeTrama(modelo);
  }
  const uint8_t* pos = trama;
  for (PTrigger& trg : modelo.Trg) {
    if (trg.Analogico) {
      trg.ProcesarAnl(Leer<float>(pos));
    } else {
      trg.ProcesarDig(Leer<uint16_t>(pos));
    }
  }
  for (PPunto& pnt : modelo.Pnt) pnt.ProcesarMuestra(Leer<float>(pos));
  ProcesarDerivados(modelo, Tick, hueco);
  return static_cast<size_t>(pos - trama);
}

void ProcesarPedidos() noexcept {
  for (PPedidoFdo& pedido : m_PFdo) pedido.Procesar();
}

void CalcularVariables(Modelo& modelo) noexcept {
  // An interval whose frames a gap took whole gives the level variables nothing to add:
  // their windows and values stay as they were.
  const bool perdido = modelo.FramesIncluidos == 0 && modelo.FramesExcluidos > 0;
  modelo.FramesIncluidos = modelo.FramesExcluidos = 0;
  modelo.Hueco = modelo.HuecoEnCurso;
  modelo.HuecoEnCurso = false;
  for (PVar& var : modelo.Var) {
    if (perdido && var.EsDeNivel()) continue;
    var.Calcular();
  }
}

bool AbrirArchivos(Modelo& modelo, const std::filesystem::path& Carpeta) {
  const auto numero = [](size_t i) { return static_cast<int32_t>(i + 1); };
  for (size_t i = 0; i < modelo.Trg.size(); ++i) {
    if (!modelo.Trg[i].FileOpen(Carpeta, numero(i))) return false;
  }
  for (size_t i = 0; i < modelo.Fdo.size(); ++i) {
    if (!modelo.Fdo[i].FileOpen(Carpeta, numero(i))) return false;
  }
  for (size_t i = 0; i < modelo.Var.size(); ++i) {
    if (!modelo.Var[i].FileOpen(Carpeta, numero(i))) return false;
    const TrkFilter* trk = modelo.Var[i].Trk;  // the variable only reads its filter
    if (trk == nullptr) continue;
    TrkFilter& propio = modelo.Trk[static_cast<size_t>(trk - modelo.Trk.data())];
    if (!propio.FileOpen(Carpeta, numero(i))) return false;
  }
  return true;
}

void CerrarArchivos(Modelo& modelo) noexcept {
  for (PTrigger& trg : modelo.Trg) trg.FileClose();
  for (PFdo& fdo : modelo.Fdo) fdo.FileClose();
  for (PVar& var : modelo.Var) var.FileClose();
  for (TrkFilter& trk : modelo.Trk) trk.FileClose();
}

}  // namespace processing
