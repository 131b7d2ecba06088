/*
 * Stands in for an instrument by feeding the frame ring from memory. The frames are either
 * synthesised from the configured signals and repeated, or read from a recorded raw file.
 * TestRwpMotor announces the instrument and releases TestFdoMotor, which prepares the frames and
 * lets Escritor write them, with optional pacing and gaps. Both ways of getting frames set the
 * triggers' `Analogico` in the shared model, which fixes the frame layout the processing loop
 * reads.
 */
#include "engine/test_frame_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

#include "boundary/entity_factory.h"
#include "engine/events.h"
#include "engine/frame_ring.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "processing/modelo.h"
#include "recording/ksn_file.h"

namespace engine::testsource {

namespace {

constexpr auto relaxed = std::memory_order_relaxed;
constexpr uint32_t kFramesEntreMiradas = 256;  // end event looked at once per this many frames

std::mutex g_FuenteLock;
Fuente g_Fuente;

// A copy taken under the lock, so a later Configurar does not disturb a run under way.
Fuente FuenteActual() {
  std::lock_guard guard(g_FuenteLock);
  return g_Fuente;
}

// Rounded down: 5000 frames/s gives 4.8, so 4 ticks. The rate must be above 0 and at most 24000,
// since Sintetizar divides by the result; TestRwpMotor checks this before it releases the frame
// motor.
int32_t TicksPorFrame() { return static_cast<int32_t>(24000.0 / static_cast<float>(processing::m_Fs)); }

void FijarAnalogicos(const Fuente& fuente) {
  for (size_t i = 0; i < processing::m_Trg.size(); ++i) {
    processing::PTrigger& trg = processing::m_Trg[i];
    trg.Analogico = trg.EnCanal || (i < fuente.Triggers.size() && fuente.Triggers[i].Analogico);
  }
}

template <typename T>
void Poner(uint8_t* destino, T valor) {
  std::memcpy(destino, &valor, sizeof valor);
}

// Edge words of a shaft at `frecuencia` over `frames` frames of T ticks: an edge at
// tick p falls in the frame n with (n − 1)·T < p ≤ n·T, whose word is 1 + ⌊n·T − p⌋.
// The edges numbered in `omitidos` are left out.
std::vector<uint16_t> PalabrasDeFlanco(double frecuencia, const std::vector<uint32_t>& omitidos, size_t frames,
                                       int32_t T) {
  // A word of 0 means no edge in that frame; an edge gives 1 to T.
  std::vector<uint16_t> palabras(frames, 0);
  if (frecuencia <= 0) return palabras;
  const double periodo = 24000.0 / frecuencia;  // [ticks]
  const double fin = static_cast<double>(frames) * T;
  uint32_t k = 0;
  // Each edge is computed from its number, so rounding errors do not add up. At 5000 Hz and T = 4
  // the period is 4.8 ticks: edge 1 falls in frame 2 with the word 1 + ⌊8 − 4.8⌋ = 4.
  for (double p = 0; p < fin; p = ++k * periodo) {
    const auto n = static_cast<size_t>(std::ceil(p / T));
    if (std::find(omitidos.begin(), omitidos.end(), k) != omitidos.end()) continue;
    // An edge after the last frame's tick rounds up to n == frames and is dropped: with 10 frames
    // of 4 ticks, one at 38.4 gives n = 10.
    if (n < frames) palabras[n] = static_cast<uint16_t>(1 + std::floor(static_cast<double>(n) * T - p));
  }
  return palabras;
}

// `Fase` is in degrees and `Amplitud` is the peak value. A tone with phase 0 starts at its peak,
// whereas an analogue trigger in Sintetizar is a sine and starts at zero.
double ValorDePunto(const SenalDePunto& senal, double t) {
  double v = senal.Continua;
  for (const Tono& tono : senal.Tonos) {
    v += tono.Amplitud * std::cos(2 * std::numbers::pi * tono.Frecuencia * t + tono.Fase * std::numbers::pi / 180);
  }
  return v;
}

std::vector<uint8_t> Sintetizar(const Fuente& fuente) {
  using namespace processing;
  // Must come before the pattern is sized, because an analogue trigger takes 4 bytes in a frame
  // and an edge word 2.
  FijarAnalogicos(fuente);
  const int32_t T = TicksPorFrame();
  // T = 5 gives 4800 frames, exactly 24000 ticks, so tones of whole Hz join without a step when
  // the pattern repeats. A pattern length of 0 s counts as 1.
  const size_t frames = static_cast<size_t>(24000 / T) * std::max<uint32_t>(1, fuente.SegundosDePatron);
  const size_t bytesPorFrame = TamanoDeTrama(m_Modelo);
  std::vector<uint8_t> patron(frames * bytesPorFrame);
  std::vector<std::vector<uint16_t>> flancos;
  for (size_t i = 0; i < m_Trg.size(); ++i) {
    const SenalDeTrigger sinFlancos;
    const SenalDeTrigger& s = i < fuente.Triggers.size() ? fuente.Triggers[i] : sinFlancos;
    // Analogue triggers get an empty entry so that `flancos` keeps the triggers' indices.
    flancos.push_back(m_Trg[i].Analogico ? std::vector<uint16_t>{} : PalabrasDeFlanco(s.Frecuencia, s.Omitidos, frames, T));
  }
  const SenalDePunto silencio;
  const SenalDeTrigger sinFlancos;
  uint8_t* pos = patron.data();
  for (size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) * T / 24000.0;  // [s]
    for (size_t i = 0; i < m_Trg.size(); ++i) {
      if (m_Trg[i].Analogico) {
        const SenalDeTrigger& s = i < fuente.Triggers.size() ? fuente.Triggers[i] : sinFlancos;
        Poner(pos, static_cast<float>(s.Amplitud * std::sin(2 * std::numbers::pi * s.Frecuencia * t)));
        pos += 4;
      } else {
        Poner(pos, flancos[i][n]);
        pos += 2;
      }
    }
    for (size_t i = 0; i < m_Pnt.size(); ++i) {
      Poner(pos, static_cast<float>(ValorDePunto(i < fuente.Puntos.size() ? fuente.Puntos[i] : silencio, t)));
      pos += 4;
    }
  }
  return patron;
}

// The frames of a recorded raw file, with the triggers' `Analogico` taken from its
// trigger words; empty when the file does not fit the configured test.
std::vector<uint8_t> LeerArchivo(const std::filesystem::path& archivo) {
  platform::File file;
  recording::DisposicionKSN disposicion;
  std::string error;
  if (!file.Open(archivo, platform::File::Access::Read, platform::File::Disposition::OpenExisting,
                 platform::File::Share::Read) ||
      !recording::LeerDisposicion(file, disposicion, error) ||
      disposicion.PalabrasDeTrigger.size() != processing::m_Trg.size()) {
    return {};
  }
  // Set before the size check below, which depends on them. They stay changed even if the file is
  // then rejected.
  for (size_t i = 0; i < processing::m_Trg.size(); ++i) {
    processing::m_Trg[i].Analogico = recording::BytesDeCampoDeTrigger(disposicion.PalabrasDeTrigger[i]) == 4;
  }
  if (static_cast<size_t>(disposicion.FrameSize) != processing::TamanoDeTrama(processing::m_Modelo)) return {};
  const int64_t frames = recording::FramesCompletos(file.Size(), disposicion);
  std::vector<uint8_t> datos(static_cast<size_t>(frames * disposicion.FrameSize));
  if (file.Read(datos.data(), datos.size()) != static_cast<int64_t>(datos.size())) return {};
  return datos;
}

// Writes frames into the ring until the run ends or the source is exhausted.
class Escritor {
 public:
  // Keeps a reference to `fuente`, which must outlive the writer. The frame count in the
  // initialiser list reads `frames_` and `anillo_`, so those two must stay declared ahead of it.
  Escritor(const Fuente& fuente, std::vector<uint8_t> frames, bool repetir)
      : fuente_(fuente),
        frames_(std::move(frames)),
        repetir_(repetir),
        anillo_(static_cast<uint32_t>(processing::TamanoDeTrama(processing::m_Modelo))),
        framesPorPatron_(anillo_.FrameBytes() == 0 ? 0 : frames_.size() / anillo_.FrameBytes()),
        framesPorSegundo_(std::max<int32_t>(1, static_cast<int32_t>(static_cast<float>(processing::m_Fs)))) {
    total_ = fuente.Frames != 0 ? fuente.Frames : (repetir ? UINT64_MAX : framesPorPatron_);
  }

  void Run() {
    // Without a whole frame there is nothing to write, and EscribirFrame's modulo would divide by
    // zero. The end event is left unset here.
    if (framesPorPatron_ == 0) return;
    const uint64_t inicio = platform::MonotonicNs();
    uint32_t hastaMirar = 0;
    while (escritos_ < total_) {
      // True on the first pass and then every 256th; the wrap below zero is overwritten at once.
      if (hastaMirar-- == 0) {
        if (m_ProcessEndEvt.Wait(0)) return;
        hastaMirar = kFramesEntreMiradas - 1;
      }
      if (!Debido(inicio) || anillo_.Full()) {
        // A full ring is a failure only if the source asks for it; otherwise the writer waits for
        // room, 1 ms at a time, still watching for the end.
        if (anillo_.Full() && fuente_.OverRunSiLleno) return Terminar(TipoDeFalla::OverRun);
        if (m_ProcessEndEvt.Wait(1)) return;
        continue;
      }
      if (!EscribirHueco()) EscribirFrame();
    }
    // Everything written: end the run once the loop has taken it all.
    while (anillo_.Waiting() != 0) {
      if (m_ProcessEndEvt.Wait(1)) return;
    }
    m_ProcessEndEvt.Set();
  }

 private:
  bool Debido(uint64_t inicio) const {
    if (fuente_.FramesPorSegundo <= 0) return true;
    const double segundos = static_cast<double>(platform::MonotonicNs() - inicio) * 1e-9;
    // Measured from the start of the run, so a late wake-up is caught up: at 1000 frames/s, 500
    // frames are due after 0.5 s however they were spread.
    return static_cast<double>(escritos_) < segundos * fuente_.FramesPorSegundo;
  }

  // Zero frames where a gap is asked for; true when this step wrote a gap.
  bool EscribirHueco() {
    // Only the next gap is compared, and for equality, so the gaps must be in ascending order and
    // not overlap: after 20 frames from frame 100, one at 110 would never match and would hold
    // back those behind it.
    if (hueco_ >= fuente_.Huecos.size() || fuente_.Huecos[hueco_].Frame != escritos_) return false;
    const uint32_t pedidos = static_cast<uint32_t>(
        std::min<uint64_t>(fuente_.Huecos[hueco_].Frames, total_ - escritos_));
    const uint32_t escritos = anillo_.WriteZeroFrames(pedidos);
    // Counts one per gap, whatever its length.
    m_FrameErrCtr.fetch_add(1, relaxed);
    ++hueco_;
    Contar(escritos);
    return true;
  }

  void EscribirFrame() {
    // Indexed by all frames written, gaps included, so a gap replaces signal and does not delay
    // it: after 20 zero frames from frame 100 the pattern goes on at frame 120.
    const size_t n = repetir_ ? escritos_ % framesPorPatron_ : escritos_;
    std::memcpy(anillo_.NextFrame(), frames_.data() + n * anillo_.FrameBytes(), anillo_.FrameBytes());
    anillo_.Publish();
    Contar(1);
  }

  void Contar(uint32_t frames) {
    escritos_ += frames;
    // A loop, as a gap can span several seconds: at 1000 frames/s, 900 pending plus 2300 makes
    // three counts and leaves 200.
    for (enSegundo_ += frames; enSegundo_ >= framesPorSegundo_; enSegundo_ -= framesPorSegundo_) {
      m_FrameSegCtr.fetch_add(1, relaxed);
    }
  }

  void Terminar(TipoDeFalla tdf) {
    // Stored before the event is set, so the cause is there for whoever wakes.
    m_TdF.store(static_cast<int32_t>(tdf), relaxed);
    m_ProcessEndEvt.Set();
  }

  const Fuente& fuente_;
  std::vector<uint8_t> frames_;
  bool repetir_;
  FrameRingWriter anillo_;
  size_t framesPorPatron_;
  int32_t framesPorSegundo_;
  uint64_t total_ = 0;
  uint64_t escritos_ = 0;
  size_t hueco_ = 0;
  int32_t enSegundo_ = 0;
};

void TestFdoMotor() {
  const Fuente fuente = FuenteActual();
  const bool deArchivo = !fuente.ArchivoKsn.empty();
  std::vector<uint8_t> frames = deArchivo ? LeerArchivo(fuente.ArchivoKsn) : Sintetizar(fuente);
  Escritor(fuente, std::move(frames), !deArchivo).Run();
}

void TestRwpMotor() {
  const float fs = processing::m_Fs;
  // Written as a negated range so that a rate that is not a number is refused too.
  if (!(fs > 0.0f && fs <= 24000.0f) || (processing::m_Pnt.empty() && processing::m_Trg.empty())) {
    RaiseOnConnectError(TipoDeError::Configs, nullptr);
    return;
  }
  auto equipo = Corvel::Brantel::Analyzer::Entitys::NewEquipo();
  equipo->Nombre("TEST#1");
  equipo->Channels(static_cast<int32_t>(processing::m_Pnt.size()));
  equipo->Triggers(static_cast<int32_t>(processing::m_Trg.size()));
  equipo->Fs(fs);
  equipo->MaxFs(24000.0f);
  equipo->AllChnAtMaxFs(true);

  // Connected before the first frame: this instrument streams as soon as it is released,
  // and the run's start time must be set before any frame is processed.
  RaiseOnConnected(equipo);
  // Lowered before the frame motor is released, because KSNPrcsMotor waits for this event at the
  // end of the run; a later reset could wipe out the signal of a motor that had finished quickly.
  m_InstFdoRdyEvt.ResetEvent();
  m_InstFdoSrtEvt.Set();
  while (!m_ProcessEndEvt.Wait(50)) {}  // supervision: nothing to look after in-process
  RaiseOnDisconnected();
}

}  // namespace

// Takes effect when TestFdoMotor next starts.
void Configurar(const Fuente& fuente) {
  std::lock_guard guard(g_FuenteLock);
  g_Fuente = fuente;
}

void Registrar() { RegisterInstrumentMotors(kInstrumento, TestRwpMotor, TestFdoMotor); }

// The frames a synthesised run would repeat, without its gaps. The call also sets the model's
// `Analogico` flags.
std::vector<uint8_t> Patron(const Fuente& fuente) { return Sintetizar(fuente); }

}  // namespace engine::testsource
