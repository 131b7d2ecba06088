// End-to-end support: simulated KSN units on loopback, the settings that point the
// driver at them, a probe-and-tachometer test description with its machine truth, and
// a recorder of the service's callbacks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "entities/ensayo_json.h"
#include "platform/clock.h"
#include "service/ksn_service.h"
#include "settings/settings.h"
#include "sim/ksn/ksn_unit.h"

namespace e2e {

using Corvel::Brantel::Analyzer::Entitys::Equipo;
using Corvel::Brantel::Analyzer::Service::KSNService;
using TipoDeError = KSNService::TipoDeError;
using TipoDeFalla = KSNService::TipoDeFalla;

inline uint32_t HostOrder(const std::string& dotted) {
  uint32_t a = 0;
  for (size_t start = 0, i = 0; i < 4; ++i) {
    const size_t dot = dotted.find('.', start);
    a = a << 8 | static_cast<uint32_t>(std::stoi(dotted.substr(start, dot - start)));
    start = dot + 1;
  }
  return a;
}

// The machine: 3000 rpm; channel 0 a proximity probe (7.87 mV/um, -9 V bias) seeing
// 40 um at 1X and 12 um at 2X; channel 1 an accelerometer (100 mV/g, 12 V bias);
// a once-per-revolution mark on trigger input 0.
inline constexpr double kRpm = 3000;
inline const sim::OrderComponent k1X{1, 40, 30};
inline const sim::OrderComponent k2X{2, 12, 120};
inline constexpr double kNoise = 0.05;

inline sim::MachineModel ProbeMachine() {
  std::vector<sim::ChannelModel> channels(2);
  channels[0] = {7.87, -9000, {k1X, k2X}, kNoise};
  channels[1] = {100, 12000, {{1, 0.2, 10}, {3, 0.1, 200}}, 0.001};
  std::vector<sim::TachModel> tachs(2);
  tachs[0].present = true;
  return sim::MachineModel({sim::SpeedProfile::Kind::Constant, kRpm, kRpm, 0}, channels, tachs, 99);
}

// One probe on channel 1 (1-based), the tachometer on trigger input 1; a displacement
// waveform; RMS, peak-to-peak, speed and the tracked 1X.
inline const char* kProbeTest = R"({
  "Fs": 24000, "TiempoDeMedicion": 1000, "TiempoDeActualizacion": 500, "TiempoDeEstablecimiento": 2,
  "GrabarSensores": true,
  "Puntos": [
    { "Canal": 1, "Sensor": 3, "Sensibilidad": 7.87, "Gap": -10, "Iepe": false, "VdcCheck": true,
      "VdcLow": -18, "VdcHigh": -2, "Angulo": 0, "Trigger": 0 },
    { "Canal": 2, "Sensor": 1, "Sensibilidad": 100, "Iepe": true, "VdcLow": 8, "VdcHigh": 16 }
  ],
  "Triggers": [
    { "TipoDeEnt": 0, "TriggerIndex": 1, "Flanco": 0, "NivelDeDisparo": 50, "NivelDeHisteresis": 25,
      "TensionMinima": 1, "Angulo": 0 }
  ],
  "FormasDeOnda": [ { "Punto": 0, "Magnitud": 3, "Fs": 3000, "Fmin": 2, "Fmax": 800 } ],
  "Variables": [
    { "Tipo": 0, "Fdo": 0 },
    { "Tipo": 2, "Fdo": 0 },
    { "Tipo": 5, "Trigger": 0 },
    { "Tipo": 4, "Fdo": 0, "Orden": 1, "Ciclos": 4, "Presentacion": 0 }
  ]
})";
enum Variable { kRms = 0, kPeakToPeak = 1, kSpeed = 2, kTracked1X = 3 };

inline void ConfigureProbeTest(const char* json = kProbeTest) {
  KSNService::Config(Corvel::Brantel::Analyzer::Entitys::EnsayoFromJson(json, "probe test"));
}

inline sim::KsnUnitConfig UnitConfig(int generation, const std::string& address = "127.0.0.2") {
  sim::KsnUnitConfig c;
  c.generation = generation;
  c.serial = generation == 1 ? "0042" : "5414-00123";
  c.channels = generation == 1 ? 16 : 8;
  c.address = address;
  c.guardA = settings::Number(settings::Setting::Ksn1GuardA);
  c.guardB = settings::Number(settings::Setting::Ksn1GuardB);
  c.guard2 = settings::Number(settings::Setting::Ksn2Guard);
  c.calibrationSeed = static_cast<uint32_t>(generation * 17 + address.back());
  c.model = ProbeMachine();
  return c;
}

// Points the driver at a unit's ports (every unit of a test shares them) and the
// discovery broadcast at loopback.
inline void PointSettingsAt(const sim::KsnUnit& unit) {
  using settings::Setting;
  ASSERT_TRUE(settings::Set(Setting::BroadcastAddress, "127.255.255.255"));
  ASSERT_TRUE(settings::Set(Setting::KsnControlPort, std::to_string(unit.ControlPort())));
  ASSERT_TRUE(settings::Set(Setting::KsnDiscoveryPort, std::to_string(unit.DiscoveryPort())));
  const auto stream = unit.Config().generation == 1 ? Setting::KsnStreamPortV1 : Setting::KsnStreamPortV2;
  ASSERT_TRUE(settings::Set(stream, std::to_string(unit.StreamPort())));
}

// Starts a unit on the ports of its configuration (0: the system's choice); a test
// failure saying why when it cannot.
inline std::unique_ptr<sim::KsnUnit> StartUnit(sim::KsnUnitConfig c) {
  std::string error;
  auto unit = std::make_unique<sim::KsnUnit>(std::move(c));
  if (!unit->Start(&error)) {
    ADD_FAILURE() << error;
    return nullptr;
  }
  return unit;
}

// What the service reported.
struct Reported {
  std::optional<TipoDeError> error;
  std::shared_ptr<Equipo> errorEquipo;
  std::shared_ptr<Equipo> connected;
  std::optional<TipoDeFalla> disconnected;
  int connectErrors = 0;
  int variableReady = 0;
};

// Records the service's callbacks, which arrive on engine threads.
class Callbacks {
 public:
  Callbacks() {
    handles_[0] = KSNService::AddOnConnectError([this](TipoDeError e, std::shared_ptr<Equipo> eqp) {
      Note([&](Reported& r) {
        r.error = e;
        r.errorEquipo = eqp;
        ++r.connectErrors;
      });
    });
    handles_[1] = KSNService::AddOnConnected([this](std::shared_ptr<Equipo> eqp) {
      Note([&](Reported& r) { r.connected = eqp; });
    });
    handles_[2] = KSNService::AddOnDisconnected([this](TipoDeFalla f) { Note([&](Reported& r) { r.disconnected = f; }); });
    handles_[3] = KSNService::AddOnVariableReady([this] { Note([&](Reported& r) { ++r.variableReady; }); });
  }
  ~Callbacks() {
    KSNService::RemoveOnConnectError(handles_[0]);
    KSNService::RemoveOnConnected(handles_[1]);
    KSNService::RemoveOnDisconnected(handles_[2]);
    KSNService::RemoveOnVariableReady(handles_[3]);
  }
  // Waits up to `ms` [ms] until done(reported) holds; false on time-out.
  template <typename Done>
  bool WaitFor(Done done, int ms) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done(reported_); });
  }
  Reported Now() {
    std::lock_guard lock(m_);
    return reported_;
  }

 private:
  template <typename Change>
  void Note(Change change) {
    {
      std::lock_guard lock(m_);
      change(reported_);
    }
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  Reported reported_;
  KSNService::CallbackHandle handles_[4]{};
};

// Connects to the unit at `address` and waits for the outcome; the connected unit's
// description, or nothing (with a test failure) on a connect error or time-out.
inline std::shared_ptr<Equipo> Connect(Callbacks& seen, const std::string& address = "127.0.0.2") {
  if (!KSNService::ConnectKsn(static_cast<int32_t>(HostOrder(address)))) {
    ADD_FAILURE() << "the engine is busy";
    return nullptr;
  }
  if (!seen.WaitFor([](const Reported& r) { return r.connected || r.error; }, 5000)) {
    ADD_FAILURE() << "no connection outcome within 5 s";
    return nullptr;
  }
  const Reported r = seen.Now();
  if (r.error) ADD_FAILURE() << "connect error " << static_cast<int>(*r.error);
  return r.connected;
}

// Waits until `seconds` [s] of frames have been processed.
inline bool ProcessedSeconds(Callbacks& seen, int seconds, int limitMs = 20000) {
  return seen.WaitFor([&](const Reported&) { return KSNService::TiempoDeMedicion() >= seconds; }, limitMs);
}

// Waits for OnDisconnected; its failure type, or nothing on time-out.
inline std::optional<TipoDeFalla> Disconnected(Callbacks& seen, int ms) {
  seen.WaitFor([](const Reported& r) { return r.disconnected.has_value(); }, ms);
  return seen.Now().disconnected;
}

// Ends any run and waits for the engine to fall idle.
inline void Idle() { KSNService::Disconnect(5000); }

}  // namespace e2e
