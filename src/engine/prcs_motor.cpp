#include "engine/prcs_motor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/events.h"
#include "engine/frame_ring.h"
#include "engine/sound_motor.h"
#include "processing/modelo.h"
#include "processing/proceso_por_bloques.h"
#include "recording/grabacion.h"
#include "recording/huecos.h"

namespace engine {

alignas(64) uint8_t m_KsnFileBuf[kKsnFileBufBytes];
static_assert(kKsnFileBufBytes == 24000 * kMaxFrameBytes, "one second of the largest frames");

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

constexpr int32_t kTicksPorSegundo = 24000;
constexpr uint32_t kEsperaMs = 10;  // longest wait for frames or the end [ms]
// The end event is looked at between blocks once this many frames (about 10 ms at the
// highest rate) have passed since the last look, to keep its lock off the per-frame
// path; the loop's own failures end it after the current block.
constexpr uint32_t kFramesEntreMiradas = 256;
constexpr int32_t kTactSinVariables = 1000;  // [ms], see Loop::Loop
// A capture under way is locked for a whole block; its blocks are kept this short (about
// 10 ms of frames at the highest rate) so that a front-end thread polling it after a
// backlog waits a fraction of a millisecond, not a full block's processing.
constexpr uint32_t kFramesConPedidos = 256;

// What reads the model's per-frame state after each frame of a block: the sound tap
// while a waveform is chosen, and once settled the captures under way, each under its
// lock for the whole block. Chosen once per block, so that with nothing playing and no
// capture under way a frame costs nothing here; the tap publishes its samples at the
// block's end.
class LectoresDeFrame {
 public:
  void Abrir(bool establecido) noexcept {
    const int32_t idx = m_SndFdoIdx.load(relaxed);
    sonido_ = idx >= 0 && idx < processing::m_CantFdos ? &processing::m_Fdo[static_cast<size_t>(idx)] : nullptr;
    if (sonido_ != nullptr) tap_.Begin();
    cantPedidos_ = 0;
    if (!establecido) return;
    for (processing::PPedidoFdo& pedido : processing::m_PFdo) {
      if (!pedido.EnCurso()) continue;
      pedido.Seccion.lock();
      pedidos_[cantPedidos_++] = &pedido;
    }
  }

  bool Ninguno() const noexcept { return sonido_ == nullptr && cantPedidos_ == 0; }
  bool ConPedidos() const noexcept { return cantPedidos_ > 0; }

  void Frame() noexcept {
    if (sonido_ != nullptr && sonido_->NuevaMuestra) {
      tap_.Store(static_cast<float>(sonido_->Valor));
    }
    for (size_t i = 0; i < cantPedidos_; ++i) pedidos_[i]->ProcesarConSeccion();
  }

  void Cerrar() noexcept {
    if (sonido_ != nullptr) tap_.Publish();
    for (size_t i = 0; i < cantPedidos_; ++i) pedidos_[i]->Seccion.unlock();
    sonido_ = nullptr;
    cantPedidos_ = 0;
  }

 private:
  const processing::PFdo* sonido_ = nullptr;
  SoundTapBlock tap_;
  std::array<processing::PPedidoFdo*, processing::kCantPedidos> pedidos_{};
  size_t cantPedidos_ = 0;
};

class Loop {
 public:
  Loop() {
    const float fs = processing::m_Fs;
    T = fs > 0.0f && fs <= 24000.0f ? static_cast<int32_t>(24000.0 / fs) : 0;
    // An interval of 0 ms (a test without variables needs none) would make every frame
    // an update interval, with one write per file and one OnVariableReady per frame;
    // such a test gets one-second intervals instead.
    TactMs = processing::m_Tact > 0 ? static_cast<int32_t>(processing::m_Tact) : kTactSinVariables;
    TickAct = static_cast<int32_t>(static_cast<float>(int64_t{TactMs} * kTicksPorSegundo) / 1000.0);
    FramesPorVolcado = std::clamp(static_cast<int32_t>(fs), 1, kTicksPorSegundo);
  }

  // False when the test's rate gives no tick count per frame: nothing can be processed.
  bool Configurado() const { return T > 0 && TickAct > 0; }

  void Run() {
    int32_t hastaMirar = 0;
    while (!terminar_) {
      if (!FrameRingReader::FrameWaiting()) {
        if (m_ProcessEndEvt.Wait(kEsperaMs)) return;
        continue;
      }
      if (hastaMirar <= 0) {
        if (m_ProcessEndEvt.Wait(0)) return;
        hastaMirar = kFramesEntreMiradas;
      }
      hastaMirar -= static_cast<int32_t>(ProcesarFrames());
    }
  }

 private:
  // The frames the ring holds from the current one, in one block when
  // they can be: a block ends before a gap mark, at the end of the ring's storage and
  // at the next frame where a clock does something outside the per-sample arithmetic
  // (an update interval, where the recording opens or closes, a flush, a second, where
  // the settling ends); a gap's frames go one at a time. Returns the frames processed.
  uint32_t ProcesarFrames() {
    // The stream motor has set every trigger's `Analogico` before its first frame, so
    // the frame layout is known from the first frame on.
    if (!conTamano_) Disponer();
    const uint8_t* frames = lector_.CurrentFrame();
    const bool hueco = SeguirHuecos();
    lectores_.Abrir(Establecido);
    uint32_t n = 1;
    size_t bytes = 0;
    if (hueco) {
      bytes = processing::ProcesarTrama(processing::m_Modelo, frames, TickGrabacion, true);
      if (!lectores_.Ninguno()) lectores_.Frame();
    } else {
      n = std::min(FrameRingReader::FramesInARow(), FramesHastaUnReloj());
      if (lectores_.ConPedidos()) n = std::min(n, kFramesConPedidos);
      bytes = bytesPorFrame_ * n;
      const uint64_t pasoTick = m_Grabando.load(relaxed) ? static_cast<uint64_t>(T) : 0;
      if (lectores_.Ninguno()) {
        // Nothing reads the frames' state one by one: the objects need it only after
        // the block.
        bloques_.Procesar(processing::m_Modelo, frames, bytesPorFrame_, campoTrg_.data(), campoPnt_.data(),
                          static_cast<int32_t>(n), false, TickGrabacion, pasoTick);
      } else {
        bloques_.Procesar(processing::m_Modelo, frames, bytesPorFrame_, campoTrg_.data(), campoPnt_.data(),
                          static_cast<int32_t>(n), false, TickGrabacion, pasoTick,
                          [this](int32_t) noexcept { lectores_.Frame(); });
      }
    }
    lectores_.Cerrar();
    TerminarFrames(frames, bytes, n);
    return n;
  }

  void Disponer() {
    bytesPorFrame_ = processing::TamanoDeTrama(processing::m_Modelo);
    lector_ = FrameRingReader(static_cast<uint32_t>(bytesPorFrame_));
    int32_t campo = 0;
    for (const processing::PTrigger& trg : processing::m_Trg) {
      campoTrg_.push_back(campo);
      campo += trg.Analogico ? 4 : 2;
    }
    for (size_t i = 0; i < processing::m_Pnt.size(); ++i, campo += 4) campoPnt_.push_back(campo);
    bloques_.Preparar(processing::m_Modelo);
    conTamano_ = true;
  }

  // Frames up to and including the next one at which a clock does something outside the
  // per-sample arithmetic, at most a block.
  uint32_t FramesHastaUnReloj() const noexcept {
    int64_t k = std::min<int64_t>(processing::kMaxBloque, FramesPorVolcado - framesSinVolcar_);
    k = std::min<int64_t>(k, (int64_t{TickAct} - AcumAct + T - 1) / T);
    k = std::min<int64_t>(k, (int64_t{kTicksPorSegundo} - AcumSeg + T - 1) / T);
    return static_cast<uint32_t>(std::max<int64_t>(k, 1));
  }

  // The raw file keeps the frames as they came, zero frames included; then the clocks,
  // of which only the last frame can reach an event (FramesHastaUnReloj), so they
  // advance by the block at once.
  void TerminarFrames(const uint8_t* frames, size_t bytes, uint32_t n) {
    std::memcpy(m_KsnFileBuf + posicionKsn_, frames, bytes);
    posicionKsn_ += bytes;
    lector_.Consumed(n);
    Relojes(n);
  }

  void Relojes(uint32_t n) {
    const int32_t ticks = T * static_cast<int32_t>(n);
    AcumAct += ticks;
    AcumSeg += ticks;
    if (m_Grabando.load(relaxed)) TickGrabacion += static_cast<uint64_t>(ticks);
    framesSinVolcar_ += static_cast<int32_t>(n);
    if (AcumAct >= TickAct) {
      AcumAct -= TickAct;
      FinDeIntervalo();
    } else if (framesSinVolcar_ >= FramesPorVolcado) {
      VolcarSegundo();
    }
    if (AcumSeg >= kTicksPorSegundo) {
      AcumSeg -= kTicksPorSegundo;
      const int32_t segundos = m_PrcsSegCtr.fetch_add(1, relaxed) + 1;
      if (!Establecido && segundos >= processing::m_Test) Establecido = true;
    }
  }

  // Whether the current frame stands in for lost data, taking the gap marks as their
  // frames are reached and noting each gap in the recording's gap record.
  bool SeguirHuecos() noexcept {
    const FrameRingReader::GapMark marca = FrameRingReader::TakeGapMark();
    if (marca.taken) HuboError = true;
    if (marca.frames > 0) {
      restoDeHueco_ = marca.frames;
      if (m_Grabando.load(relaxed)) recording::AnotarHueco(TickGrabacion / static_cast<uint64_t>(T), marca.frames);
    }
    if (restoDeHueco_ == 0) return false;
    --restoDeHueco_;
    return true;
  }

  // Once per update interval while recording: each trigger's repairs of the interval.
  void AnotarReparaciones() noexcept {
    for (size_t i = 0; i < processing::m_Trg.size() && i < reparaciones_.size(); ++i) {
      const processing::ReparadorDeFlancos& r = processing::m_Trg[i].Reparador;
      const uint32_t total = r.Insertados.Load() + r.Quitados.Load();
      if (total != reparaciones_[i]) {
        recording::KSNInsertLoggDeReparacion(static_cast<int32_t>(i), static_cast<int32_t>(total - reparaciones_[i]));
      }
      reparaciones_[i] = total;
    }
  }

  void Fallar(TipoDeFalla tdf) noexcept {
    m_TdF.store(static_cast<int32_t>(tdf), relaxed);
    m_ProcessEndEvt.Set();
    terminar_ = true;
  }

  // What is written more than once per interval when an interval is longer than the
  // one-second record buffers.
  void VolcarBuffersDeSegundo() noexcept {
    using namespace processing;
    if (m_GrabarKsnFile.load(relaxed) && !recording::KSNFileWriteFrames(m_KsnFileBuf, posicionKsn_)) {
      Fallar(TipoDeFalla::FileWrite);
    }
    for (PTrigger& trg : m_Trg) {
      if (!trg.FileWrite()) Fallar(TipoDeFalla::FileWrite);
    }
    for (PFdo& fdo : m_Fdo) {
      if (!fdo.FileWrite()) Fallar(TipoDeFalla::FileWrite);
    }
  }

  void EscribirGrabacion() noexcept {
    using namespace processing;
    VolcarBuffersDeSegundo();
    for (size_t i = 0; i < m_Pnt.size(); ++i) {
      PPunto& pnt = m_Pnt[i];
      for (int32_t k = pnt.CantEventos - 1; k >= 0; --k) {
        recording::KSNInsertLogg(pnt.Eventos[static_cast<size_t>(k)], static_cast<int32_t>(i));
      }
      pnt.CantEventos = 0;
    }
    for (PVar& var : m_Var) {
      if (!var.FileWrite()) Fallar(TipoDeFalla::FileWrite);
    }
    for (TrkFilter& trk : m_Trk) {
      if (!trk.FileWrite()) Fallar(TipoDeFalla::FileWrite);
    }
    if (!recording::HuecosWrite()) Fallar(TipoDeFalla::FileWrite);
    if (HuboError) recording::KSNInsertLogg(3, 0);  // ErrorDeComunicacion
    AnotarReparaciones();
    m_FileSegCtr.store(static_cast<uint64_t>(MsGrabacion), relaxed);
    MsGrabacion += TactMs;
  }

  void FinDeIntervalo() {
    processing::CalcularVariables(processing::m_Modelo);
    if (m_Grabando.load(relaxed)) {
      EscribirGrabacion();
    } else if (m_Grabar.load(std::memory_order_acquire)) {
      if (!recording::KSNFileOpen()) Fallar(TipoDeFalla::FileOpen);
      m_Grabando.store(true, relaxed);
      // A gap that runs on into the recording is in it from its first frame.
      if (restoDeHueco_ > 0) recording::AnotarHueco(0, restoDeHueco_);
      // Repairs before the recording are not logged.
      for (size_t i = 0; i < processing::m_Trg.size() && i < reparaciones_.size(); ++i) {
        reparaciones_[i] = processing::m_Trg[i].Reparador.Insertados.Load() + processing::m_Trg[i].Reparador.Quitados.Load();
      }
    }
    HuboError = false;
    posicionKsn_ = 0;
    framesSinVolcar_ = 0;
    if (Establecido) RaiseOnVariableReady();
  }

  void VolcarSegundo() noexcept {
    if (m_Grabando.load(relaxed)) {
      VolcarBuffersDeSegundo();
      for (processing::TrkFilter& trk : processing::m_Trk) {
        if (!trk.FileWrite()) Fallar(TipoDeFalla::FileWrite);
      }
    }
    posicionKsn_ = 0;
    framesSinVolcar_ = 0;
  }

  int32_t T = 0;        // ticks per frame
  int32_t TactMs = 0;   // update interval [ms]
  int32_t TickAct = 0;  // ticks per update interval
  int32_t FramesPorVolcado = 0;  // one second of frames, what the record buffers hold
  int32_t AcumAct = 0, AcumSeg = 0;  // [ticks]
  uint64_t TickGrabacion = 0;        // ticks recorded
  int64_t MsGrabacion = 0;           // [ms] recorded
  bool Establecido = false;
  bool HuboError = false;
  uint32_t restoDeHueco_ = 0;  // frames of the current gap still to come
  std::array<uint32_t, processing::kMaxTriggers> reparaciones_{};  // each trigger's repairs logged
  FrameRingReader lector_{0};
  bool conTamano_ = false;  // lector_, the fields and the blocks know the run's frame layout
  size_t bytesPorFrame_ = 0;
  std::vector<int32_t> campoTrg_, campoPnt_;  // each trigger's and point's byte offset in a frame
  processing::ProcesoPorBloques bloques_;
  LectoresDeFrame lectores_;
  size_t posicionKsn_ = 0;     // [bytes] into m_KsnFileBuf
  int32_t framesSinVolcar_ = 0;
  bool terminar_ = false;
};

}  // namespace

void KSNPrcsMotor() {
  if (!m_ProcessEndEvt.Wait(kEsperaMs)) {
    Loop loop;
    if (loop.Configurado()) {
      loop.Run();
    } else {
      while (!m_ProcessEndEvt.Wait(kEsperaMs)) {}  // no test configured: wait for the end
    }
  }
  recording::KSNFileClose();
  platform::WaitAll({&m_InstRwpRdyEvt, &m_InstFdoRdyEvt}, 500);
}

}  // namespace engine
