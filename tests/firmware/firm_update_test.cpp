// FirmService::UpdateFirmware end to end on loopback against the simulated firmware
// target: the image goes pack -> file -> Load -> the target's program memory.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "firmware/firm_image.h"
#include "firmware/firm_service.h"
#include "settings/settings.h"
#include "sim/firmware_target/firmware_target.h"
#include "test_image.h"

namespace {

using namespace fwtest;
using Corvel::Brantel::Analyzer::Service::FirmService;
using settings::Setting;
using sim::FirmwareTarget;

// These tests run whole firmware updates and check both ends: the result code, progress and cancel
// flag on the host, and the writes, memory, restarts and traffic counts on the simulated target.
// The target calls a handler for each request, which logs it and can cancel the update or silence
// the target at a chosen write. Cancel flag, progress and settings are static and outlive a test,
// so the fixture resets the flag and settings around each one. A test sets its trigger counts
// before it calls Update.
constexpr int32_t kSerial = 5150;

class FirmUpdate : public testing::Test {
 protected:
  // The order matters: target_ is assigned before Start because the handler reaches it through
  // this, and the port is read only once the target has started. An early assertion failure still
  // leads to TearDown, which by then has a target to stop.
  void SetUp() override {
    sim::FirmwareTargetConfig config;
    config.serialNumber = kSerial;
    config.seed = 2024;
    // Each request's arrival, with the progress the host showed when it sent it.
    config.onRequest = [this](uint32_t command) {
      // Guards seen_ against a test that reads it through Seen() while requests are still being
      // logged.
      std::lock_guard lock(mutex_);
      seen_.push_back({command, FirmService::UpdateProggres()});
      // The increment sits behind the command test, so only writes are counted, and the next line
      // relies on the count already being raised. Counting starts at 1, so the default of -1
      // matches no write.
      if (command == sim::rwxwire::kWriteMemory && ++writesSeen_ == cancelAtWrite_) FirmService::UpdateCancel(true);
      if (command == sim::rwxwire::kWriteMemory && writesSeen_ == silenceAfterWrite_) target_->SetSilent(true);
    };
    target_ = std::make_unique<FirmwareTarget>(config);
    std::string error;
    ASSERT_TRUE(target_->Start(&error)) << error;
    ASSERT_TRUE(settings::Set(Setting::BroadcastAddress, "127.0.0.1"));
    ASSERT_TRUE(settings::Set(Setting::RwxPort, std::to_string(target_->Port())));
    FirmService::UpdateCancel(false);
  }
  // The target is stopped here and not left to its destructor: members are destroyed in reverse
  // order, so mutex_ and seen_, which the handler uses, would be gone before target_. A cancel
  // flag left set would make the next update return kCancelled.
  void TearDown() override {
    target_->Stop();
    FirmService::UpdateCancel(false);
    settings::Restore(Setting::BroadcastAddress);
    settings::Restore(Setting::RwxPort);
  }

  // The program of an image file made by the packer and read back by Load.
  Bytes PackedProgram(size_t length) {
    // The image carries the same serial number as the simulated target.
    firmware::FirmImageFields fields{"main", "test program", "1.0", 3, kSerial, "KSN-2", 2};
    std::string error;
    const Bytes image =
        firmware::BuildFirmImage(fields, Program(length, 3), firmware::FirmImageFormatFromSettings(), &error);
    EXPECT_FALSE(image.empty()) << error;
    const auto entity = FirmService::Load(folder_.Write("packed.fw", image));
    EXPECT_TRUE(entity);
    // Failures above are non-fatal, because a function that returns a value cannot use ASSERT. The
    // empty result then makes the caller's own checks fail.
    return entity ? entity->Codigo() : Bytes{};
  }
  int32_t Update(const Bytes& program) {
    return FirmService::UpdateFirmware(kSerial, program, static_cast<int32_t>(program.size()));
  }
  // The length must not exceed the target's memory, or the end iterator would be invalid.
  Bytes MemoryHead(size_t length) {
    const auto memory = target_->Memory();
    return Bytes(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(length));
  }
  std::vector<std::pair<uint32_t, int32_t>> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  TempFolder folder_;
  std::unique_ptr<FirmwareTarget> target_;
  std::mutex mutex_;
  std::vector<std::pair<uint32_t, int32_t>> seen_;  // (command, progress) per request
  int writesSeen_ = 0;
  int cancelAtWrite_ = -1;      // sets UpdateCancel when this write arrives
  int silenceAfterWrite_ = -1;  // the target answers this write, then nothing
};

TEST_F(FirmUpdate, WritesA1000ByteProgramAsBlocksOf512And488) {
  const Bytes program = PackedProgram(1000);
  ASSERT_EQ(program.size(), 1000u);
  EXPECT_EQ(Update(program), FirmService::kWritten);

  const auto writes = target_->Writes();
  ASSERT_EQ(writes.size(), 2u);
  // The second block starts at 0x24000 + 512 = 0x24200 and carries the remaining 1000 - 512 = 488
  // bytes.
  EXPECT_EQ(writes[0].addr, 0x24000u);
  EXPECT_EQ(writes[0].len, 512u);
  EXPECT_EQ(writes[1].addr, 0x24200u);
  EXPECT_EQ(writes[1].len, 488u);
  const auto memory = target_->Memory();
  EXPECT_EQ(MemoryHead(1000), program);
  // The first byte after the program is still erased, so the short last block was not padded to
  // 512 bytes.
  EXPECT_EQ(memory[1000], FirmwareTarget::kErased);
  EXPECT_EQ(target_->Stats().resets, 1u);
  EXPECT_FALSE(target_->Connected()) << "the update left the link open";

  // Progress when each request went out: 0 for both blocks (after the first block it
  // is the share written before it), 100 from the end of the loop on. The 51 that the
  // last block sets is replaced by 100 at once; see the next test.
  using W = std::pair<uint32_t, int32_t>;
  EXPECT_EQ(Seen(), (std::vector<W>{{200, 0}, {201, 0}, {530, 0}, {530, 0}, {700, 100}, {300, 100}}));
  EXPECT_EQ(FirmService::UpdateProggres(), 100);
}

TEST_F(FirmUpdate, ProgressIsTheShareWrittenBeforeTheLastBlock) {
  // 2000 bytes: blocks at offsets 0, 512, 1024, 1536; after each block the progress is
  // offset * 100 / 2000 of that block, so the blocks go out at 0, 0, 25 and 51.
  EXPECT_EQ(Update(Program(2000)), FirmService::kWritten);
  // The third block, at offset 1024, sets 1024 * 100 / 2000 = 51, which the fourth request shows.
  // The fourth block's own 76 appears at no write, as none follows it.
  std::vector<int32_t> atWrites;
  for (const auto& [command, progress] : Seen())
    if (command == sim::rwxwire::kWriteMemory) atWrites.push_back(progress);
  EXPECT_EQ(atWrites, (std::vector<int32_t>{0, 0, 25, 51}));
}

// 224 blocks of 512 bytes make 114688 bytes. Comparing the whole memory, not just its head, also
// proves that its size equals the largest program.
TEST_F(FirmUpdate, LargestProgramFillsTheWholeMemory) {
  const Bytes program = PackedProgram(FirmService::kMaxProgram);
  EXPECT_EQ(Update(program), FirmService::kWritten);
  EXPECT_EQ(target_->Writes().size(), 224u);
  EXPECT_EQ(target_->Memory(), program);
}

TEST_F(FirmUpdate, SizeZeroOrNegativeWritesNothingAndStillRestarts) {
  const Bytes program = Program(100);
  for (int32_t size : {0, -5}) {
    SCOPED_TRACE(size);
    // A value other than 100 is planted each time, so the check below cannot pass on progress left
    // by the previous update.
    FirmService::UpdateProggres(7);
    EXPECT_EQ(FirmService::UpdateFirmware(kSerial, program, size), FirmService::kWritten);
    EXPECT_EQ(FirmService::UpdateProggres(), 100);
  }
  EXPECT_TRUE(target_->Writes().empty());
  EXPECT_EQ(target_->Stats().resets, 2u);
}

// Each size is one too large: the first for the memory, though the buffer holds it, the second for
// the buffer, which would be read past its end. A datagram count of zero shows that both are
// refused before connecting.
TEST_F(FirmUpdate, SizeBeyondMemoryOrProgramIsRefusedWithoutTraffic) {
  const Bytes big = Program(FirmService::kMaxProgram + 1);
  EXPECT_EQ(FirmService::UpdateFirmware(kSerial, big, FirmService::kMaxProgram + 1), FirmService::kBlockFailed);
  const Bytes small = Program(1000);
  EXPECT_EQ(FirmService::UpdateFirmware(kSerial, small, 1001), FirmService::kBlockFailed);
  EXPECT_EQ(target_->Stats().datagrams, 0u);
}

TEST_F(FirmUpdate, CancelAfterABlockStopsUntilTheCallerClearsIt) {
  const Bytes program = PackedProgram(2000);
  cancelAtWrite_ = 1;
  EXPECT_EQ(Update(program), FirmService::kCancelled);
  EXPECT_EQ(target_->Writes().size(), 1u) << "blocks went out after the cancel";
  EXPECT_EQ(target_->Stats().resets, 0u);
  EXPECT_EQ(target_->Stats().disconnects, 1u);
  EXPECT_TRUE(FirmService::UpdateCancel()) << "the service cleared the caller's cancel";

  // The first run has already sent datagrams, so the count is compared with this value and not
  // with zero.
  const uint32_t before = target_->Stats().datagrams;
  EXPECT_EQ(Update(program), FirmService::kCancelled);
  EXPECT_EQ(target_->Stats().datagrams, before) << "a cancelled update still connected";

  // cancelAtWrite_ can stay at 1: writesSeen_ is already past it and is not reset, so the handler
  // does not cancel this run.
  FirmService::UpdateCancel(false);
  EXPECT_EQ(Update(program), FirmService::kWritten);
  EXPECT_EQ(MemoryHead(2000), program);
}

TEST_F(FirmUpdate, SilentTargetOrOtherSerialGivesNoConnection) {
  // The target is still answering here, so it is the serial number alone that prevents the
  // connection.
  EXPECT_EQ(FirmService::UpdateFirmware(kSerial + 1, Program(10), 10), FirmService::kNoConnection);
  target_->SetSilent(true);
  EXPECT_EQ(Update(Program(10)), FirmService::kNoConnection);
  EXPECT_TRUE(target_->Writes().empty());
}

TEST_F(FirmUpdate, FailedBlockStopsBeforeTheRestart) {
  // 1500 bytes make blocks of 512, 512 and 476, so the third is the one left unanswered.
  silenceAfterWrite_ = 2;
  const Bytes program = Program(1500);
  EXPECT_EQ(Update(program), FirmService::kBlockFailed);
  EXPECT_EQ(target_->Writes().size(), 2u);
  EXPECT_EQ(target_->Stats().resets, 0u);
}

TEST_F(FirmUpdate, RefusedRestartGivesResetFailed) {
  target_->SetRefuseReset(true);
  const Bytes program = Program(700);
  EXPECT_EQ(Update(program), FirmService::kResetFailed);
  // The program is complete in memory although the update reports failure: only the restart was
  // refused.
  EXPECT_EQ(MemoryHead(700), program);
  EXPECT_EQ(target_->Stats().disconnects, 1u) << "the link was not closed after the failed restart";
}

TEST_F(FirmUpdate, SucceedsDespiteTenPercentLoss) {
  const Bytes program = PackedProgram(8192);
  target_->SetRequestLoss(0.1);
  EXPECT_EQ(Update(program), FirmService::kWritten);
  EXPECT_EQ(MemoryHead(8192), program);

  // Now the replies are lost instead: the target has done the write, but the host cannot know and
  // sends the block again.
  target_->SetRequestLoss(0.0);
  target_->SetReplyLoss(0.1);
  // Another seed changes every byte, by (9 - 3) * 17 = 102 from the first program, so leftovers of
  // the first update cannot pass for the second.
  const Bytes second = Program(8192, 9);
  const size_t writesBefore = target_->Writes().size();
  EXPECT_EQ(Update(second), FirmService::kWritten);
  EXPECT_EQ(MemoryHead(8192), second);
  // 8192 / 512 = 16 blocks. The target's list keeps growing across updates, hence the difference.
  EXPECT_EQ(target_->Writes().size() - writesBefore, 16u) << "a repeated block was written twice";
}

}  // namespace
