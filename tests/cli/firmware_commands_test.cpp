// firmware write against a simulated target in this process: any unsigned 32-bit serial
// number, "any instrument" only when asked for, and no progress bar in a log.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "../recording/temp_folder.h"
#include "cli_run.h"
#include "sim/firmware_target/firmware_target.h"

namespace cli_test {
namespace {

// Runs the brt-analyzer program against a firmware target simulated inside the test process. SetUp
// packs a 3000-byte program into an image in a temporary folder, fresh for each test. A test then
// calls StartTarget with the serial number the target should have, and Write sends the image to
// it. StartTarget has to come first, because Write reads the port from target_.
class CliFirmware : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<char> program(3000, 'p');
    std::ofstream(folder_ / "program.bin", std::ios::binary).write(program.data(), static_cast<std::streamsize>(program.size()));
    const Result pack = Cli({"firmware", "pack", "--program", (folder_ / "program.bin").string(), "--out", Image()});
    // A fatal failure in SetUp keeps the test body from running, so no test tries to write an
    // image that was not packed.
    ASSERT_EQ(pack.code, 0) << Shown(pack);
  }
  void StartTarget(uint32_t serial) {
    sim::FirmwareTargetConfig config;
    config.serialNumber = serial;
    target_ = std::make_unique<sim::FirmwareTarget>(config);
    std::string error;
    ASSERT_TRUE(target_->Start(&error)) << error;
  }
  Result Write(const std::vector<std::string>& args) const {
    // The port is the one the running target reports, and the arguments under test go last, after
    // the image.
    std::vector<std::string> all{"--set", "BroadcastAddress=127.0.0.1", "--set", "RwxPort=" + std::to_string(target_->Port()),
                                 "firmware", "write", Image()};
    all.insert(all.end(), args.begin(), args.end());
    return Cli(all);
  }
  std::string Image() const { return (folder_ / "image.fir").string(); }

  testutil::TempFolder folder_;
  std::unique_ptr<sim::FirmwareTarget> target_;
};

TEST_F(CliFirmware, AnySerialNumberOfThirtyTwoBitsIsReachedAndNoBarGoesToALog) {
  StartTarget(3000000000u);  // above 2^31
  const Result r = Write({"--serial", "3000000000"});
  ASSERT_EQ(r.code, 0) << Shown(r);
  EXPECT_NE(r.out.find("instrument 3000000000: 3000 bytes written, restart acknowledged"), std::string::npos) << Shown(r);
  EXPECT_EQ(r.out.find('#'), std::string::npos) << "a progress bar on standard output\n" << Shown(r);
  EXPECT_EQ(r.err.find('#'), std::string::npos) << "a progress bar off a terminal\n" << Shown(r);
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << Shown(r);
}

TEST_F(CliFirmware, AnyInstrumentIsAnExplicitChoice) {
  StartTarget(77);
  // Read as unsigned 32-bit, -1 would wrap to 4294967295 and 4294967296 to 0, so both must be
  // refused rather than wrapped. In the last case 77 is the target's own number, so only the
  // combination can be the reason for refusal.
  const struct {
    std::vector<std::string> args;
    bool written;
    const char* named;  // in the output or the error
  } cases[] = {
      {{"--any-instrument"}, true, "instrument 77 answered the identification; writing into it\ninstrument 77: 3000 bytes"},
      {{}, false, "give --serial N, or --any-instrument"},
      {{"--serial", "-1"}, false, "--serial"},
      {{"--serial", "4294967295"}, false, "--serial"},  // all bits set means any: not a serial number
      {{"--serial", "4294967296"}, false, "--serial"},
      {{"--serial", "77", "--any-instrument"}, false, "--any-instrument"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " " + a;
    const Result r = Write(c.args);
    EXPECT_EQ(r.code == 0, c.written) << shown << "\n" << Shown(r);
    // Both streams are joined, so the text may be on either.
    EXPECT_NE((r.out + r.err).find(c.named), std::string::npos) << shown << "\n" << Shown(r);
  }
}

}  // namespace
}  // namespace cli_test
