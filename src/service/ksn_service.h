// KSNService: the class-wide facade through which the front end drives a live
// measurement. It has no per-object state; its first use starts the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "boundary/entities.h"
#include "engine/events.h"
#include "entities/value_status.h"
#include "platform/datetime.h"

namespace Corvel::Brantel::Analyzer::Entitys {
class Ensayo;
}

namespace Corvel::Brantel::Analyzer::Service {

using Entitys::Equipo;
using Entitys::KSNLogg;
using Entitys::KSNNota;
using platform::DateTime;

class KSNService {
 public:
  // How a run ended and why a connect failed; defined with the engine's events.
  using TipoDeFalla = engine::TipoDeFalla;
  using TipoDeError = engine::TipoDeError;
  enum class PuntoStatus : int32_t { NoMedido = 0, Bien = 1, TensionBaja = 2, TensionAlta = 3 };
  enum class PFdoStatus : int32_t {
    Cargando = 0, Desarmado = 1, Armado = 2, Disparado = 3, Listo = 4, Inactivo = 5
  };
  enum class TipoDeDisparo : int32_t { Ninguno = 0, Nivel = 1, Externo = 2, Ciclos = 3 };
  enum class TipoDeFlanco : int32_t { Ascendente = 1, Descendente = 2, Ambos = 3 };

  // Callback signatures, after the callbacks they carry (the engine's events hold the
  // lists; the operations below forward to them).
  using DOnConnectError = engine::DOnConnectError;
  using DOnConnected = engine::DOnConnected;
  using DOnDisconnected = engine::DOnDisconnected;
  using DOnVariableReady = engine::DOnVariableReady;
  using DOnSoundStart = engine::DOnSoundStart;
  using DOnSoundStop = engine::DOnSoundStop;
  using DOnSaveInit = engine::DOnSaveInit;

  // Identifies one subscription; removing takes out the entry added with it.
  using CallbackHandle = engine::CallbackHandle;

  KSNService() = delete;

  // --- subscription (serialised by one class-wide lock) ---
  static CallbackHandle AddOnConnectError(DOnConnectError handler);
  static CallbackHandle AddOnConnected(DOnConnected handler);
  static CallbackHandle AddOnDisconnected(DOnDisconnected handler);
  static CallbackHandle AddOnVariableReady(DOnVariableReady handler);
  static CallbackHandle AddOnSoundStart(DOnSoundStart handler);
  static CallbackHandle AddOnSoundStop(DOnSoundStop handler);
  static CallbackHandle AddOnSaveInit(DOnSaveInit handler);
  static void RemoveOnConnectError(CallbackHandle handle);
  static void RemoveOnConnected(CallbackHandle handle);
  static void RemoveOnDisconnected(CallbackHandle handle);
  static void RemoveOnVariableReady(CallbackHandle handle);
  static void RemoveOnSoundStart(CallbackHandle handle);
  static void RemoveOnSoundStop(CallbackHandle handle);
  static void RemoveOnSaveInit(CallbackHandle handle);

  // --- raising (engine and drivers): subscribers in order, on the calling thread ---
  static void RaiseOnConnectError(TipoDeError err, std::shared_ptr<Equipo> eqp);
  static void RaiseOnConnected(std::shared_ptr<Equipo> eqp);  // sets m_FechaInicial first
  static void RaiseOnDisconnected();                          // passes m_TdF
  static void RaiseOnVariableReady();
  static void RaiseOnSoundStart();
  static void RaiseOnSoundStop();
  static void RaiseOnSaveInit(DateTime Fecha);

  // --- connection ---
  // True when the run was started; the outcome arrives through the callbacks.
  static bool ConnectKsn(int32_t Ip);
  static bool ConnectHdn();
  static bool ConnectQra(int32_t Ip);
  static void Disconnect(int32_t WaitTime);  // [ms]; negative: without limit

  // --- KSN units on the network ---
  // The units that answered a search broadcast, in order of arrival; nothing when the
  // broadcast could not be sent.
  static std::optional<std::vector<std::shared_ptr<Entitys::KsnEty>>> SearchKsn();
  // Asks the unit `ksn` to take the address `ip` (first octet most significant; `mac`
  // goes to first-generation units): -1 on error, else the number of units that
  // confirmed, `ksn` then describing the last of them. For a first-generation unit
  // whose serial number is not a decimal number it throws std::invalid_argument
  // (std::out_of_range beyond 32 bits) and sends nothing.
  static int32_t ConfigKsn(const std::shared_ptr<Entitys::KsnEty>& ksn, int32_t ip, uint8_t mac);

  // --- Quorra analysers on the network ---
  // The analysers that answered a search broadcast, in order of arrival; nothing when
  // the search socket could not be prepared or the broadcast could not be sent.
  static std::optional<std::vector<std::shared_ptr<Entitys::QraEty>>> SearchQra();

  // --- status figures (lock-free; a value may be one update old) ---
  static int32_t TiempoDeComunicacion();  // [s] of frames received
  static int32_t TiempoDeMedicion();      // [s] of frames processed
  static int64_t TiempoDeGrabacion();     // [ms] recorded
  static DateTime HoraDeMedicion();       // time of the data being processed (local)
  static int32_t UsoCPUInstrumento();     // [% of one processor]
  static int32_t UsoCPUMedicion();        // [% of one processor]
  static int32_t UsoCPUTotal();           // [% of the machine]
  static int32_t UsoBufferMedicion();     // frame ring fill [%]
  static int32_t ErroresDeComunicacion();
  static int32_t Retransmisiones();
  // Datagrams dropped in this run: late duplicates, and numbers too far ahead that the
  // next datagram did not confirm.
  static int32_t DatagramasDescartados();
  static int32_t ContadorDeLoggs();
  // Edges repaired since the run's configuration, all triggers together (the triggers'
  // ToleranciaDeReparacion): lost ones put back and extra ones dropped.
  static int32_t ReparacionesDeTacometro();

  // --- recording, notes and event log ---
  // Requests a recording into raw file FileName (its folder is beside it, named after
  // it without extension); the files open at the next update interval, once the
  // OnSaveInit handler has answered SaveFechaDeGrabacion(true).
  static void Save(const std::string& FileName);
  static void SaveFechaDeGrabacion(bool Value);
  // Stores a note of the recording (a new one when its Id is negative, else over note
  // Id) and sets its Id; false when the notes file cannot be written.
  static bool InsertNota(const std::shared_ptr<KSNNota>& Nota);
  static std::vector<std::shared_ptr<KSNNota>> GetNotas();
  // Up to Len log entries from entry Inicio on; nothing when the log cannot be positioned.
  static std::optional<std::vector<std::shared_ptr<KSNLogg>>> GetLoggs(int32_t Inicio, int32_t Len);
  static int32_t CantidadDeLoggs();

  // --- test configuration ---
  // Rebuilds the measurement model from the test description (none: no change) and
  // stops the three captures. Refused while a run is active, and for a description
  // that breaks the consistency rules: both throw processing::ErrorDeConfiguracion
  // (processing/configuracion.h, a std::runtime_error) listing every fault, and the
  // configuration in place stays as it was.
  static void Config(std::shared_ptr<Entitys::Ensayo> Esy);

  // --- measured values of the last update interval (an index outside the current
  // configuration gives 0, or NoMedido) ---
  static PuntoStatus GetPuntoEstado(int32_t PntIdx);
  static float GetPuntoVdc(int32_t PntIdx);       // DC level [V]
  static float GetTriggerRpm(int32_t TrgIdx);     // [rev/min]
  static float GetVariableValor(int32_t VarIdx);  // [the variable's units]
  static float GetVariableFase(int32_t VarIdx);   // [degrees], tracked orders
  static float GetVariableRpm(int32_t VarIdx);    // [cycles/min], tracked orders
  // Whether the variable's value can be trusted (entities/value_status.h): a gap in the
  // last update interval (HuecoEnElIntervalo), its source point's DC supervision, its
  // trigger's speed. Ok outside the configuration.
  static ::entities::ValueStatus GetVariableEstado(int32_t VarIdx);
  // Whether the results of the last update interval draw on a gap of the stream (lost
  // data, zero frames in its place), whether or not the test treats gaps.
  static bool HuecoEnElIntervalo();

  // --- triggered captures, PFdoIdx 0 to 2 (another index: nothing happens, or
  // Inactivo, an empty array, 0) ---
  // Binds waveforms FdoIdx1 and FdoIdx2 and trigger TrgIdx; an index outside the
  // configuration binds none.
  static void PFdoConfig(int32_t PFdoIdx, int32_t FdoIdx1, int32_t FdoIdx2, int32_t TrgIdx);
  // Len, PreTrgLen [samples]; Ciclos: revolutions (TdD Ciclos); FdoTrgIdx: the level
  // source (TdD Nivel), none when outside the configuration; TrgNivel, ArmNivel: levels
  // as magnitudes [source units]. A capture that does not fit (Len + 3 > 65535,
  // PreTrgLen > Len + 1, negative lengths) or a level capture without its source is
  // refused: the request stays Inactivo.
  static void PFdoIniciar(int32_t PFdoIdx, TipoDeDisparo TdD, int32_t Len, int32_t PreTrgLen,
                          int32_t Ciclos, int32_t FdoTrgIdx, float TrgNivel, float ArmNivel,
                          TipoDeFlanco TdF);
  static void PFdoDetener(int32_t PFdoIdx);
  static PFdoStatus PFdoEstado(int32_t PFdoIdx);
  static std::vector<float> PFdoGetMuestrasFdo1(int32_t PFdoIdx);
  static std::vector<float> PFdoGetMuestrasFdo2(int32_t PFdoIdx);
  static std::vector<float> PFdoGetMuestrasTrg(int32_t PFdoIdx);  // edge times [s]
  // Time from the trigger edge to the sample just before the triggering one [s].
  static float PFdoGetXmin(int32_t PFdoIdx);

  // --- sound output ---
  // Plays waveform FdoIdx through the audio output (the AudioBackend setting), with
  // SoundLevel the amplitude [waveform units] that maps to full scale. False, raising
  // nothing, when FdoIdx names no configured waveform, the sound is already playing or
  // the device cannot be opened (no sound device: false at once).
  static bool SoundStart(int32_t FdoIdx, float SoundLevel);
  // Ends the sound; waits at most 200 ms for the sound thread to fall idle.
  static void SoundStop();
  static float SoundLevel();
  static void SoundLevel(float value);  // takes effect at once, also while playing

  // Start of the measurement (local time, whole seconds); default before the first
  // connection.
  static DateTime FechaInicial();

  // Runs the class initialisation if it has not run yet (every operation calls it).
  static void EnsureStarted();
};

}  // namespace Corvel::Brantel::Analyzer::Service
