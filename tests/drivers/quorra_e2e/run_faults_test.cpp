// Runs over a faulty network and runs that end on their own: recovery without a gap,
// and the reason reported.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "qra_e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class QraRunFaults : public ::testing::Test {
 protected:
  void TearDown() override {
    Idle();
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  // Connects to a QRA200 with `fault`; false (with a failure) when it does not connect.
  bool Run(void (*fault)(sim::QraFaults&)) {
    auto config = QraConfig("QRA200");
    fault(config.faults);
    analyser_ = StartAnalyser(config);
    if (!analyser_) return false;
    PointSettingsAt(*analyser_);
    ConfigureProbeTest();
    return ConnectQra(seen_) != nullptr;
  }
  void Record() {
    folder_ = fs::temp_directory_path() / ("qra-e2e-" + std::to_string(getpid()));
    fs::create_directories(folder_);
    saveInit_ = KSNService::AddOnSaveInit([](platform::DateTime) { KSNService::SaveFechaDeGrabacion(true); });
    KSNService::Save((folder_ / "run.ksn").string());
  }
  // Frames of the recording that are all zero, and the frames in all.
  std::pair<size_t, size_t> ZeroFrames(size_t frameBytes) {
    KSNService::RemoveOnSaveInit(saveInit_);
    std::ifstream in(folder_ / "run.ksn", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(bytes.size(), 30u);
    if (bytes.size() < 30) return {0, 0};
    uint16_t triggers, channels;
    std::memcpy(&triggers, bytes.data() + 26, 2);
    std::memcpy(&channels, bytes.data() + 28, 2);
    const size_t start = 30 + 2 * (size_t{triggers} + channels);
    size_t zero = 0, frames = 0;
    for (size_t at = start; at + frameBytes <= bytes.size(); at += frameBytes, ++frames)
      zero += std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + frameBytes), [](char b) { return b == 0; });
    return {zero, frames};
  }

  std::unique_ptr<sim::QraAnalyzer> analyser_;
  Callbacks seen_;
  fs::path folder_;
  KSNService::CallbackHandle saveInit_{};
};

// 2 % of the datagrams lost, others reordered or sent twice: every loss is asked for
// again and recovered, so no gap and no zero frame.
TEST_F(QraRunFaults, LossReorderingAndDuplicatesAreFullyRecovered) {
  ASSERT_TRUE(Run([](sim::QraFaults& f) {
    f.seed = 5;
    f.loss = 0.02;
    f.reorder = 0.02;
    f.duplicate = 0.02;
  }));
  Record();
  ASSERT_TRUE(ProcessedSeconds(seen_, 6));
  Idle();
  const auto s = analyser_->Stats();
  EXPECT_GT(s.lost, 5u);
  EXPECT_GT(s.reordered, 5u);
  EXPECT_GT(s.duplicated, 5u);
  EXPECT_GE(s.resent, s.lost);
  EXPECT_GE(KSNService::Retransmisiones(), static_cast<int32_t>(s.lost));
  EXPECT_EQ(KSNService::ErroresDeComunicacion(), 0);
  const auto [zero, frames] = ZeroFrames(4 + 2 * 4);  // an analog trigger, two points
  EXPECT_GT(frames, 5u * 24000u);
  EXPECT_EQ(zero, 0u);
  EXPECT_LT(std::abs(KSNService::GetVariableValor(kSpeed) - kRpm), 3.0);
}

// The analyser keeps streaming but leaves its polls unanswered: the link is lost.
TEST_F(QraRunFaults, KeepAliveSilenceWhileStreamingIsKeepAlive) {
  ASSERT_TRUE(Run([](sim::QraFaults& f) { f.silentKeepAliveFrom = 200; }));
  EXPECT_EQ(Disconnected(seen_, 15000), TipoDeFalla::KeepAlive);
  EXPECT_GT(analyser_->Stats().nextSequence, 200u);
}

// The stream stops while the register link still answers: the stream time-out is the
// reason, not the keep-alive poll that fails once the stream thread closed the sockets.
TEST_F(QraRunFaults, AStallIsTimeOut) {
  ASSERT_TRUE(Run([](sim::QraFaults& f) { f.stallAt = 200; }));
  EXPECT_EQ(Disconnected(seen_, 10000), TipoDeFalla::TimeOut);
}

// The stream stops while the control thread waits on a poll the analyser leaves
// unanswered: the stream thread's time-out comes first and closes both sockets, which
// fails the poll. The time-out stays the reason; the poll's failure does not replace it.
TEST_F(QraRunFaults, AStallDuringAnUnansweredPollIsTimeOut) {
  ASSERT_TRUE(Run([](sim::QraFaults& f) {
    f.stallAt = 200;
    f.silentKeepAliveFrom = 200;
  }));
  EXPECT_EQ(Disconnected(seen_, 15000), TipoDeFalla::TimeOut);
}

}  // namespace
}  // namespace e2e
