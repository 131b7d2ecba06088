// Offline processing: the measurement model rerun over the frames of the open raw
// file, as the live processing loop runs it over the instrument's stream, rewriting
// the derived files of the recording folder.
//
// The run keeps the live loop's clocks: an update interval of TiempoDeActualizacion
// (1000 ms for a test without one), the seconds that count the settling time, and a
// flush of the one-second record buffers after every second of frames when the
// interval is longer than that. The derived files are created at the first interval
// boundary after the settling time and written at every later one, so their entry 0
// is the frame after that boundary (InicioDeDerivados).
//
// They are written into a staging folder and replace the folder's own only when the
// run has ended well (reemplazo.h); the start record then says where they begin and
// what they were made with (recording/archivos_laterales.h).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "entities/description_rules.h"
#include "entities/ensayo_json.h"
#include "offline/archivos_derivados.h"
#include "offline/lectura_anticipada.h"
#include "offline/plb_estado.h"
#include "offline/plb_service.h"
#include "offline/por_registro.h"
#include "offline/reemplazo.h"
#include "processing/configuracion.h"
#include "processing/modelo.h"
#include "processing/proceso_por_bloques.h"
#include "recording/archivos_laterales.h"
#include "recording/huecos.h"

namespace Corvel::Brantel::Analyzer::Service {

using namespace offline;

namespace {

constexpr int32_t kTicksPorSegundo = 24000;
constexpr int32_t kTactSinVariables = 1000;  // [ms]

int32_t m_Hilos = 1;  // threads of the next Procesar

int32_t TactDeProceso(int32_t tact) { return tact > 0 ? tact : kTactSinVariables; }

int32_t TicksPorIntervalo(int32_t tactMs) {
  return static_cast<int32_t>(static_cast<float>(int64_t{tactMs} * kTicksPorSegundo) / 1000.0);
}

RProcces Fallo(RProcces resultado, std::string texto) {
  m_UltimoError = std::move(texto);
  return resultado;
}

std::string Numero(double v) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%g", v);
  return texto;
}

// The recording's triggers, as a person reads them: "input 1 (edge words), channel 3".
std::string TriggersGrabados() {
  if (m_KSNHeader.CantTriggers == 0) return "none";
  std::string texto;
  for (uint16_t i = 0; i < m_KSNHeader.CantTriggers; ++i) {
    const uint16_t w = m_TriggerInput[i];
    if (i > 0) texto += ", ";
    const std::string numero = std::to_string(w & recording::kNumeroDeEntrada);
    if ((w & recording::kTriggerEnCanal) != 0) {
      texto += "channel " + numero;
    } else {
      texto += "input " + numero + ((w & recording::kTriggerAnalogico) != 0 ? " (analog)" : " (edge words)");
    }
  }
  return texto;
}

std::string CanalesGrabados() {
  std::string texto;
  for (uint16_t i = 0; i < m_KSNHeader.CantCanales; ++i) texto += (i > 0 ? ", " : "") + std::to_string(m_CanalInput[i]);
  return texto.empty() ? "none" : texto;
}

// Frame field offsets of the offline model's inputs.
struct Ubicacion {
  std::array<int32_t, processing::kMaxTriggers> Trg{};
  std::array<int32_t, processing::kMaxPuntos> Pnt{};
};

RProcces Ubicar(Ubicacion& u) {
  using namespace processing;
  for (size_t i = 0; i < n_Trg.size(); ++i) {
    const PTrigger& t = n_Trg[i];
    u.Trg[i] = PLBGetTriggerIndex(t.EnCanal, t.Analogico, t.TriggerIndex, t.Canal);
    if (u.Trg[i] >= 0) continue;
    const std::string pedido = t.EnCanal ? "channel " + std::to_string(t.Canal) + (t.Analogico ? "" : " read as edge words (TipoDeTrg 0)")
                                         : "input " + std::to_string(t.TriggerIndex) +
                                               (t.Analogico ? " as analog samples (TipoDeTrg 1)" : " as edge words (TipoDeTrg 0)");
    return Fallo(RProcces::ErrorCfg, "Triggers[" + std::to_string(i) + "]: trigger " + pedido +
                                         " is not in the recording " + m_KSNFileName.string() +
                                         "; its triggers: " + TriggersGrabados());
  }
  for (size_t i = 0; i < n_Pnt.size(); ++i) {
    u.Pnt[i] = PLBGetChannelIndex(n_Pnt[i].Canal);
    if (u.Pnt[i] >= 0) continue;
    return Fallo(RProcces::ErrorCfg, "Puntos[" + std::to_string(i) + "].Canal: channel " + std::to_string(n_Pnt[i].Canal) +
                                         " is not in the recording " + m_KSNFileName.string() +
                                         "; its channels: " + CanalesGrabados());
  }
  return RProcces::Bien;
}

// First frame and frame count of the run; ErrorCfg for a start before the recording.
RProcces RangoDeFrames(int64_t& inicio, int64_t& cantidad) {
  const double fs = m_KSNHeader.Fs;
  if (m_Esy->ProcesarTodo()) {
    const int64_t tamano = m_KSNFile.Size();
    if (tamano < 0) return Fallo(RProcces::ErrorCfg, m_KSNFileName.string() + ": its size cannot be read");
    inicio = 0;
    cantidad = (tamano - m_KSNDataInicio) / m_FrameSize;
    return RProcces::Bien;
  }
  const int64_t origen = PLBService::FechaInicial().Ticks();
  const auto frameDe = [&](DateTime x) { return Truncar(fs * static_cast<double>(x.Ticks() - origen) / 1e7); };
  inicio = frameDe(m_Esy->ProcesarDesde()) - Truncar(m_Esy->TiempoDeEstablecimiento() * fs);
  cantidad = frameDe(m_Esy->ProcesarHasta()) - inicio;
  if (inicio < 0) {
    return Fallo(RProcces::ErrorCfg, "ProcesarDesde: " + m_Esy->ProcesarDesde().ToIso() + " is less than the settling time (" +
                                         std::to_string(m_Esy->TiempoDeEstablecimiento()) +
                                         " s) after the recording's start " + PLBService::FechaInicial().ToIso());
  }
  return RProcces::Bien;
}

// One run over the frames: the per-run state of the processing and its clocks.
class Corrida {
 public:
  Corrida(const Ubicacion& ubicacion, Ensayo& esy, std::vector<recording::tagKSNFileHueco> huecos, Reemplazo& reemplazo,
          int32_t hilos)
      : grupo_(hilos),
        u_(ubicacion),
        esy_(esy),
        huecos_(std::move(huecos)),
        reemplazo_(reemplazo),
        T(static_cast<int32_t>(24000.0f / processing::n_FS)),
        TactMs(TactDeProceso(processing::n_TACT)),
        TickAct(TicksPorIntervalo(TactMs)),
        FramesPorVolcado(std::clamp(static_cast<int32_t>(processing::n_FS), 1, kTicksPorSegundo)) {
    bloques_.Preparar(processing::n_Modelo, Pool());
  }

  // inicio: the first frame of the run in the recording.
  RProcces Ejecutar(int64_t inicio, int64_t cantidad, const PLBService::EventoPtr& Pe) {
    // With more than one thread the next block is read while this one is processed.
    std::unique_ptr<uint8_t[]> segundo;
    std::optional<LecturaAnticipada> adelante;  // joined before `segundo` goes
    if (grupo_.Hilos() > 1) {
      segundo = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(kBloque * m_FrameSize));
      adelante.emplace(m_KSNFile, m_FrameSize, kBloque, cantidad, m_FrameBuffer, segundo.get());
    }
    for (int64_t hechos = 0; hechos < cantidad;) {
      const int64_t n = std::min(kBloque, cantidad - hechos);
      const uint8_t* frames = adelante                                               ? adelante->Siguiente()
                              : LeerExacto(m_KSNFile, m_FrameBuffer, n, m_FrameSize) ? m_FrameBuffer
                                                                                     : nullptr;
      if (frames == nullptr) {
        return Fallo(RProcces::FileRead, m_KSNFileName.string() + ": frames " + std::to_string(hechos) + " to " +
                                             std::to_string(hechos + n - 1) +
                                             " of the run cannot be read (read failed or the file ends before them)");
      }
      for (int64_t f = 0; f < n;) {
        const int64_t frame = inicio + hechos + f;
        const bool hueco = EnHueco(frame);
        if (hueco && processing::n_Modelo.TratarHuecos) {
          // A gap's frames hold the inputs: one frame at a time, as rare as gaps are.
          ProcesarFrameDeHueco();
          const RProcces r = Relojes(hechos + f);
          if (r != RProcces::Bien) return r;
          ++f;
          continue;
        }
        const auto b = static_cast<int32_t>(std::min<int64_t>({n - f, FramesHastaUnReloj(), FramesConLaMismaMarca(frame)}));
        bloques_.Procesar(processing::n_Modelo, frames + f * m_FrameSize, static_cast<size_t>(m_FrameSize),
                          u_.Trg.data(), u_.Pnt.data(), b, hueco, TickGrabacion,
                          abiertos_ ? static_cast<uint64_t>(T) : 0);
        // Only the block's last frame can reach a clock event: the others only count.
        Contar(b - 1);
        const RProcces r = Relojes(hechos + f + b - 1);
        if (r != RProcces::Bien) return r;
        f += b;
      }
      hechos += n;
      if (Pe) {
        Pe->RaiseOnAdvance(static_cast<float>(static_cast<double>(hechos) * 100.0 / static_cast<double>(cantidad)));
        if (Pe->Cancel()) return Fallo(RProcces::Cancelado, "cancelled after " + std::to_string(hechos) + " frames");
      }
    }
    // The derived files' writes gather (PLBFileOpen): what is left of them is stored here,
    // where a failure can still fail the run.
    if (abiertos_ && !PLBFileFlush(Pool())) return FalloDeEscritura();
    return RProcces::Bien;
  }

  // Closes the derived files and, after a good run, moves them over the folder's: both
  // as tasks on the pool.
  void Cerrar() { PLBFileClose(Pool()); }
  bool Confirmar(bool limpiar, std::string& error) { return reemplazo_.Confirmar(limpiar, error, Pool()); }

  // The frame of the run that is entry 0 of the derived files, once they are open.
  std::optional<int64_t> PrimerFrame() const { return primerFrame_; }

 private:
  processing::GrupoDeHilos* Pool() { return grupo_.Hilos() > 1 ? &grupo_ : nullptr; }

  // Whether frame `frame` of the recording stood in for lost data, by the gap record;
  // the frames come in order.
  bool EnHueco(int64_t frame) noexcept {
    while (hueco_ < huecos_.size() &&
           static_cast<int64_t>(huecos_[hueco_].Frame + huecos_[hueco_].Frames) <= frame) {
      ++hueco_;
    }
    return hueco_ < huecos_.size() && static_cast<int64_t>(huecos_[hueco_].Frame) <= frame;
  }

  // Frames from `frame` on (itself included) that share its gap mark, as EnHueco last
  // found it for `frame`.
  int64_t FramesConLaMismaMarca(int64_t frame) const noexcept {
    if (hueco_ >= huecos_.size()) return processing::kMaxBloque;
    const auto desde = static_cast<int64_t>(huecos_[hueco_].Frame);
    const int64_t hasta = desde + static_cast<int64_t>(huecos_[hueco_].Frames);
    return frame < desde ? desde - frame : hasta - frame;
  }

  void ProcesarFrameDeHueco() noexcept {
    processing::ProcesarEntradasDeHueco(processing::n_Modelo);
    processing::ProcesarDerivados(processing::n_Modelo, TickGrabacion, true);
  }

  // Frames up to and including the next one at which a clock does something outside the
  // per-sample arithmetic (an update interval, a flush, a second), at most a block.
  int32_t FramesHastaUnReloj() const noexcept {
    int64_t k = std::min<int64_t>(processing::kMaxBloque, FramesPorVolcado - framesSinVolcar_);
    if (T > 0) {
      k = std::min<int64_t>(k, (int64_t{TickAct} - AcumAct + T - 1) / T);
      k = std::min<int64_t>(k, (int64_t{kTicksPorSegundo} - AcumSeg + T - 1) / T);
    }
    return static_cast<int32_t>(std::max<int64_t>(k, 1));
  }

  // The clocks over k frames at none of which a clock does anything else.
  void Contar(int32_t k) noexcept {
    AcumAct += k * T;
    AcumSeg += k * T;
    if (abiertos_) TickGrabacion += static_cast<uint64_t>(k) * static_cast<uint64_t>(T);
    framesSinVolcar_ += k;
  }

  RProcces Relojes(int64_t frame) {
    Contar(1);
    if (AcumAct >= TickAct) {
      AcumAct -= TickAct;
      framesSinVolcar_ = 0;
      const RProcces r = FinDeIntervalo(frame);
      if (r != RProcces::Bien) return r;
    } else if (framesSinVolcar_ >= FramesPorVolcado) {
      // An interval longer than the one-second record buffers: flush them meanwhile,
      // as the live loop does, so that no entry is lost.
      framesSinVolcar_ = 0;
      if (abiertos_ && !VolcarSegundo()) return FalloDeEscritura();
    }
    if (AcumSeg >= kTicksPorSegundo) {
      AcumSeg -= kTicksPorSegundo;
      if (++Segundos >= processing::n_TEST) Establecido = true;
    }
    return RProcces::Bien;
  }

  RProcces FinDeIntervalo(int64_t frame) {
    processing::CalcularVariables(processing::n_Modelo);
    if (abiertos_) {
      if (!EscribirIntervalo()) return FalloDeEscritura();
      esy_.Duracion(MsGrabacion);
      MsGrabacion += TactMs;
    } else if (Establecido) {
      std::string error;
      if (!reemplazo_.Preparar(error)) return Fallo(RProcces::FileOpen, error);
      if (!PLBFileOpen(reemplazo_.Destino())) {
        return Fallo(RProcces::FileOpen, n_PathName.string() + ": the derived files cannot be created there");
      }
      abiertos_ = true;
      primerFrame_ = frame + 1;  // the files take the frames after this one
    }
    return RProcces::Bien;
  }

  bool EscribirIntervalo() { return Escribir(true); }
  bool VolcarSegundo() { return Escribir(false); }

  // Every trigger, waveform, variable (conVariables) and tracking filter writes what it
  // buffered. Each writes only its own file, so they run as tasks on the pool: the
  // page-cache work of the writes, which one thread would do alone, is shared. False
  // when any write failed (the run then fails and leaves the folder as it was).
  bool Escribir(bool conVariables) {
    return ParaCadaRegistro(Pool(), conVariables, [](auto& objeto) { return objeto.FileWrite(); });
  }

  static RProcces FalloDeEscritura() {
    return Fallo(RProcces::FileWrite, n_PathName.string() + ": writing a derived file failed (disk full or removed?)");
  }

  processing::GrupoDeHilos grupo_;
  const Ubicacion& u_;
  Ensayo& esy_;
  const std::vector<recording::tagKSNFileHueco> huecos_;  // the recording's gap record
  size_t hueco_ = 0;                                       // the first gap not yet passed
  Reemplazo& reemplazo_;
  std::optional<int64_t> primerFrame_;
  processing::ProcesoPorBloques bloques_;
  const int32_t T;                 // ticks per frame
  const int32_t TactMs;            // update interval [ms]
  const int32_t TickAct;           // ticks per update interval
  const int32_t FramesPorVolcado;  // frames the one-second record buffers hold
  int32_t AcumAct = 0, AcumSeg = 0;  // [ticks]
  int32_t Segundos = 0;
  int32_t framesSinVolcar_ = 0;
  bool Establecido = false;
  bool abiertos_ = false;      // the derived files are open
  uint64_t TickGrabacion = 0;  // [ticks] since the derived files opened
  int64_t MsGrabacion = 0;     // [ms] written
};

// The description, the open recording and the model configured from the description,
// checked against each other.
RProcces Preparar() {
  if (!m_Esy) return Fallo(RProcces::ErrorCfg, "no test description: Init was not given one");
  if (!m_KSNFile.IsOpen()) return Fallo(RProcces::ErrorCfg, "no recording is open");
  const float fsGrabado = m_KSNHeader.Fs;
  if (m_Esy->Fs() != fsGrabado) {
    return Fallo(RProcces::ErrorCfg, "Fs: the description's " + Numero(m_Esy->Fs()) + " samples/s differ from the " +
                                         Numero(fsGrabado) + " samples/s of the recording " + m_KSNFileName.string());
  }
  // The limits of any instrument too: a channel above 16 or used twice is named as such,
  // not as a channel the recording lacks.
  const auto faltas = entities::Check(*m_Esy, entities::kModel | entities::kDescription);
  if (!faltas.empty()) return Fallo(RProcces::ErrorCfg, "test description refused: " + entities::FaultList(faltas));
  try {
    processing::PLBConfig(m_Esy.get());
  } catch (const std::exception& e) {
    return Fallo(RProcces::ErrorCfg, e.what());
  }
  return RProcces::Bien;
}

// The start record of the derived files a run wrote from frame `primero` of the
// recording.
RProcces RegistrarInicio(int64_t primero) {
  recording::InicioDeDerivados registro;
  registro.Origen = PLBService::FechaInicial().AddTicks(
      Truncar(static_cast<double>(primero) * 1e7 / static_cast<double>(m_KSNHeader.Fs)));
  registro.PrimerFrame = primero;
  registro.EscritosPor = recording::InicioDeDerivados::Autor::Proceso;
  if (!m_Esy->ProcesarTodo()) {
    registro.Desde = m_Esy->ProcesarDesde();
    registro.Hasta = m_Esy->ProcesarHasta();
  }
  try {
    registro.Descripcion = Entitys::EnsayoToJson(*m_Esy);
  } catch (const Entitys::TestDescriptionError&) {
    // Not writable as JSON (a number that is not finite): the record names none.
  }
  std::string error;
  if (!recording::EscribirInicio(n_PathName, registro, &error)) {
    return Fallo(RProcces::FileWrite, error + " (the derived files are in place, but not where they start)");
  }
  return RProcces::Bien;
}

}  // namespace

RProcces PLBService::Procesar(const EventoPtr& Pe, bool Limpiar) {
  m_UltimoError.clear();
  RProcces r = Preparar();
  Ubicacion ubicacion;
  if (r == RProcces::Bien) r = Ubicar(ubicacion);
  int64_t inicio = 0, cantidad = 0;
  if (r == RProcces::Bien) r = RangoDeFrames(inicio, cantidad);
  if (r != RProcces::Bien) return r;
  if (inicio > (INT64_MAX - m_KSNDataInicio) / m_FrameSize ||
      m_KSNFile.Seek(m_KSNDataInicio + inicio * m_FrameSize, platform::File::From::Begin) < 0) {
    return Fallo(RProcces::ErrorCfg, m_KSNFileName.string() + ": cannot be positioned at frame " + std::to_string(inicio));
  }
  if (cantidad <= 0) return r;
  // The recording's gap record lies in its own folder, beside the raw file.
  const auto huecos = recording::LeerHuecos(m_KSNFileName.parent_path() / m_KSNFileName.stem());
  Reemplazo reemplazo(n_PathName);
  // Threads beyond the tasks of a stage would only wait.
  const auto hilos = std::min<int32_t>(m_Hilos, processing::ProcesoPorBloques::TareasPorEtapa(processing::n_Modelo));
  Corrida corrida(ubicacion, *m_Esy, huecos.value_or(std::vector<recording::tagKSNFileHueco>{}), reemplazo,
                  std::max(hilos, 1));
  r = corrida.Ejecutar(inicio, cantidad, Pe);
  corrida.Cerrar();
  if (r != RProcces::Bien || !corrida.PrimerFrame()) return r;  // the folder stays as it was
  std::string error;
  if (!corrida.Confirmar(Limpiar, error)) return Fallo(RProcces::FileWrite, error);
  return RegistrarInicio(inicio + *corrida.PrimerFrame());
}

std::vector<std::string> PLBService::AdaptarTriggers() {
  std::vector<std::string> notas;
  if (!m_Esy || !m_KSNFile.IsOpen()) return notas;
  for (size_t i = 0; i < m_Esy->Triggers().size(); ++i) {
    const auto& t = m_Esy->Triggers()[i];
    if (!t) continue;
    const bool deCanal = t->TipoDeEnt() == Entitys::TipoDeEntrada::CanalDeMedida;
    const int32_t numero = deCanal ? t->Canal() : t->TriggerIndex();
    for (uint16_t k = 0; k < m_KSNHeader.CantTriggers; ++k) {
      const uint16_t w = m_TriggerInput[k];
      if (((w & recording::kTriggerEnCanal) != 0) != deCanal || (w & recording::kNumeroDeEntrada) != numero) continue;
      const bool analogico = deCanal || (w & recording::kTriggerAnalogico) != 0;
      if (analogico == (t->TipoDeTrg() == Entitys::TipoDeTrigger::Analogico)) break;
      t->TipoDeTrg(analogico ? Entitys::TipoDeTrigger::Analogico : Entitys::TipoDeTrigger::Flancos);
      notas.push_back("Triggers[" + std::to_string(i) + "]: " + (deCanal ? "channel " : "input ") +
                      std::to_string(numero) + " is recorded as " + (analogico ? "analog samples" : "edge words") +
                      ", read as such (TipoDeTrg " + (analogico ? "1" : "0") + ")");
      break;
    }
  }
  return notas;
}

void PLBService::Hilos(int32_t Cantidad) { m_Hilos = std::max(Cantidad, 1); }

std::optional<DateTime> PLBService::InicioDeDerivados() {
  if (!m_Esy || !m_KSNFile.IsOpen()) return std::nullopt;
  const float fs = m_Esy->Fs();
  if (!(fs > 0.0f && fs <= 24000.0f)) return std::nullopt;
  const int64_t T = static_cast<int32_t>(24000.0f / fs);
  const int64_t tickAct = TicksPorIntervalo(TactDeProceso(m_Esy->TiempoDeActualizacion()));
  if (tickAct <= 0) return std::nullopt;
  int64_t inicio = 0;
  if (!m_Esy->ProcesarTodo()) {
    const double fsGrabado = m_KSNHeader.Fs;
    inicio = Truncar(fsGrabado * static_cast<double>(m_Esy->ProcesarDesde().Ticks() - FechaInicial().Ticks()) / 1e7) -
             Truncar(m_Esy->TiempoDeEstablecimiento() * fsGrabado);
    if (inicio < 0) return std::nullopt;
  }
  // Frames until the second that completes the settling time (at least one second).
  const int64_t segundos = std::max(m_Esy->TiempoDeEstablecimiento(), 1);
  const int64_t hastaEstablecido = (segundos * kTicksPorSegundo + T - 1) / T;
  // The files open at the first interval boundary after that frame: the boundary in the
  // same frame is reached before the second is counted. With intervals not longer than
  // a frame every frame is a boundary.
  int64_t hastaApertura = hastaEstablecido + 1;
  if (tickAct > T) {
    const int64_t intervalo = hastaEstablecido * T / tickAct + 1;
    hastaApertura = (intervalo * tickAct + T - 1) / T;
  }
  return FechaInicial().AddTicks(Truncar(static_cast<double>(inicio + hastaApertura) * 1e7 / m_KSNHeader.Fs));
}

}  // namespace Corvel::Brantel::Analyzer::Service
