/*
 * Checks how runs of the engine are started, refused and ended, using motors that do no work but
 * hold a run open until the end event. An accepted connect wakes the request motor, which in turn
 * releases the stream motor; a disconnect raises the end event that all of them poll. Idle means
 * that all three ready events are set, and a connect is accepted only then. Engine state and run
 * counters are global to the program, so tests compare counters with their value at the start and
 * end the runs they begin.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "platform/clock.h"
#include "service/ksn_service.h"

using Corvel::Brantel::Analyzer::Service::KSNService;

namespace {

constexpr int kHoldingInstrument = engine::kFirstTestInstrument;  // runs until told to end
std::atomic<int> g_RequestRuns{0};
std::atomic<int> g_StreamRuns{0};

// A request motor that releases the stream thread as a driver does, then waits for
// the end of the run, polling the end event.
void HoldingRequestMotor() {
  ++g_RequestRuns;
  // The ready event is cleared before the stream thread is released. In the other order a short
  // stream run could set it first and have it cleared afterwards, and the engine would never look
  // idle again.
  engine::m_InstFdoRdyEvt.ResetEvent();
  engine::m_InstFdoSrtEvt.Set();
  // The polls come at most 10 ms apart, so a run ends shortly after the end event is set.
  while (!engine::m_ProcessEndEvt.Wait(10)) {}
}

void HoldingStreamMotor() {
  ++g_StreamRuns;
  while (!engine::m_ProcessEndEvt.Wait(10)) {}
}

void HoldingProcessingMotor() {
  while (!engine::m_ProcessEndEvt.Wait(10)) {}
}

// With 0 ms this only looks at the present state, which the tests use to show that a disconnect
// has already done the waiting.
bool WaitIdle(uint32_t ms) {
  return platform::WaitAll({&engine::m_ProcessRdyEvt, &engine::m_InstRwpRdyEvt, &engine::m_InstFdoRdyEvt}, ms);
}

// The callbacks capture `this`, so the destructor has to remove them before the counter
// disappears. The count is atomic because they may be called on engine threads.
struct CallbackCounter {
  std::atomic<int> count{0};
  KSNService::CallbackHandle handles[4]{};
  CallbackCounter() {
    handles[0] = KSNService::AddOnConnectError([this](auto, auto) { ++count; });
    handles[1] = KSNService::AddOnConnected([this](auto) { ++count; });
    handles[2] = KSNService::AddOnDisconnected([this](auto) { ++count; });
    handles[3] = KSNService::AddOnVariableReady([this] { ++count; });
  }
  ~CallbackCounter() {
    KSNService::RemoveOnConnectError(handles[0]);
    KSNService::RemoveOnConnected(handles[1]);
    KSNService::RemoveOnDisconnected(handles[2]);
    KSNService::RemoveOnVariableReady(handles[3]);
  }
};

class Handshake : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The motors are registered before the threads start, so that no run can begin without them.
    engine::RegisterInstrumentMotors(kHoldingInstrument, HoldingRequestMotor, HoldingStreamMotor);
    engine::RegisterProcessingMotor(HoldingProcessingMotor);
    KSNService::EnsureStarted();
  }
  // A run left finishing in the background would make the test's first connect fail, so each test
  // starts from idle.
  void SetUp() override { ASSERT_TRUE(WaitIdle(5000)) << "the engine did not fall idle"; }
};

TEST_F(Handshake, ConnectRightAfterStartSucceedsOnceTheThreadsWait) {
  // The first test of the program: the threads have just been started.
  EXPECT_TRUE(engine::KSNConnect(kHoldingInstrument, 0x7F000001));
  engine::KSNDisconnect(5000);
  EXPECT_TRUE(WaitIdle(0));
}

TEST_F(Handshake, SecondConnectIsRefusedWhileARunIsActive) {
  const int requestRuns = g_RequestRuns;
  ASSERT_TRUE(engine::KSNConnect(kHoldingInstrument, 0x7F000001));
  EXPECT_FALSE(engine::KSNConnect(kHoldingInstrument, 0x7F000001));
  EXPECT_FALSE(KSNService::ConnectKsn(0x7F000001));
  EXPECT_EQ(engine::m_Ip.load(), 0x7F000001u);  // the refused connect changed nothing
  EXPECT_EQ(engine::m_Inst.load(), kHoldingInstrument);

  KSNService::Disconnect(5000);
  EXPECT_TRUE(WaitIdle(0));
  // Three connects were tried on two paths, but only the accepted one may have reached the motor.
  EXPECT_EQ(g_RequestRuns, requestRuns + 1);
  EXPECT_EQ(engine::m_TdF.load(), 0);  // ended by Disconnect: Ninguna
  EXPECT_TRUE(engine::KSNConnect(kHoldingInstrument, 0x7F000002));
  engine::KSNDisconnect(5000);
}

TEST_F(Handshake, ConnectResetsTheRunCounters) {
  // Values other than zero, so that a counter the connect forgot would show. The holding motors do
  // not count anything, so zeroes read afterwards come from the connect.
  engine::m_FrameSegCtr = 9;
  engine::m_PrcsSegCtr = 9;
  engine::m_FrameErrCtr = 9;
  engine::m_FrameRtxCtr = 9;
  engine::m_LoggCtr = 9;
  engine::m_FileSegCtr = 9;
  engine::m_FrameInIdx = 9;
  engine::m_FrameOutIdx = 9;
  engine::m_TdF = 3;
  engine::m_Grabar = true;
  ASSERT_TRUE(engine::KSNConnect(kHoldingInstrument, 1));
  EXPECT_EQ(KSNService::TiempoDeComunicacion(), 0);
  EXPECT_EQ(KSNService::TiempoDeMedicion(), 0);
  EXPECT_EQ(KSNService::ErroresDeComunicacion(), 0);
  EXPECT_EQ(KSNService::Retransmisiones(), 0);
  EXPECT_EQ(KSNService::ContadorDeLoggs(), 0);
  EXPECT_EQ(KSNService::TiempoDeGrabacion(), 0);
  EXPECT_EQ(KSNService::UsoBufferMedicion(), 0);
  EXPECT_EQ(engine::m_TdF.load(), 0);
  EXPECT_FALSE(engine::m_Grabar.load());
  engine::KSNDisconnect(5000);
}

// Front-end threads that connect at the same moment: one run starts, the others are
// refused, and no start is left over to begin a run nobody asked for.
TEST_F(Handshake, ConnectsFromSeveralThreadsAtOnceStartOneRun) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    const int requestRuns = g_RequestRuns;
    std::atomic<int> accepted{0};
    // Holds the callers until all four have arrived, so that their connects overlap as closely as
    // possible; the hundred rounds give different interleavings a chance.
    std::latch go(kThreads);
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
      callers.emplace_back([&] {
        go.arrive_and_wait();
        if (engine::KSNConnect(kHoldingInstrument, 1)) ++accepted;
      });
    }
    for (std::thread& caller : callers) caller.join();
    ASSERT_EQ(accepted, 1) << "round " << round;
    engine::KSNDisconnect(5000);
    ASSERT_TRUE(WaitIdle(5000));
    ASSERT_EQ(g_RequestRuns, requestRuns + 1) << "round " << round;
    // A losing connect that had still set a start event would show here, or as an extra run in the
    // count above.
    EXPECT_FALSE(engine::m_ProcessSrtEvt.IsSet()) << "round " << round;
    EXPECT_FALSE(engine::m_InstRwpSrtEvt.IsSet()) << "round " << round;
  }
}

TEST_F(Handshake, NegativeDisconnectWaitWaitsUntilIdle) {
  ASSERT_TRUE(engine::KSNConnect(kHoldingInstrument, 1));
  // A negative time means no limit, so the engine must already be idle when the call returns.
  KSNService::Disconnect(-1);
  EXPECT_TRUE(WaitIdle(0));
}

TEST_F(Handshake, ShortDisconnectWaitLeavesTheRunFinishingInTheBackground) {
  ASSERT_TRUE(engine::KSNConnect(kHoldingInstrument, 1));
  // Without a wait, the threads see the end event at their next poll and the run
  // finishes in the background; a connect is accepted once they are idle again.
  engine::KSNDisconnect(0);
  ASSERT_TRUE(WaitIdle(5000));
  EXPECT_TRUE(engine::KSNConnect(kHoldingInstrument, 1));
  engine::KSNDisconnect(5000);
}

TEST_F(Handshake, KindWithoutMotorsEndsByItselfWithoutCallbacks) {
  CallbackCounter callbacks;
  const int streamRuns = g_StreamRuns;
  // No motors are registered for kind 4. The run therefore has nothing to hold it open and must
  // set the end event without a disconnect.
  ASSERT_TRUE(engine::KSNConnect(4, 0));
  EXPECT_TRUE(WaitIdle(5000)) << "a run of kind 4 must end by itself";
  EXPECT_TRUE(engine::m_ProcessEndEvt.IsSet());
  EXPECT_EQ(callbacks.count, 0);
  EXPECT_EQ(g_StreamRuns, streamRuns);  // the stream thread was never released
  EXPECT_TRUE(engine::KSNConnect(kHoldingInstrument, 1));
  engine::KSNDisconnect(5000);
}

TEST_F(Handshake, StreamThreadIsReleasedByTheRequestMotor) {
  const int streamRuns = g_StreamRuns;
  ASSERT_TRUE(engine::KSNConnect(kHoldingInstrument, 1));
  // The connect returns before the stream thread has necessarily run, so this waits up to 500 * 10
  // ms = 5 s for it.
  for (int i = 0; i < 500 && g_StreamRuns == streamRuns; ++i) platform::SleepMs(10);
  EXPECT_EQ(g_StreamRuns, streamRuns + 1);
  // Cleared by the request motor and not set again until the stream motor returns, which is why
  // the engine does not count as idle during a run.
  EXPECT_FALSE(engine::m_InstFdoRdyEvt.IsSet());
  engine::KSNDisconnect(5000);
  EXPECT_TRUE(engine::m_InstFdoRdyEvt.IsSet());
}

}  // namespace
