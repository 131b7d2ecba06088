// Test fixture: runs of the real engine threads fed by the in-process frame source,
// with the callbacks observed.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/prcs_motor.h"
#include "engine/test_frame_source.h"
#include "entities/ensayo_json.h"
#include "platform/clock.h"
#include "platform/event.h"
#include "service/ksn_service.h"

namespace testutil {

using Corvel::Brantel::Analyzer::Service::KSNService;
using engine::testsource::Fuente;

inline bool WaitIdle(uint32_t ms) {
  return platform::WaitAll({&engine::m_ProcessRdyEvt, &engine::m_InstRwpRdyEvt, &engine::m_InstFdoRdyEvt}, ms);
}

class LiveRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine::testsource::Registrar();
    KSNService::EnsureStarted();
  }

  void SetUp() override {
    ASSERT_TRUE(WaitIdle(10000)) << "the engine did not fall idle";
    engine::RegisterProcessingMotor(engine::KSNPrcsMotor);
    handles_[0] = KSNService::AddOnVariableReady([this] { OnVariableReady(); });
    handles_[1] = KSNService::AddOnDisconnected([this](KSNService::TipoDeFalla falla) {
      disconnected_.store(static_cast<int>(falla));
    });
    handles_[2] = KSNService::AddOnSaveInit([this](platform::DateTime fecha) {
      std::lock_guard guard(lock_);
      saveInits_.push_back(fecha);
      KSNService::SaveFechaDeGrabacion(acceptSave_);
    });
  }

  void TearDown() override {
    KSNService::RemoveOnVariableReady(handles_[0]);
    KSNService::RemoveOnDisconnected(handles_[1]);
    KSNService::RemoveOnSaveInit(handles_[2]);
    KSNService::Disconnect(10000);
  }

  static void Configure(const std::string& json) {
    KSNService::Config(Corvel::Brantel::Analyzer::Entitys::EnsayoFromJson(json, "test description"));
  }

  // Starts a run of the configured test fed by `fuente`.
  void Start(const Fuente& fuente) {
    {
      std::lock_guard guard(lock_);
      readyAtFrame_.clear();
      readyAtFrame_.reserve(4096);  // noting a frame must not allocate on the processing thread
    }
    disconnected_ = -1;
    engine::testsource::Configurar(fuente);
    ASSERT_TRUE(engine::KSNConnect(engine::testsource::kInstrumento, 0x7F000001));
  }

  // Waits until the run has ended and every run thread is idle; false on time-out.
  bool WaitEnd(uint32_t limitMs = 120000) {
    const uint64_t deadline = platform::MonotonicNs() + uint64_t{limitMs} * 1'000'000;
    while (disconnected_ < 0) {
      if (platform::MonotonicNs() > deadline) return false;
      platform::SleepMs(2);
    }
    return WaitIdle(limitMs);
  }

  // Runs `fuente` to the end; the source ends the run after fuente.Frames frames.
  void RunToEnd(const Fuente& fuente) {
    Start(fuente);
    ASSERT_TRUE(WaitEnd()) << "the run did not end";
  }

  // m_FrameOutIdx at every OnVariableReady of the last run.
  std::vector<uint32_t> ReadyAtFrames() {
    std::lock_guard guard(lock_);
    return readyAtFrame_;
  }

  int Disconnected() const { return disconnected_; }

  // Runs on the processing thread at every OnVariableReady, after the frame count is
  // noted; set before the run starts.
  std::function<void(int readyCount)> onReady_;
  bool acceptSave_ = true;
  std::mutex lock_;
  std::vector<platform::DateTime> saveInits_;

 private:
  void OnVariableReady() {
    int count = 0;
    {
      std::lock_guard guard(lock_);
      readyAtFrame_.push_back(engine::m_FrameOutIdx.load());
      count = static_cast<int>(readyAtFrame_.size());
    }
    if (onReady_) onReady_(count);
  }

  KSNService::CallbackHandle handles_[3]{};
  std::vector<uint32_t> readyAtFrame_;
  std::atomic<int> disconnected_{-1};
};

// A source of `frames` frames as fast as the loop takes them.
inline Fuente FastSource(uint64_t frames) {
  Fuente fuente;
  fuente.Frames = frames;
  return fuente;
}

}  // namespace testutil
