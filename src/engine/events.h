// The engine's events towards the front end: the subscriber lists of the seven
// callbacks, raising them, and the measurement clock (the start of the measurement,
// set as a run connects, and the time of the data being processed). The engine, the
// drivers and the recording raise them; the facade (KSNService) subscribes through
// them and passes the same types on to the front end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "boundary/entities.h"
#include "platform/datetime.h"

namespace engine {

using Corvel::Brantel::Analyzer::Entitys::Equipo;

// How a run ended (the m_TdF of the run).
enum class TipoDeFalla : int32_t {
  Ninguna = 0, Secuencia = 1, TimeOut = 2, OverRun = 3, KeepAlive = 4, FileOpen = 5, FileWrite = 6
};
// Why a connect failed.
enum class TipoDeError : int32_t {
  Ninguno = 0, Configs = 1, Start = 2,
  NetOpen = 0x11, NetConnect = 0x12,
  UsbOpen = 0x21, UsbConnect = 0x22, UsbDriver = 0x23
};

// Callback signatures, after the callbacks they carry.
using DOnConnectError = std::function<void(TipoDeError err, std::shared_ptr<Equipo> eqp)>;
using DOnConnected = std::function<void(std::shared_ptr<Equipo> eqp)>;
using DOnDisconnected = std::function<void(TipoDeFalla Falla)>;
using DOnVariableReady = std::function<void()>;
using DOnSoundStart = std::function<void()>;
using DOnSoundStop = std::function<void()>;
using DOnSaveInit = std::function<void(platform::DateTime Fecha)>;

// Identifies one subscription; removing takes out the entry added with it.
using CallbackHandle = uint64_t;

// --- subscription (serialised by one lock for all lists) ---
CallbackHandle AddOnConnectError(DOnConnectError handler);
CallbackHandle AddOnConnected(DOnConnected handler);
CallbackHandle AddOnDisconnected(DOnDisconnected handler);
CallbackHandle AddOnVariableReady(DOnVariableReady handler);
CallbackHandle AddOnSoundStart(DOnSoundStart handler);
CallbackHandle AddOnSoundStop(DOnSoundStop handler);
CallbackHandle AddOnSaveInit(DOnSaveInit handler);
void RemoveOnConnectError(CallbackHandle handle);
void RemoveOnConnected(CallbackHandle handle);
void RemoveOnDisconnected(CallbackHandle handle);
void RemoveOnVariableReady(CallbackHandle handle);
void RemoveOnSoundStart(CallbackHandle handle);
void RemoveOnSoundStop(CallbackHandle handle);
void RemoveOnSaveInit(CallbackHandle handle);

// --- raising: subscribers in order, on the calling thread ---
void RaiseOnConnectError(TipoDeError err, std::shared_ptr<Equipo> eqp);
void RaiseOnConnected(std::shared_ptr<Equipo> eqp);  // sets FechaInicial first
void RaiseOnDisconnected();                          // passes m_TdF
void RaiseOnVariableReady();
void RaiseOnSoundStart();
void RaiseOnSoundStop();
void RaiseOnSaveInit(platform::DateTime Fecha);

// --- measurement clock ---
// Start of the measurement (local time, whole seconds); default before the first
// connection.
platform::DateTime FechaInicial();
// Time of the data being processed (local): FechaInicial plus the seconds processed.
platform::DateTime HoraDeMedicion();

}  // namespace engine
