/*
 * Checks how KSNService keeps and calls its event subscribers, and two status readings it computes
 * from engine counters. The callback tests subscribe lambdas, raise the event directly and compare
 * what the lambdas recorded in local variables. The subscriptions and counters outlive a single
 * test, so each test removes its handles before the captured locals go away and sets the counters
 * it changed back to zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "service/ksn_service.h"

using Corvel::Brantel::Analyzer::Service::KSNService;

namespace {

TEST(Callbacks, RaisedInOrderOfSubscription) {
  std::vector<std::string> calls;
  const auto a = KSNService::AddOnVariableReady([&] { calls.push_back("a"); });
  const auto b = KSNService::AddOnVariableReady([&] { calls.push_back("b"); });
  const auto c = KSNService::AddOnVariableReady([&] { calls.push_back("c"); });
  KSNService::RaiseOnVariableReady();
  KSNService::RemoveOnVariableReady(b);
  KSNService::RaiseOnVariableReady();
  KSNService::RemoveOnVariableReady(a);
  KSNService::RemoveOnVariableReady(c);
  KSNService::RaiseOnVariableReady();
  // The first raise adds a, b, c; the second, with b gone, adds a, c; the third finds no
  // subscriber and adds nothing.
  EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "a", "c"}));
}

TEST(Callbacks, RaisingWithoutSubscribersDoesNothing) {
  // Every kind, once subscribed and unsubscribed again: nobody is called, nothing fails.
  int calls = 0;
  // The handlers take auto parameters because only the number of calls matters here, not what they
  // carry.
  const auto connectError = KSNService::AddOnConnectError([&](auto, auto) { ++calls; });
  const auto disconnected = KSNService::AddOnDisconnected([&](auto) { ++calls; });
  const auto variableReady = KSNService::AddOnVariableReady([&] { ++calls; });
  const auto soundStart = KSNService::AddOnSoundStart([&] { ++calls; });
  const auto soundStop = KSNService::AddOnSoundStop([&] { ++calls; });
  const auto saveInit = KSNService::AddOnSaveInit([&](auto) { ++calls; });
  KSNService::RemoveOnConnectError(connectError);
  KSNService::RemoveOnDisconnected(disconnected);
  KSNService::RemoveOnVariableReady(variableReady);
  KSNService::RemoveOnSoundStart(soundStart);
  KSNService::RemoveOnSoundStop(soundStop);
  KSNService::RemoveOnSaveInit(saveInit);
  KSNService::RaiseOnConnectError(KSNService::TipoDeError::NetOpen, nullptr);
  KSNService::RaiseOnDisconnected();
  KSNService::RaiseOnVariableReady();
  KSNService::RaiseOnSoundStart();
  KSNService::RaiseOnSoundStop();
  KSNService::RaiseOnSaveInit(platform::DateTime{});
  EXPECT_EQ(calls, 0);
}

TEST(Callbacks, SubscribingFromInsideAHandlerTakesEffectAtTheNextRaise) {
  int inner = 0;
  int outer = 0;
  KSNService::CallbackHandle innerHandle = 0;
  const auto outerHandle = KSNService::AddOnSoundStart([&] {
    ++outer;
    // The check against 0 makes only the first call subscribe, so it relies on a real handle never
    // being 0. Without it the second raise would add another inner handler that no handle could
    // remove.
    if (innerHandle == 0) innerHandle = KSNService::AddOnSoundStart([&] { ++inner; });
  });
  KSNService::RaiseOnSoundStart();
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(inner, 0);  // the list was taken as it was when raising began
  KSNService::RaiseOnSoundStart();
  EXPECT_EQ(outer, 2);
  EXPECT_EQ(inner, 1);
  KSNService::RemoveOnSoundStart(innerHandle);
  KSNService::RemoveOnSoundStart(outerHandle);
}

TEST(Callbacks, RemovingTakesOutOnlyTheEntryOfThatHandle) {
  int count = 0;
  auto handler = [&](KSNService::TipoDeFalla) { ++count; };
  // The same callable is subscribed twice, so only the handle tells the entries apart. After the
  // removals one raise must count 1: it would be 2 if nothing had been removed and 0 if both
  // entries had gone.
  const auto first = KSNService::AddOnDisconnected(handler);
  const auto second = KSNService::AddOnDisconnected(handler);
  KSNService::RemoveOnDisconnected(second);
  KSNService::RemoveOnDisconnected(second);  // already gone: nothing happens
  KSNService::RaiseOnDisconnected();
  EXPECT_EQ(count, 1);
  KSNService::RemoveOnDisconnected(first);
}

TEST(Callbacks, CarryTheirArguments) {
  KSNService::TipoDeFalla falla = KSNService::TipoDeFalla::Ninguna;
  const auto h = KSNService::AddOnDisconnected([&](KSNService::TipoDeFalla f) { falla = f; });
  // RaiseOnDisconnected takes no argument: the handler receives the reason held in m_TdF, which
  // must therefore be stored before the raise.
  engine::m_TdF.store(static_cast<int32_t>(KSNService::TipoDeFalla::KeepAlive));
  KSNService::RaiseOnDisconnected();
  EXPECT_EQ(falla, KSNService::TipoDeFalla::KeepAlive);
  engine::m_TdF.store(0);
  KSNService::RemoveOnDisconnected(h);

  KSNService::TipoDeError error = KSNService::TipoDeError::Ninguno;
  // Starts as false, so that true can only come from a handler that ran and was given a null
  // instrument.
  bool withoutInstrument = false;
  const auto e = KSNService::AddOnConnectError([&](KSNService::TipoDeError err, auto eqp) {
    error = err;
    withoutInstrument = eqp == nullptr;
  });
  KSNService::RaiseOnConnectError(KSNService::TipoDeError::UsbDriver, nullptr);
  EXPECT_EQ(error, KSNService::TipoDeError::UsbDriver);
  EXPECT_TRUE(withoutInstrument);
  KSNService::RemoveOnConnectError(e);
}

TEST(Status, UsoBufferMedicionIsTheRingFillInPercent) {
  struct Case { uint32_t in, out; int32_t percent; };
  // The fill is the distance from out to in as a share of 1048576 frames, rounded down: 524288
  // gives 50, and 1048575 gives 99 although just one frame is free. In the last case out is 2^32 -
  // 524288 + 100 and in is 100, so the unsigned difference is again 524288, or 50 percent.
  for (const Case c : {Case{0, 0, 0}, Case{524288, 0, 50}, Case{1048575, 0, 99},
                       Case{1048576 + 10, 10, 100},
                       // the indexes wrap around 32 bits; their difference still counts
                       Case{100, 0xFFFFFFFFu - 524287u + 100u, 50}}) {
    engine::m_FrameInIdx.store(c.in);
    engine::m_FrameOutIdx.store(c.out);
    EXPECT_EQ(KSNService::UsoBufferMedicion(), c.percent) << c.in << " - " << c.out;
  }
  engine::m_FrameInIdx.store(0);
  engine::m_FrameOutIdx.store(0);
}

TEST(Status, HoraDeMedicionAdvancesWithProcessedSecondsFromTheConnectionTime) {
  // Cut to the second like the start time it is compared with. Otherwise a connection in the same
  // second would seem earlier than before: 10:00:05.0 against 10:00:05.3.
  const auto before = platform::DateTime::NowLocal().TruncatedToSecond();
  // Zeroed before connecting, because HoraDeMedicion adds this counter to the start time and must
  // first equal it exactly.
  engine::m_PrcsSegCtr.store(0);
  KSNService::RaiseOnConnected(nullptr);
  const auto start = KSNService::FechaInicial();
  EXPECT_GE(start, before);
  EXPECT_EQ(start.Ticks() % platform::kTicksPerSecond, 0);  // fraction dropped
  EXPECT_EQ(KSNService::HoraDeMedicion(), start);
  engine::m_PrcsSegCtr.store(7);
  EXPECT_EQ(KSNService::HoraDeMedicion(), start.AddSeconds(7));
  engine::m_PrcsSegCtr.store(0);
}

}  // namespace
