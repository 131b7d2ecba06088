#include "engine/prcs_motor.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/engine.h"
#include "engine/events.h"
#include "engine/frame_ring.h"
#include "engine/sound_motor.h"
#include "processing/modelo.h"
#include "recording/grabacion.h"
#include "recording/huecos.h"

namespace engine {

alignas(64) uint8_t m_KsnFileBuf[kKsnFileBufBytes];
static_assert(kKsnFileBufBytes == 24000 * kMaxFrameBytes, "one second of the largest frames");

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

constexpr int32_t kTicksPorSegundo = 24000;
constexpr uint32_t kEsperaMs = 10;  // longest wait for frames or the end [ms]
// The end event is looked at once per this many frames (about 10 ms at the highest
// rate) rather than per frame, to keep its lock off the per-frame path; the loop's
// own failures end it after the current frame.
constexpr uint32_t kFramesEntreMiradas = 256;
constexpr int32_t kTactSinVariables = 1000;  // [ms], see Loop::Loop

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
    uint32_t hastaMirar = 0;
    while (!terminar_) {
      if (!FrameRingReader::FrameWaiting()) {
        if (m_ProcessEndEvt.Wait(kEsperaMs)) return;
        continue;
      }
      if (hastaMirar-- == 0) {
        if (m_ProcessEndEvt.Wait(0)) return;
        hastaMirar = kFramesEntreMiradas - 1;
      }
      ProcesarFrame();
    }
  }

 private:
  void ProcesarFrame() {
    // The stream motor has set every trigger's `Analogico` before its first frame, so
    // the frame size is known from the first frame on.
    if (!conTamano_) {
      lector_ = FrameRingReader(static_cast<uint32_t>(processing::TamanoDeTrama(processing::m_Modelo)));
      conTamano_ = true;
    }
    const uint8_t* frame = lector_.CurrentFrame();
    const bool hueco = SeguirHuecos();
    const size_t bytes = processing::ProcesarTrama(processing::m_Modelo, frame, TickGrabacion, hueco);
    std::memcpy(m_KsnFileBuf + posicionKsn_, frame, bytes);  // the raw file keeps the zero frames
    posicionKsn_ += bytes;
    TomaDeSonido();
    if (Establecido) processing::ProcesarPedidos();
    lector_.Consumed();

    AcumAct += T;
    AcumSeg += T;
    if (m_Grabando.load(relaxed)) TickGrabacion += static_cast<uint64_t>(T);
    ++framesSinVolcar_;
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

  static void TomaDeSonido() noexcept {
    const int32_t idx = m_SndFdoIdx.load(relaxed);
    if (idx < 0 || idx >= processing::m_CantFdos) return;
    const processing::PFdo& fdo = processing::m_Fdo[static_cast<size_t>(idx)];
    if (fdo.NuevaMuestra) KSNSoundTap(static_cast<float>(fdo.Valor));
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
  bool conTamano_ = false;  // lector_ knows the run's frame size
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
