/*
 * Gives the front end one entry point to the engine, the measurement model, the recordings and the
 * instrument drivers, and holds hardly any state of its own. Calls that need the engine running go
 * through EnsureStarted first. Config replaces the model only while the engine is idle; the
 * getters then read single values by index, under the model's shared lock where they touch its
 * arrays. An index outside the configuration yields a neutral value or does nothing, so callers
 * need not know the current array sizes.
 */
#include "service/ksn_service.h"

#include <atomic>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "drivers/ksn/ksn_discovery.h"
#include "drivers/quorra/qra_discovery.h"
#include "engine/engine.h"
#include "engine/sound_motor.h"
#include "entities/ensayo.h"
#include "entities/ensayo_json.h"
#include "processing/configuracion.h"
#include "processing/estado_de_valor.h"
#include "processing/modelo.h"
#include "recording/carpeta.h"

namespace Corvel::Brantel::Analyzer::Service {

void KSNService::EnsureStarted() {
  // Class initialisation: the start time is already the default date-time; the
  // engine starts its threads once.
  engine::Init();
}

// The returned handle is what the matching RemoveOn call takes, so a caller that wants to
// unsubscribe has to keep it.
KSNService::CallbackHandle KSNService::AddOnConnectError(DOnConnectError h) { return engine::AddOnConnectError(std::move(h)); }
KSNService::CallbackHandle KSNService::AddOnConnected(DOnConnected h) { return engine::AddOnConnected(std::move(h)); }
KSNService::CallbackHandle KSNService::AddOnDisconnected(DOnDisconnected h) { return engine::AddOnDisconnected(std::move(h)); }
KSNService::CallbackHandle KSNService::AddOnVariableReady(DOnVariableReady h) { return engine::AddOnVariableReady(std::move(h)); }
KSNService::CallbackHandle KSNService::AddOnSoundStart(DOnSoundStart h) { return engine::AddOnSoundStart(std::move(h)); }
KSNService::CallbackHandle KSNService::AddOnSoundStop(DOnSoundStop h) { return engine::AddOnSoundStop(std::move(h)); }
KSNService::CallbackHandle KSNService::AddOnSaveInit(DOnSaveInit h) { return engine::AddOnSaveInit(std::move(h)); }

void KSNService::RemoveOnConnectError(CallbackHandle h) { engine::RemoveOnConnectError(h); }
void KSNService::RemoveOnConnected(CallbackHandle h) { engine::RemoveOnConnected(h); }
void KSNService::RemoveOnDisconnected(CallbackHandle h) { engine::RemoveOnDisconnected(h); }
void KSNService::RemoveOnVariableReady(CallbackHandle h) { engine::RemoveOnVariableReady(h); }
void KSNService::RemoveOnSoundStart(CallbackHandle h) { engine::RemoveOnSoundStart(h); }
void KSNService::RemoveOnSoundStop(CallbackHandle h) { engine::RemoveOnSoundStop(h); }
void KSNService::RemoveOnSaveInit(CallbackHandle h) { engine::RemoveOnSaveInit(h); }

// The Raise methods go through the engine too, so the handler lists live there and this class
// keeps none.
void KSNService::RaiseOnConnectError(TipoDeError err, std::shared_ptr<Equipo> eqp) {
  engine::RaiseOnConnectError(err, std::move(eqp));
}
void KSNService::RaiseOnConnected(std::shared_ptr<Equipo> eqp) { engine::RaiseOnConnected(std::move(eqp)); }
void KSNService::RaiseOnDisconnected() { engine::RaiseOnDisconnected(); }
void KSNService::RaiseOnVariableReady() { engine::RaiseOnVariableReady(); }
void KSNService::RaiseOnSoundStart() { engine::RaiseOnSoundStart(); }
void KSNService::RaiseOnSoundStop() { engine::RaiseOnSoundStop(); }
void KSNService::RaiseOnSaveInit(DateTime Fecha) { engine::RaiseOnSaveInit(Fecha); }

// The address travels as a signed number. The cast keeps its 32 bits, so an address with the top
// bit set arrives negative and is passed on unchanged.
bool KSNService::ConnectKsn(int32_t Ip) {
  EnsureStarted();
  return engine::KSNConnect(engine::kInstrumentKsn, static_cast<uint32_t>(Ip));
}

// This instrument is connected without an address; 0 fills the parameter.
bool KSNService::ConnectHdn() {
  EnsureStarted();
  return engine::KSNConnect(engine::kInstrumentHalden, 0);
}

bool KSNService::ConnectQra(int32_t Ip) {
  EnsureStarted();
  return engine::KSNConnect(engine::kInstrumentQuorra, static_cast<uint32_t>(Ip));
}

void KSNService::Disconnect(int32_t WaitTime) {
  EnsureStarted();
  // A negative wait (such as -1) waits without limit, as that value does as an unsigned wait.
  engine::KSNDisconnect(WaitTime < 0 ? platform::kInfinite : static_cast<uint32_t>(WaitTime));
}

namespace {
// Enough for counters and flags that are read or set on their own: no other data is taken to be
// ready because of their value.
constexpr auto relaxed = std::memory_order_relaxed;
}

// The plain counter getters do not start the engine; they return whatever the counter holds at
// that moment.
int32_t KSNService::TiempoDeComunicacion() { return engine::m_FrameSegCtr.load(relaxed); }
int32_t KSNService::TiempoDeMedicion() { return engine::m_PrcsSegCtr.load(relaxed); }
int64_t KSNService::TiempoDeGrabacion() { return static_cast<int64_t>(engine::m_FileSegCtr.load(relaxed)); }

DateTime KSNService::HoraDeMedicion() { return engine::HoraDeMedicion(); }
DateTime KSNService::FechaInicial() { return engine::FechaInicial(); }

int32_t KSNService::UsoCPUInstrumento() { EnsureStarted(); return engine::m_UsoCPUInst.load(relaxed); }
int32_t KSNService::UsoCPUMedicion() { EnsureStarted(); return engine::m_UsoCPUPrcs.load(relaxed); }
int32_t KSNService::UsoCPUTotal() { EnsureStarted(); return engine::m_UsoCPUTotal.load(relaxed); }

int32_t KSNService::UsoBufferMedicion() {
  // The unsigned difference stays right when the input index has wrapped and the output index has
  // not: 5 - 0xFFFFFFFB gives 10.
  const uint32_t waiting = engine::m_FrameInIdx.load(std::memory_order_acquire) -
                           engine::m_FrameOutIdx.load(std::memory_order_acquire);
  // Percent of 2^20 frames, rounded down, with the shift as the division: 524288 waiting frames
  // give 52428800 >> 20 = 50, and fewer than 10486 give 0.
  return static_cast<int32_t>((waiting * 100u) >> 20);
}

int32_t KSNService::ErroresDeComunicacion() { return engine::m_FrameErrCtr.load(relaxed); }
int32_t KSNService::Retransmisiones() { return engine::m_FrameRtxCtr.load(relaxed); }
int32_t KSNService::DatagramasDescartados() { return engine::m_FrameDesCtr.load(relaxed); }
int32_t KSNService::ContadorDeLoggs() { return engine::m_LoggCtr.load(relaxed); }

// Adds inserted and removed edges over all triggers. The shared lock is held for the whole loop,
// so that m_Trg is not replaced while it is being walked.
int32_t KSNService::ReparacionesDeTacometro() {
  std::shared_lock lock(processing::m_SeccionModelo);
  uint32_t total = 0;
  for (const processing::PTrigger& t : processing::m_Trg) total += t.Reparador.Insertados.Load() + t.Reparador.Quitados.Load();
  return static_cast<int32_t>(total);
}

void KSNService::Save(const std::string& FileName) {
  EnsureStarted();
  recording::KSNSave(FileName);
}

// Only sets the flag; the engine reads it on its own side, and a recording is not started here.
void KSNService::SaveFechaDeGrabacion(bool Value) { engine::m_GrabarFecha.store(Value, relaxed); }

// A null note returns false before it is dereferenced. The note is passed by reference, so changes
// made while storing it reach the caller's object.
bool KSNService::InsertNota(const std::shared_ptr<KSNNota>& Nota) {
  return Nota != nullptr && recording::KSNInsertNota(*Nota);
}

std::vector<std::shared_ptr<KSNNota>> KSNService::GetNotas() { return recording::KSNGetNotas(); }

std::optional<std::vector<std::shared_ptr<KSNLogg>>> KSNService::GetLoggs(int32_t Inicio, int32_t Len) {
  return recording::KSNGetLoggs(Inicio, Len);
}

int32_t KSNService::CantidadDeLoggs() { return recording::KSNCantidadDeLoggs(); }

// --- test configuration ---

namespace {

// How long Config waits for the engine's threads to reach their idle state [ms]: they
// start with the class and need a moment the first time.
constexpr uint32_t kEsperaInactivo = 1000;

// True only when all three events are signalled within the limit, so one busy thread is enough to
// refuse. With the engine already idle the wait ends at once.
bool EngineInactivo() {
  return platform::WaitAll({&engine::m_ProcessRdyEvt, &engine::m_InstRwpRdyEvt, &engine::m_InstFdoRdyEvt},
                           kEsperaInactivo);
}

}  // namespace

// The order matters: the engine is started so that its threads can report idle, the idle check
// comes before anything is changed, and the recording settings follow the model. A null test
// starts the engine and changes nothing else.
void KSNService::Config(std::shared_ptr<Entitys::Ensayo> Esy) {
  EnsureStarted();
  if (!Esy) return;
  // The processing thread uses the arrays without a lock: never replace them under a run.
  if (!EngineInactivo()) {
    // Thrown before the first change, so the running measurement keeps its configuration,
    // recording flag and stored description.
    throw processing::ErrorDeConfiguracion(
        {"KSNService::Config: a measurement run is active (the engine is not idle); "
         "disconnect before configuring a test"});
  }
  // Runs before the two recording settings, so if it throws they still belong to the previous
  // test.
  processing::KSNConfig(Esy.get());
  engine::m_GrabarKsnFile.store(Esy->GrabarSensores(), relaxed);
  // Stored with every recording, so that it can be reprocessed as it was measured.
  std::string texto;
  // Only this one exception is absorbed: a test that cannot be written as JSON can still be
  // measured, and the configuration above stays in force.
  try {
    texto = Entitys::EnsayoToJson(*Esy);
  } catch (const Entitys::TestDescriptionError&) {
    // Not writable as JSON (a number that is not finite): the recording stores none.
  }
  // Reached on both paths. After a failed conversion the text is still empty, and handing it over
  // keeps the previous test's description from being stored with this one's recordings.
  recording::DescribirGrabacion(std::move(texto));
}

// --- measured values ---

namespace {

// Element `Idx` of a live array under the model's shared lock, or `neutro` when the
// index is outside the current configuration.
template <typename T, typename Leer>
auto LeerDe(const std::vector<T>& arreglo, int32_t Idx, Leer leer, decltype(leer(arreglo[0])) neutro) {
  // Taken before the size is read, so that the bounds check and the access see the same array.
  std::shared_lock lock(processing::m_SeccionModelo);
  // The sign is tested first because the cast would turn -1 into a huge index. With 3 elements, 0
  // to 2 are read and 3 returns `neutro`.
  if (Idx < 0 || static_cast<size_t>(Idx) >= arreglo.size()) return neutro;
  // The lock ends with this return, so `leer` has to hand back a value and not a reference into
  // the array.
  return leer(arreglo[static_cast<size_t>(Idx)]);
}

}  // namespace

// The stored number is cast straight to the enum, so the values of PuntoStatus must match those
// the processing writes to Estado.
KSNService::PuntoStatus KSNService::GetPuntoEstado(int32_t PntIdx) {
  return LeerDe(processing::m_Pnt, PntIdx,
                [](const processing::PPunto& p) { return static_cast<PuntoStatus>(p.Estado.Load()); },
                PuntoStatus::NoMedido);
}

// Divides by 1000 in double and rounds to float once, at the end: a stored -10250 reads as -10.25.
float KSNService::GetPuntoVdc(int32_t PntIdx) {
  return LeerDe(processing::m_Pnt, PntIdx,
                [](const processing::PPunto& p) { return static_cast<float>(static_cast<double>(p.Vdc.Load()) / 1000.0); },
                0.0f);
}

float KSNService::GetTriggerRpm(int32_t TrgIdx) {
  return LeerDe(processing::m_Trg, TrgIdx, [](const processing::PTrigger& t) { return t.Rpm.Load(); }, 0.0f);
}

// Takes no lock and no index: the flag belongs to the model as a whole, not to an array element.
// GetVariableEstado combines the same flag with a variable's own state.
bool KSNService::HuecoEnElIntervalo() { return processing::m_Modelo.Hueco.Load(); }

// 0 is returned for an index outside the configuration as well as for a measured 0; a caller that
// must tell them apart has to check its index.
float KSNService::GetVariableValor(int32_t VarIdx) {
  return LeerDe(processing::m_Var, VarIdx, [](const processing::PVar& v) { return v.Valor.Load(); }, 0.0f);
}

// Each getter locks and loads a single field, so value, phase and speed fetched by separate calls
// can come from different updates.
float KSNService::GetVariableFase(int32_t VarIdx) {
  return LeerDe(processing::m_Var, VarIdx, [](const processing::PVar& v) { return v.Fase.Load(); }, 0.0f);
}

float KSNService::GetVariableRpm(int32_t VarIdx) {
  return LeerDe(processing::m_Var, VarIdx, [](const processing::PVar& v) { return v.Rpm.Load(); }, 0.0f);
}

::entities::ValueStatus KSNService::GetVariableEstado(int32_t VarIdx) {
  // The state depends on the variable and on the gap flag of the interval, both read inside the
  // same call. An index outside the configuration reports Ok.
  return LeerDe(
      processing::m_Var, VarIdx,
      [](const processing::PVar& v) { return processing::EstadoDe(v, processing::m_Modelo.Hueco.Load()); },
      ::entities::ValueStatus::Ok);
}

// --- triggered captures ---

namespace {

// Callers use this pointer without holding the lock or before taking it, so it relies on the
// elements of m_PFdo staying where they are, unlike those of the arrays that Objeto reads.
processing::PPedidoFdo* Pedido(int32_t PFdoIdx) {
  if (PFdoIdx < 0 || static_cast<size_t>(PFdoIdx) >= processing::m_PFdo.size()) return nullptr;
  return &processing::m_PFdo[static_cast<size_t>(PFdoIdx)];
}

// The object at `Idx` of a live array, or none outside the configuration. The caller
// holds the model's shared lock.
template <typename T>
const T* Objeto(const std::vector<T>& arreglo, int32_t Idx) {
  if (Idx < 0 || static_cast<size_t>(Idx) >= arreglo.size()) return nullptr;
  return &arreglo[static_cast<size_t>(Idx)];
}

}  // namespace

// The lock covers both the lookups and FdoConfig, so the pointers are valid while the request
// takes them over. A bad PFdoIdx does nothing, whereas a bad FdoIdx or TrgIdx is passed on as
// null: FdoIdx2 = -1 configures the request with no second object.
void KSNService::PFdoConfig(int32_t PFdoIdx, int32_t FdoIdx1, int32_t FdoIdx2, int32_t TrgIdx) {
  processing::PPedidoFdo* pedido = Pedido(PFdoIdx);
  if (pedido == nullptr) return;
  std::shared_lock lock(processing::m_SeccionModelo);
  pedido->FdoConfig(Objeto(processing::m_Fdo, FdoIdx1), Objeto(processing::m_Fdo, FdoIdx2),
                    Objeto(processing::m_Trg, TrgIdx));
}

// FdoTrgIdx is looked up in m_Fdo, not in m_Trg: it names the signal whose samples are compared
// with the levels, and is null when outside the array. The lock is held until Iniciar returns, as
// in PFdoConfig.
void KSNService::PFdoIniciar(int32_t PFdoIdx, TipoDeDisparo TdD, int32_t Len, int32_t PreTrgLen,
                             int32_t Ciclos, int32_t FdoTrgIdx, float TrgNivel, float ArmNivel,
                             TipoDeFlanco TdF) {
  processing::PPedidoFdo* pedido = Pedido(PFdoIdx);
  if (pedido == nullptr) return;
  std::shared_lock lock(processing::m_SeccionModelo);
  pedido->Iniciar(static_cast<int32_t>(TdD), Len, PreTrgLen, Ciclos, Objeto(processing::m_Fdo, FdoTrgIdx),
                  TrgNivel, ArmNivel, static_cast<int32_t>(TdF));
}

// Needs no model lock, since it looks up nothing in the arrays that Config replaces.
void KSNService::PFdoDetener(int32_t PFdoIdx) {
  if (processing::PPedidoFdo* pedido = Pedido(PFdoIdx)) pedido->Detener();
}

// A request that does not exist reads as Inactivo, so polling with a bad index looks like a
// capture that was not started.
KSNService::PFdoStatus KSNService::PFdoEstado(int32_t PFdoIdx) {
  processing::PPedidoFdo* pedido = Pedido(PFdoIdx);
  return pedido == nullptr ? PFdoStatus::Inactivo : static_cast<PFdoStatus>(pedido->Estado());
}

// Returned by value, so the caller owns its samples. An empty vector also stands for a request
// that does not exist.
std::vector<float> KSNService::PFdoGetMuestrasFdo1(int32_t PFdoIdx) {
  processing::PPedidoFdo* pedido = Pedido(PFdoIdx);
  return pedido == nullptr ? std::vector<float>{} : pedido->MuestrasFdo1();
}

std::vector<float> KSNService::PFdoGetMuestrasFdo2(int32_t PFdoIdx) {
  processing::PPedidoFdo* pedido = Pedido(PFdoIdx);
  return pedido == nullptr ? std::vector<float>{} : pedido->MuestrasFdo2();
}

std::vector<float> KSNService::PFdoGetMuestrasTrg(int32_t PFdoIdx) {
  processing::PPedidoFdo* pedido = Pedido(PFdoIdx);
  return pedido == nullptr ? std::vector<float>{} : pedido->MuestrasTrg();
}

// Returns 0 for a request that does not exist, which can equal a real start of the axis.
float KSNService::PFdoGetXmin(int32_t PFdoIdx) {
  processing::PPedidoFdo* pedido = Pedido(PFdoIdx);
  return pedido == nullptr ? 0.0f : pedido->Xmin();
}

// --- sound output ---

bool KSNService::SoundStart(int32_t FdoIdx, float SoundLevel) {
  EnsureStarted();
  float fs = 0;
  {
    // The inner block releases the lock before the sound engine is called; only the rate is copied
    // out, and the object is passed on by index rather than by pointer.
    std::shared_lock lock(processing::m_SeccionModelo);
    if (FdoIdx < 0 || static_cast<size_t>(FdoIdx) >= processing::m_Fdo.size()) return false;
    fs = processing::m_Fdo[static_cast<size_t>(FdoIdx)].Fs;
  }
  return engine::KSNSoundStart(FdoIdx, fs, SoundLevel);
}

void KSNService::SoundStop() {
  EnsureStarted();
  engine::KSNSoundStop();
}

float KSNService::SoundLevel() { return engine::m_SndLevel.load(relaxed); }

// Goes through the engine's setter instead of storing into m_SndLevel, while the getter above
// reads that value directly.
void KSNService::SoundLevel(float value) { engine::KSNSetSoundLevel(value); }

// The result is optional, so no value and an empty list are different answers; both pass through
// as the driver gives them.
std::optional<std::vector<std::shared_ptr<Entitys::KsnEty>>> KSNService::SearchKsn() {
  EnsureStarted();
  return drivers::KsnSearch();
}

std::optional<std::vector<std::shared_ptr<Entitys::QraEty>>> KSNService::SearchQra() {
  EnsureStarted();
  return drivers::QraSearch();
}

int32_t KSNService::ConfigKsn(const std::shared_ptr<Entitys::KsnEty>& ksn, int32_t ip, uint8_t mac) {
  EnsureStarted();
  // -1 for a missing description, without calling the driver; any other result is the driver's
  // own.
  if (!ksn) return -1;
  return drivers::KsnConfig(*ksn, static_cast<uint32_t>(ip), mac);
}

}  // namespace Corvel::Brantel::Analyzer::Service
