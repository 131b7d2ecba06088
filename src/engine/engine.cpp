#include "engine/engine.h"

#include <array>
#include <mutex>

#include "engine/cpu_sampler.h"
#include "engine/prcs_motor.h"
#include "engine/sound_motor.h"

namespace engine {

using platform::Event;

std::atomic<int32_t> m_Inst{0};
std::atomic<uint32_t> m_Ip{0};
std::atomic<int32_t> m_TdF{0};

Event m_ProcessEndEvt{Event::Reset::Manual};
Event m_ProcessSrtEvt{Event::Reset::Auto};
Event m_ProcessRdyEvt{Event::Reset::Manual};
Event m_InstRwpSrtEvt{Event::Reset::Auto};
Event m_InstRwpRdyEvt{Event::Reset::Manual};
Event m_InstFdoSrtEvt{Event::Reset::Auto};
Event m_InstFdoRdyEvt{Event::Reset::Manual};
Event m_SoundSrtEvt{Event::Reset::Auto};
Event m_SoundRdyEvt{Event::Reset::Manual};
Event m_SoundEndEvt{Event::Reset::Manual};
Event m_SoundCbkEvt{Event::Reset::Auto};

platform::ThreadHandle m_PrcsThrdHnd;
platform::ThreadHandle m_RwpThrdHnd;
platform::ThreadHandle m_FdoThrdHnd;

std::atomic<int32_t> m_PrcsSegCtr{0};
std::atomic<int32_t> m_FrameSegCtr{0};
std::atomic<int32_t> m_FrameErrCtr{0};
std::atomic<int32_t> m_FrameRtxCtr{0};
std::atomic<int32_t> m_FrameDesCtr{0};
std::atomic<int32_t> m_LoggCtr{0};
std::atomic<uint64_t> m_FileSegCtr{0};
alignas(64) std::atomic<uint32_t> m_FrameInIdx{0};
alignas(64) std::atomic<uint32_t> m_FrameOutIdx{0};
std::atomic<uint32_t> m_FrameErrInIdx{0};
std::atomic<uint32_t> m_FrameErrOutIdx{0};
std::atomic<int32_t> m_UsoCPUTotal{0};
std::atomic<int32_t> m_UsoCPUInst{0};
std::atomic<int32_t> m_UsoCPUPrcs{0};

std::atomic<bool> m_Grabar{false};
std::atomic<bool> m_Grabando{false};
std::atomic<bool> m_GrabarFecha{false};
std::atomic<bool> m_GrabarKsnFile{true};

namespace {

struct InstrumentMotors {
  std::atomic<Motor> request{nullptr};
  std::atomic<Motor> stream{nullptr};
};

std::array<InstrumentMotors, kMaxInstrumentKind + 1> g_InstrumentMotors;
std::atomic<Motor> g_ProcessingMotor{nullptr};

Motor InstrumentMotor(bool request) {
  const int32_t kind = m_Inst.load(std::memory_order_relaxed);
  if (kind < 0 || kind > kMaxInstrumentKind) return nullptr;
  const auto& motors = g_InstrumentMotors[static_cast<size_t>(kind)];
  return (request ? motors.request : motors.stream).load(std::memory_order_acquire);
}

void Run(Motor motor) {
  if (motor) motor();
}

// Every run thread: announce idle and wait for a start in one atomic step, run the
// motor, then end the run for everyone (a motor that returns ends the run).
[[noreturn]] void KSNPrcsThread() {
  platform::SetCurrentThreadPriority(platform::ThreadPriority::Highest);
  for (;;) {
    platform::SignalAndWait(m_ProcessRdyEvt, m_ProcessSrtEvt);
    platform::SetProcessRealtime(true);
    Run(g_ProcessingMotor.load(std::memory_order_acquire));
    m_ProcessEndEvt.Set();
    platform::SetProcessRealtime(false);
  }
}

[[noreturn]] void KSNRwpThread() {
  platform::SetCurrentThreadPriority(platform::ThreadPriority::TimeCritical);
  for (;;) {
    platform::SignalAndWait(m_InstRwpRdyEvt, m_InstRwpSrtEvt);
    Run(InstrumentMotor(true));
    m_ProcessEndEvt.Set();
  }
}

[[noreturn]] void KSNFdoThread() {
  platform::SetCurrentThreadPriority(platform::ThreadPriority::TimeCritical);
  for (;;) {
    platform::SignalAndWait(m_InstFdoRdyEvt, m_InstFdoSrtEvt);
    Run(InstrumentMotor(false));
    m_ProcessEndEvt.Set();
  }
}

// The sound thread has its own events and does not end the measurement run.
[[noreturn]] void KSNSndThread() {
  platform::SetCurrentThreadPriority(platform::ThreadPriority::AboveNormal);
  for (;;) {
    platform::SignalAndWait(m_SoundRdyEvt, m_SoundSrtEvt);
    KSNSoundMotor();
  }
}

std::once_flag g_InitOnce;

// Serialises connects from several front-end threads: between the idle check and the
// reset of the ready events no second connect may slip in, or both would start a run.
std::mutex g_ConnectLock;

}  // namespace

void Init() {
  std::call_once(g_InitOnce, [] {
    // The engine's own processing loop, unless a test registered a stand-in before the start.
    if (g_ProcessingMotor.load(std::memory_order_acquire) == nullptr) RegisterProcessingMotor(KSNPrcsMotor);
    // The socket library needs no start-up here, and the USB driver's lock is a
    // static mutex of the driver; only the threads remain to be started.
    m_PrcsThrdHnd = platform::StartThread(KSNPrcsThread);
    m_RwpThrdHnd = platform::StartThread(KSNRwpThread);
    m_FdoThrdHnd = platform::StartThread(KSNFdoThread);
    platform::StartThread(KSNSndThread);
    platform::StartThread(KSNUPCThread);
  });
}

bool KSNConnect(int32_t Inst, uint32_t Ip) {
  std::lock_guard guard(g_ConnectLock);
  if (!platform::WaitAll({&m_ProcessRdyEvt, &m_InstRwpRdyEvt, &m_InstFdoRdyEvt}, 0)) return false;
  m_ProcessRdyEvt.ResetEvent();
  m_InstRwpRdyEvt.ResetEvent();
  m_ProcessEndEvt.ResetEvent();
  // The stream thread's ready event stays set: the request motor resets it when it
  // releases the stream thread.

  constexpr auto relaxed = std::memory_order_relaxed;
  m_LoggCtr.store(0, relaxed);
  m_PrcsSegCtr.store(0, relaxed);
  m_FrameSegCtr.store(0, relaxed);
  m_FrameErrCtr.store(0, relaxed);
  m_FrameRtxCtr.store(0, relaxed);
  m_FrameDesCtr.store(0, relaxed);
  m_FileSegCtr.store(0, relaxed);
  m_Grabar.store(false, relaxed);
  m_Grabando.store(false, relaxed);
  m_Inst.store(Inst, relaxed);
  m_FrameErrInIdx.store(0, relaxed);
  m_FrameErrOutIdx.store(0, relaxed);
  m_FrameInIdx.store(0, relaxed);
  m_FrameOutIdx.store(0, relaxed);
  m_TdF.store(0, relaxed);
  m_Ip.store(Ip, relaxed);

  // Setting the events publishes the values above to the started threads.
  m_ProcessSrtEvt.Set();
  m_InstRwpSrtEvt.Set();
  return true;
}

void KSNDisconnect(uint32_t WaitTime) {
  m_ProcessEndEvt.Set();
  platform::WaitAll({&m_ProcessRdyEvt, &m_InstRwpRdyEvt, &m_InstFdoRdyEvt}, WaitTime);
}

void RegisterInstrumentMotors(int kind, Motor requestMotor, Motor streamMotor) {
  if (kind < 0 || kind > kMaxInstrumentKind) return;
  auto& motors = g_InstrumentMotors[static_cast<size_t>(kind)];
  motors.request.store(requestMotor, std::memory_order_release);
  motors.stream.store(streamMotor, std::memory_order_release);
}

void RegisterProcessingMotor(Motor motor) { g_ProcessingMotor.store(motor, std::memory_order_release); }

}  // namespace engine
