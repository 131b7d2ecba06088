// PLBService: finished recordings, read back. One reader per process, class-level
// operations only, all on the caller's thread; its state is apart from the live
// engine's, so a recording can be read while an instrument measures.
//
// - The raw file (recording/ksn_file.h): Open, the header getters, and the offline
//   rerun of the measurement model over its frames (Procesar), cutting a time range
//   into a new raw file (CopiarKSN).
// - The derived files of the recording folder given to Init (waveforms, edge words,
//   variables, vectors): waveforms at an instant, averaged synchronously, trends and
//   envelopes, edge times, speeds, speed profiles, vectors and Bode data. These need
//   only Init, not an open raw file.
//
// Time reference of every extraction: instants are measured from FechaInicial of the
// test description, the instant of entry 0 of every derived file. An index outside
// the description's lists, a negative count and a nonsensical rate give an absent
// result, as every failure of an extraction does.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boundary/entities.h"
#include "entities/ensayo.h"
#include "offline/curva_liviana.h"
#include "offline/process_event.h"
#include "platform/datetime.h"

namespace Corvel::Brantel::Analyzer::Service {

using Entitys::CurvaLiviana;
using Entitys::Ensayo;
using Entitys::KSNLogg;
using Entitys::KSNNota;
using Entitys::ProcessEvent;
using platform::DateTime;

// Result of Procesar and CopiarKSN.
enum class RProcces : int32_t {
  Bien = 0,
  Cancelado = 1,
  ErrorCfg = 2,  // the description does not fit the recording, or the raw file cannot be sized or positioned
  FileOpen = 3,  // creating a derived file failed
  FileRead = 4,  // reading the raw file failed
  FileWrite = 5,  // writing a derived file failed
  FileDstOpen = 3,  // creating the copy failed
  FileDstRead = 4,
  FileDstWrite = 5,  // writing the copy failed
};

class PLBService {
 public:
  using Serie = std::vector<float>;
  using CurvaPtr = std::shared_ptr<CurvaLiviana>;
  using EventoPtr = std::shared_ptr<ProcessEvent>;

  PLBService() = delete;

  // --- recording reader ---
  // Takes the test description and, when it is present, the recording folder PrjPath.
  static void Init(std::shared_ptr<Ensayo> Esy, const std::string& PrjPath);
  // Opens and checks a raw file. On failure the recording open before, if any, stays
  // open and untouched; on success it is closed and replaced.
  static bool Open(const std::string& FileName);
  static void Close();
  static bool Opened();
  static DateTime FechaInicial();  // recording start, local time
  static DateTime FechaFinal();    // last whole second of data, local time
  static float Fs();               // [samples/s]
  static int32_t CantCanales();
  // Whole frames of the open recording (a truncated last frame is none); 0 when none is
  // open.
  static int64_t Frames();
  static int32_t CantTriggers();
  // Input words by 0-based position; a position outside the header's counts gives 0
  // (false).
  static int32_t CanalEntrada(int32_t Index);
  static bool TriggerFromChannel(int32_t Index);
  static int32_t TriggerEntrada(int32_t Index);
  static bool TriggerAnalogico(int32_t Index);

  // Why the last Open, Procesar or CopiarKSN failed, naming the file, field or list
  // position; empty after a success. For messages to a person (the results themselves
  // are what the operations define).
  static const std::string& UltimoError();

  // --- extraction from the derived files ---
  // A waveform block from the sample before the edge after Fecha, over Ciclos
  // revolutions of trigger Trg, averaged synchronously over Promedios revolutions.
  // Xmin, Xmax: times of the first and last sample from that edge [s]; Xint: the
  // exact duration of the Ciclos revolutions [s].
  static std::optional<Serie> GetFormaDeOnda(int32_t Fdo, int32_t Trg, int32_t Ciclos, int32_t Promedios,
                                             DateTime Fecha, float& Xmin, float& Xmax, float& Xint);
  // Tiempo [s] of waveform from the sample at or before Fecha; with Promedios above 1
  // averaged with the blocks that stand in the same place to later edges of Trg.
  // Xmin, Xmax: times of the first and last sample from Fecha [s].
  static std::optional<Serie> GetFormaDeOnda(int32_t Fdo, int32_t Trg, float Tiempo, int32_t Promedios,
                                             DateTime Fecha, float& Xmin, float& Xmax);
  // The waveform from Desde to Hasta: values, or a 2000-bin min/max envelope; progress
  // and cancellation through Pe.
  static CurvaPtr GetFormaDeOnda(int32_t Fdo, DateTime Desde, DateTime Hasta, const EventoPtr& Pe);
  // The same four on a variable's values (one per update interval).
  static std::optional<Serie> GetVariable(int32_t Var, int32_t Trg, int32_t Ciclos, int32_t Promedios,
                                          DateTime Fecha, float& Xmin, float& Xmax, float& Xint);
  static std::optional<Serie> GetVariable(int32_t Var, int32_t Trg, float Tiempo, int32_t Promedios,
                                          DateTime Fecha, float& Xmin, float& Xmax);
  // Cantidad values (phases when Fase) from the update interval of Desde on.
  static std::optional<Serie> GetVariable(int32_t Var, bool Fase, DateTime Desde, int32_t Cantidad);
  // The values from Desde to Hasta, averaged down to MaxValores means when longer than
  // twice that.
  static std::optional<Serie> GetVariable(int32_t Var, DateTime Desde, DateTime Hasta, int32_t MaxValores);
  static CurvaPtr GetVariable(int32_t Var, DateTime Desde, DateTime Hasta, const EventoPtr& Pe);
  static CurvaPtr GetFase(int32_t Var, DateTime Desde, DateTime Hasta, const EventoPtr& Pe);
  // Cantidad samples of the waveform file from sample MuestraInicial; needs no Init.
  static std::optional<Serie> GetFdo(int32_t Fdo, int32_t MuestraInicial, int32_t Cantidad);
  // Tiempo [s] of an analog trigger's signal [mV] from Fecha.
  static std::optional<Serie> GetTrgAnalogSignal(int32_t Trg, float Tiempo, DateTime Fecha, float& Xmin,
                                                 float& Xmax);

  // --- offline processing, copy, delete, notes and log (need Init and Open) ---
  // Checks the description against every rule and the recording before anything is
  // written, writes the derived files into a staging folder and moves them over the
  // folder's own only when the run ends with Bien, then writes the folder's start
  // record (recording/archivos_laterales.h); any other result leaves the folder as it
  // was. Limpiar: also remove the folder's derived files this run did not write (those
  // of objects no longer described), once it has succeeded.
  static RProcces Procesar(const EventoPtr& Pe, bool Limpiar = false);
  // A description whose triggers say edge words (TipoDeTrg 0) where the open recording
  // holds analog samples, or the other way round, is made to read them as recorded:
  // TipoDeTrg of the description given to Init changes. One note per trigger changed.
  static std::vector<std::string> AdaptarTriggers();
  // Threads that Procesar runs the objects of each processing stage of a block on, and
  // the derived-file writes of an interval (the caller included; never more than a
  // stage has objects); the results are the same whatever the number. 1 at start;
  // values below 1 count as 1.
  static void Hilos(int32_t Cantidad);
  // The instant of entry 0 of the derived files that Procesar writes with the current
  // description and recording; nothing when there is no description or no open
  // recording, or the description's timing is unusable.
  static std::optional<DateTime> InicioDeDerivados();
  static RProcces CopiarKSN(const std::string& DstFileName, DateTime Desde, DateTime Hasta, const EventoPtr& Pe);
  static void ProcesarDelete();
  static bool InsertNota(const std::shared_ptr<KSNNota>& Nota);
  static std::vector<std::shared_ptr<KSNNota>> GetNotas();
  static std::optional<std::vector<std::shared_ptr<KSNLogg>>> GetLoggs(int32_t Inicio, int32_t Len);
  static int32_t CantidadDeLoggs();

  // --- trigger and vector analysis of the derived files ---
  // Edge times [s] from the window start in a window of Tiempo [s] at display rate Fs
  // [samples/s] (0 or less: the acquisition rate) from Fecha; with SeekFirst the window
  // starts one display sample before the first edge after Fecha.
  static std::optional<Serie> GetTrigger(int32_t Trg, float Fs, float Tiempo, DateTime Fecha, bool SeekFirst);
  // The same for a route display: absent when the window holds fewer than ten display
  // samples per edge.
  static std::optional<Serie> GetTriggerRout(int32_t Trg, float Fs, float Tiempo, DateTime Fecha, bool SeekFirst);
  // Mean speed over the edges of the window [rev/min]; 0 below 30 or without two edges.
  static float GetTriggerRpm(int32_t Trg, float Fs, float Tiempo, DateTime Fecha, bool SeekFirst);
  // When the speed of trigger Trg passed each of Cantidad speeds from RpmInicial to
  // RpmFinal [rev/min] between Desde and Hasta; speeds never passed are left out.
  static std::optional<std::vector<DateTime>> GetTiemposDeRpm(int32_t Trg, float RpmInicial, float RpmFinal,
                                                             int32_t Cantidad, DateTime Desde, DateTime Hasta);
  // The vector record of tracking variable Var nearest to Fecha, within one update
  // interval. Amp [the variable's presentation], Fase [degrees], Rpm [cycles/min].
  static bool GetVector(int32_t Var, DateTime Fecha, float& Amp, float& Fase, float& Rpm);
  // The vector records between Desde and Hasta, kept each time the speed has moved by
  // DeltaRpm [cycles/min] or DeltaTiempo [ms] has passed since the last kept one.
  static bool GetBode(std::vector<float>& Amp, std::vector<float>& Fase, std::vector<float>& Rpm, int32_t Var,
                      DateTime Desde, DateTime Hasta, float DeltaRpm, int32_t DeltaTiempo);
};

}  // namespace Corvel::Brantel::Analyzer::Service
