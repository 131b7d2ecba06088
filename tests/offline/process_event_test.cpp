// ProcessEvent: subscribers called in order, unsubscribing, also from inside a
// handler, and Cancel set from another thread while an operation reads it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "offline/process_event.h"

namespace {

using Corvel::Brantel::Analyzer::Entitys::ProcessEvent;

TEST(ProcessEventTest, SubscribersRunInOrderAndLeaveWhenRemoved) {
  ProcessEvent pe;
  pe.RaiseOnAdvance(1);  // no subscriber: nothing
  std::vector<int> llamadas;
  const auto a = pe.AddOnAdvance([&](float v) { llamadas.push_back(static_cast<int>(v)); });
  ProcessEvent::CallbackHandle b = 0;
  b = pe.AddOnAdvance([&](float v) {
    llamadas.push_back(100 + static_cast<int>(v));
    pe.RemoveOnAdvance(b);  // a handler removing itself runs to its end
    pe.RemoveOnAdvance(a);
  });
  pe.AddOnAdvance([&](float v) { llamadas.push_back(200 + static_cast<int>(v)); });
  pe.RaiseOnAdvance(5);
  pe.RaiseOnAdvance(6);
  pe.RemoveOnAdvance(12345);  // unknown: nothing
  EXPECT_EQ(llamadas, (std::vector<int>{5, 105, 205, 206}));
  EXPECT_FALSE(pe.Cancel());
}

TEST(ProcessEventTest, ARaiseFromInsideAHandlerReachesEverySubscriber) {
  ProcessEvent pe;
  std::vector<float> vistos;
  pe.AddOnAdvance([&](float v) {
    vistos.push_back(v);
    if (v < 2) pe.RaiseOnAdvance(v + 1);
  });
  pe.AddOnAdvance([&](float v) { vistos.push_back(-v); });
  pe.RaiseOnAdvance(0);
  EXPECT_EQ(vistos, (std::vector<float>{0, 1, 2, -2, -1, -0.0f}));
}

TEST(ProcessEventTest, CancelSetFromAnotherThreadIsSeen) {
  ProcessEvent pe;
  std::atomic<bool> listo{false};
  std::thread otro([&] {
    while (!listo.load()) std::this_thread::yield();
    pe.Cancel(true);
  });
  listo = true;
  while (!pe.Cancel()) pe.RaiseOnAdvance(0);
  otro.join();
  EXPECT_TRUE(pe.Cancel());
}

}  // namespace
