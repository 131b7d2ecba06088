// Runs that end on their own, and runs over a faulty network: the reason reported, the
// gap and retransmission counts, and the zero frames in the recording.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "e2e_support.h"
#include "entities/value_status.h"
#include "offline/estados_de_intervalos.h"
#include "recording/huecos.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

class RunFaults : public ::testing::Test {
 protected:
  void TearDown() override {
    Idle();
    if (!folder_.empty()) fs::remove_all(folder_);
  }
  std::unique_ptr<sim::KsnUnit> Start(sim::KsnUnitConfig config) {
    auto unit = StartUnit(std::move(config));
    if (unit) PointSettingsAt(*unit);
    ConfigureProbeTest();
    return unit;
  }
  // Connects to a unit of `generation` with `fault` and waits up to `ms` [ms] for the run
  // to end by itself; the reason reported, or nothing (with a failure when the unit
  // did not start or connect).
  std::optional<TipoDeFalla> RunUntilItEnds(int generation, void (*fault)(sim::KsnFaults&), int ms) {
    auto config = UnitConfig(generation);
    fault(config.faults);
    auto unit = Start(config);
    if (!unit) return std::nullopt;
    Callbacks seen;
    if (!Connect(seen)) return std::nullopt;
    const auto reason = Disconnected(seen, ms);
    Idle();
    return reason;
  }
  // Records the run into a fresh folder; call right after the connect.
  void Record() {
    folder_ = fs::temp_directory_path() / ("ksn-e2e-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    saveInit_ = KSNService::AddOnSaveInit([](platform::DateTime) { KSNService::SaveFechaDeGrabacion(true); });
    KSNService::Save((folder_ / "run.ksn").string());
  }
  // The recording's frames: sizes of the runs of all-zero frames, in order; their first
  // frames in `starts`.
  std::vector<size_t> ZeroRuns(size_t frameBytes, size_t* frames = nullptr, std::vector<size_t>* starts = nullptr) {
    KSNService::RemoveOnSaveInit(saveInit_);
    std::ifstream in(folder_ / "run.ksn", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(bytes.size(), 30u);
    if (bytes.size() < 30) return {};
    EXPECT_EQ(std::string(bytes.data(), 7), "KSNFILE");
    uint16_t triggers, channels;
    std::memcpy(&triggers, bytes.data() + 26, 2);
    std::memcpy(&channels, bytes.data() + 28, 2);
    const size_t start = 30 + 2 * (size_t{triggers} + channels);
    EXPECT_EQ((bytes.size() - start) % frameBytes, 0u);
    std::vector<size_t> runs;
    size_t run = 0, count = 0;
    for (size_t at = start; at + frameBytes <= bytes.size(); at += frameBytes, ++count) {
      const bool zero = std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(at + frameBytes), [](char b) { return b == 0; });
      if (zero && run == 0 && starts) starts->push_back(count);
      if (zero) ++run;
      if (!zero && run) {
        runs.push_back(run);
        run = 0;
      }
    }
    if (run) runs.push_back(run);
    if (frames) *frames = count;
    return runs;
  }

  // The gap record of the recording matches its runs of zero frames, frame for frame.
  void ExpectTheGapRecordOfTheZeroRuns(size_t frameBytes) {
    std::vector<size_t> starts;
    const std::vector<size_t> runs = ZeroRuns(frameBytes, nullptr, &starts);
    const auto huecos = recording::LeerHuecos(folder_ / "run");
    ASSERT_TRUE(huecos) << "no gap record";
    ASSERT_EQ(huecos->size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      const uint64_t frame = (*huecos)[i].Frame;  // copied out: the record is packed
      const uint32_t largo = (*huecos)[i].Frames;
      EXPECT_EQ(frame, starts[i]) << i;
      EXPECT_EQ(largo, runs[i]) << i;
    }
  }

  fs::path folder_;
  KSNService::CallbackHandle saveInit_ = 0;
};

TEST_F(RunFaults, ADroppedLinkIsKeepAlive) {
  for (int generation : {1, 2}) {
    EXPECT_EQ(RunUntilItEnds(generation, [](sim::KsnFaults& f) { f.dropLinkAt = 300; }, 8000), TipoDeFalla::KeepAlive)
        << "generation " << generation;
  }
}

// The stream stops while the register link stays up: the stream socket's time-out.
TEST_F(RunFaults, AStalledStreamIsATimeOut) {
  for (int generation : {1, 2}) {
    const auto reason = RunUntilItEnds(generation, [](sim::KsnFaults& f) { f.stallAt = 300; }, 10000);
    ASSERT_TRUE(reason) << "generation " << generation;
    if (generation == 1) {
      EXPECT_EQ(*reason, TipoDeFalla::TimeOut);
    } else {
      // The second generation reports the loss of the link it then notices.
      EXPECT_TRUE(*reason == TipoDeFalla::TimeOut || *reason == TipoDeFalla::KeepAlive) << static_cast<int>(*reason);
    }
  }
}

// A datagram of the wrong length ends the stream as a lost link does, whichever of
// the two threads notices first.
TEST_F(RunFaults, ATruncatedDatagramEndsTheRun) {
  for (int generation : {1, 2}) {
    EXPECT_EQ(RunUntilItEnds(generation, [](sim::KsnFaults& f) { f.truncate = 200; }, 8000), TipoDeFalla::KeepAlive)
        << "generation " << generation;
  }
}

TEST_F(RunFaults, SecondGenerationRecoversEveryDatagram) {
  auto config = UnitConfig(2);
  config.faults = {};
  config.faults.seed = 5;
  config.faults.loss = 0.02;
  config.faults.pairLoss = 0.3;
  config.faults.reorder = 0.01;
  config.faults.duplicate = 0.01;
  config.faults.firstFaulty = 150;
  auto unit = Start(config);
  ASSERT_TRUE(unit);
  Callbacks seen;
  ASSERT_TRUE(Connect(seen));
  Record();
  ASSERT_TRUE(ProcessedSeconds(seen, 7));
  KSNService::Disconnect(3000);
  EXPECT_EQ(Disconnected(seen, 3000), TipoDeFalla::Ninguna);
  const sim::KsnUnitStats stats = unit->Stats();
  EXPECT_GT(stats.lost, 10u);
  EXPECT_GT(stats.gaps, 0u);
  EXPECT_LT(stats.gaps, stats.lost);  // some losses came in pairs
  EXPECT_GT(stats.reordered + stats.duplicated, 0u);
  EXPECT_EQ(KSNService::ErroresDeComunicacion(), 0);
  EXPECT_GT(KSNService::Retransmisiones(), 0);
  EXPECT_GT(stats.resent, 0u);
  size_t frames = 0;
  EXPECT_TRUE(ZeroRuns(4 + 2 * 4, &frames).empty());
  EXPECT_GT(frames, 4u * 24000u);
}

// A datagram the unit forgets: one gap mark and P zero frames in its place.
TEST_F(RunFaults, AForgottenDatagramBecomesOneGap) {
  auto config = UnitConfig(2);
  config.faults.forget = {600};  // about four seconds in
  auto unit = Start(config);
  ASSERT_TRUE(unit);
  Callbacks seen;
  ASSERT_TRUE(Connect(seen));
  Record();
  ASSERT_TRUE(ProcessedSeconds(seen, 7));
  KSNService::Disconnect(3000);
  EXPECT_EQ(Disconnected(seen, 3000), TipoDeFalla::Ninguna);
  EXPECT_EQ(KSNService::ErroresDeComunicacion(), 1);
  EXPECT_GT(KSNService::Retransmisiones(), 0);
  EXPECT_EQ(ZeroRuns(4 + 2 * 4), (std::vector<size_t>{162}));  // n = 3 slots: P = 162
  EXPECT_GE(KSNService::CantidadDeLoggs(), 1);
  ExpectTheGapRecordOfTheZeroRuns(4 + 2 * 4);
}

// A datagram the first generation forgets: live, every variable of the update interval
// whose results draw on it says gap, and of the others ok; offline, the recording's gap
// record gives each of its intervals the status the live run gave it.
TEST_F(RunFaults, AForgottenDatagramsIntervalSaysGapLiveAndOffline) {
  using entities::ValueStatus;
  auto config = UnitConfig(1);
  config.faults.forget = {1200};  // about four seconds in (85 frames a datagram)
  auto unit = Start(config);
  ASSERT_TRUE(unit);
  struct Interval {
    float rms;  // variable 0's value, which finds the interval in the derived files
    std::vector<ValueStatus> status;
  };
  std::mutex m;
  std::vector<Interval> live;
  const auto ready = KSNService::AddOnVariableReady([&] {
    Interval i{KSNService::GetVariableValor(kRms), {}};
    for (int32_t v = 0; v < 4; ++v) i.status.push_back(KSNService::GetVariableEstado(v));
    std::lock_guard lock(m);
    live.push_back(std::move(i));
  });
  Callbacks seen;
  ASSERT_TRUE(Connect(seen));
  Record();
  ASSERT_TRUE(ProcessedSeconds(seen, 7));
  KSNService::Disconnect(3000);
  EXPECT_EQ(Disconnected(seen, 3000), TipoDeFalla::Ninguna);
  KSNService::RemoveOnVariableReady(ready);
  KSNService::RemoveOnSaveInit(saveInit_);
  EXPECT_EQ(KSNService::ErroresDeComunicacion(), 1);

  std::lock_guard lock(m);
  // From the first interval with every value ok (the earlier ones settle from rest).
  const auto settled = std::find_if(live.begin(), live.end(), [](const Interval& i) {
    return std::all_of(i.status.begin(), i.status.end(), [](ValueStatus s) { return s == ValueStatus::Ok; });
  });
  ASSERT_NE(settled, live.end());
  std::vector<size_t> gaps;
  for (auto i = settled; i != live.end(); ++i) {
    const size_t k = static_cast<size_t>(i - live.begin());
    const bool gap = i->status[0] == ValueStatus::Gap;
    if (gap) gaps.push_back(k);
    for (const ValueStatus s : i->status) EXPECT_EQ(s, gap ? ValueStatus::Gap : ValueStatus::Ok) << "interval " << k;
  }
  // 85 frames, their 160 ms latency and 200 ms to settle: one interval of 500 ms, or two.
  ASSERT_GE(gaps.size(), 1u);
  EXPECT_LE(gaps.size(), 2u);
  EXPECT_EQ(gaps.back() - gaps.front(), gaps.size() - 1);

  const fs::path folder = folder_ / "run";
  std::ifstream in(folder / "1.vr", std::ios::binary);
  std::vector<float> derived;
  for (float x; in.read(reinterpret_cast<char*>(&x), sizeof x);) derived.push_back(x);
  const auto offline = offline::EstadosDeIntervalos(folder, 24000, 500, 0, 0, static_cast<int64_t>(derived.size()));
  size_t found = 0, offlineGaps = 0;
  for (auto i = settled; i != live.end(); ++i) {
    const auto at = std::find(derived.begin(), derived.end(), i->rms);
    if (at == derived.end()) continue;  // before the files opened, or after they closed
    ++found;
    EXPECT_EQ(offline[static_cast<size_t>(at - derived.begin())], i->status[0]) << "interval " << i - live.begin();
  }
  for (const ValueStatus s : offline) offlineGaps += s == ValueStatus::Gap ? 1 : 0;
  EXPECT_GE(found, 8u);
  EXPECT_EQ(offlineGaps, gaps.size());
}

// First generation: every gap the unit made is counted and filled with zero frames.
TEST_F(RunFaults, FirstGenerationFillsEveryGap) {
  auto config = UnitConfig(1);
  config.faults.seed = 3;
  config.faults.loss = 0.01;
  config.faults.pairLoss = 0.2;
  config.faults.firstFaulty = 400;   // after the recording opened
  config.faults.lastFaulty = 1700;   // well before the end
  auto unit = Start(config);
  ASSERT_TRUE(unit);
  Callbacks seen;
  ASSERT_TRUE(Connect(seen));
  Record();
  ASSERT_TRUE(ProcessedSeconds(seen, 7));
  KSNService::Disconnect(3000);
  EXPECT_EQ(Disconnected(seen, 3000), TipoDeFalla::Ninguna);
  const sim::KsnUnitStats stats = unit->Stats();
  ASSERT_GT(stats.gaps, 3u);
  EXPECT_EQ(KSNService::ErroresDeComunicacion(), static_cast<int32_t>(stats.gaps));
  // Each run of lost datagrams, as zero frames: 85 frames (n = 3) per datagram.
  std::vector<size_t> expected;
  uint32_t previous = 0;
  for (uint32_t lost : unit->Dropped()) {
    if (!expected.empty() && lost == previous + 1) expected.back() += 85;
    else expected.push_back(85);
    previous = lost;
  }
  EXPECT_EQ(ZeroRuns(2 + 2 * 4), expected);
  ExpectTheGapRecordOfTheZeroRuns(2 + 2 * 4);
}

}  // namespace
}  // namespace e2e
