// What already holds when things go badly, kept so: a disk that fills while recording
// or while processing ends the run with a write failure and leaves every file written
// so far readable; a recording process killed with SIGKILL leaves every file readable
// and loses at most its last second. The recordings come from brt-analyzer itself,
// measuring a simulated unit on a loopback address of the test's own; the full disk is
// a size-limited tmpfs, which needs root (the tests say so and skip otherwise).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../recording/temp_folder.h"
#include "../support/child_process.h"
#include "entities/ensayo_json.h"
#include "offline/plb_service.h"

namespace {

namespace fs = std::filesystem;
namespace Entitys = Corvel::Brantel::Analyzer::Entitys;
using Corvel::Brantel::Analyzer::Service::PLBService;
using Corvel::Brantel::Analyzer::Service::RProcces;

fs::path SourceDir() {
  const char* dir = std::getenv("BRT_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::current_path();
}

// brt-analyzer in a child process, its output in files; Stop ends it with a signal.
class Child {
 public:
  Child(std::vector<std::string> args, const fs::path& log) : log_(log) {
    args.insert(args.begin(), BRT_ANALYZER_PROGRAM);
    pid_ = testutil::SpawnWithFiles(args, log.string(), log.string());
  }
  ~Child() { Stop(SIGKILL); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running() const { return pid_ > 0 && !exited_; }
  // Waits up to timeoutS [s] for the child to end; its exit code, or -1 while it runs.
  int Wait(int timeoutS) {
    for (int i = 0; i < timeoutS * 20 && Running(); ++i) {
      Reap(WNOHANG);
      if (Running()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Running() ? -1 : code_;
  }
  void Stop(int signal) {
    if (!Running()) return;
    ::kill(pid_, signal);
    Reap(0);
  }
  std::string Output() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  void Reap(int options) {
    int status = 0;
    if (::waitpid(pid_, &status, options) == pid_) {
      exited_ = true;
      code_ = testutil::ExitStatus(status);
    }
  }

  fs::path log_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int code_ = -1;
};

// Waits up to timeoutS [s] for `done`.
bool Eventually(const std::function<bool()>& done, int timeoutS) {
  for (int i = 0; i < timeoutS * 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// A loopback address of this test process's own, so that parallel runs never meet.
std::string OwnAddress(int which) {
  const int pid = static_cast<int>(getpid());
  return "127." + std::to_string(30 + which) + "." + std::to_string(pid / 250 % 250 + 1) + "." +
         std::to_string(pid % 250 + 1);
}

// The example test without settling, so that the recording starts at once.
fs::path QuickTest(const fs::path& folder) {
  auto esy = Entitys::LoadEnsayo(SourceDir() / "examples" / "rotor-kit.json");
  esy->TiempoDeEstablecimiento(0);
  const fs::path path = folder / "quick.json";
  Entitys::SaveEnsayo(*esy, path);
  return path;
}

// The time of the last update interval a live run printed (its JSON lines, as off a
// terminal); -1 when there is none yet.
int LastMeasured(const std::string& output) {
  const std::string key = "\n{\"time\":";  // a line's own time, not its "units" object's
  const size_t at = output.rfind(key);
  if (at == std::string::npos) return -1;
  return static_cast<int>(std::strtod(output.c_str() + at + key.size(), nullptr));
}

// A size-limited tmpfs mounted on `where` for one scope.
class SmallDisk {
 public:
  SmallDisk(const fs::path& where, size_t bytes) : where_(where) {
    fs::create_directories(where);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Why() const { return why_; }

 private:
  fs::path where_;
  bool mounted_ = false;
  std::string why_;
};

// The files of a recording can be read: the raw file opens, and the derived files read
// back their whole entries. Returns the raw file's seconds of whole frames.
double CheckReadable(const fs::path& raw, const fs::path& folder) {
  PLBService::Close();
  EXPECT_TRUE(PLBService::Open(raw.string())) << PLBService::UltimoError();
  int64_t frameBytes = 4 * int64_t{PLBService::CantCanales()};
  for (int32_t i = 0; i < PLBService::CantTriggers(); ++i) frameBytes += PLBService::TriggerAnalogico(i) ? 4 : 2;
  const int64_t head = 30 + 2 * (PLBService::CantCanales() + PLBService::CantTriggers());
  const auto frames = (static_cast<int64_t>(fs::file_size(raw)) - head) / frameBytes;
  const double seconds = static_cast<double>(frames) / PLBService::Fs();
  PLBService::Close();
  auto esy = Entitys::LoadEnsayo(SourceDir() / "examples" / "rotor-kit.json");
  esy->FechaInicial(PLBService::FechaInicial());
  PLBService::Init(esy, folder.string());
  // The first waveform's file is written first at every interval: all its whole samples
  // read back, a partial last one is no sample.
  const auto bytes = fs::exists(folder / "1.wf") ? fs::file_size(folder / "1.wf") : 0;
  const auto samples = static_cast<int32_t>(bytes / 4);
  EXPECT_GT(samples, 0) << folder / "1.wf";
  const auto wave = PLBService::GetFdo(0, 0, samples);
  EXPECT_TRUE(wave && wave->size() == static_cast<size_t>(samples)) << folder / "1.wf" << " holds " << bytes << " bytes";
  EXPECT_FALSE(PLBService::GetFdo(0, samples, 1)) << "a sample past the whole ones";
  return seconds;
}

class Reliability : public testing::Test {
 protected:
  void SetUp() override {
    simulator_ = std::make_unique<Child>(
        std::vector<std::string>{"simulate", "ksn", "--generation", "2", "--address", OwnAddress(0)},
        temp_ / "simulator.log");
    ASSERT_TRUE(Eventually([&] { return simulator_->Output().find("Ctrl-C stops") != std::string::npos; }, 30))
        << simulator_->Output();
  }
  std::unique_ptr<Child> Measure(const fs::path& raw, int durationS) {
    return std::make_unique<Child>(std::vector<std::string>{"measure", "--test", QuickTest(temp_.Path()).string(),
                                                            "--ksn", OwnAddress(0), "--record", raw.string(),
                                                            "--duration", std::to_string(durationS)},
                                   temp_ / "measure.log");
  }

  testutil::TempFolder temp_;
  std::unique_ptr<Child> simulator_;
};

// Killed while recording: nothing is patched afterwards, yet every file reads, and the
// raw file holds all but at most the last second the run had measured before the kill.
TEST_F(Reliability, KillWhileRecordingLosesAtMostTheLastSecond) {
  const fs::path raw = temp_ / "killed.ksn";
  auto measure = Measure(raw, 600);
  ASSERT_TRUE(Eventually([&] { return LastMeasured(measure->Output()) >= 4 || !measure->Running(); }, 60))
      << measure->Output();
  ASSERT_TRUE(measure->Running()) << measure->Output();
  const int measured = LastMeasured(measure->Output());
  measure->Stop(SIGKILL);
  // The recording opens at the end of the first update interval, one second after the
  // measurement; of the rest at most the last second is lost with the kill.
  const double recorded = CheckReadable(raw, temp_ / "killed");
  EXPECT_GE(recorded, measured - 2.0) << measure->Output();
}

TEST_F(Reliability, FullDiskWhileRecordingEndsTheRunAndKeepsWhatWasWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a size-limited tmpfs for the full disk";
  SmallDisk disk(temp_ / "disk", 3 << 20);  // about 6 s of the example's raw frames
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Why();
  const fs::path raw = temp_ / "disk" / "full.ksn";
  auto measure = Measure(raw, 120);
  ASSERT_NE(measure->Wait(90), -1) << "the run did not end when the disk filled\n" << measure->Output();
  EXPECT_NE(measure->Wait(0), 0) << measure->Output();
  EXPECT_NE(measure->Output().find("the measurement ended"), std::string::npos) << measure->Output();
  EXPECT_NE(measure->Output().find(raw.string()), std::string::npos) << measure->Output();
  EXPECT_GE(CheckReadable(raw, temp_ / "disk" / "full"), 1.0);
}

TEST_F(Reliability, FullDiskWhileProcessingEndsWithFileWriteAndLeavesTheFolderAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a size-limited tmpfs for the full disk";
  const fs::path raw = temp_ / "made.ksn";
  auto measure = Measure(raw, 6);
  ASSERT_EQ(measure->Wait(60), 0) << measure->Output();
  const double recorded = CheckReadable(raw, temp_ / "made");
  fs::remove_all(temp_ / "made");
  // The recording folder, where processing writes, becomes a small disk of its own.
  SmallDisk disk(temp_ / "made", 400 << 10);  // about one and a half seconds of derived files
  if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.Why();

  auto esy = Entitys::LoadEnsayo(SourceDir() / "examples" / "rotor-kit.json");
  esy->TiempoDeEstablecimiento(0);
  // The second generation streams its trigger as samples, and the recording holds them so.
  esy->Triggers()[0]->TipoDeTrg(Entitys::TipoDeTrigger::Analogico);
  PLBService::Close();
  ASSERT_TRUE(PLBService::Open(raw.string())) << PLBService::UltimoError();
  esy->FechaInicial(PLBService::FechaInicial());
  PLBService::Init(esy, (temp_ / "made").string());
  EXPECT_EQ(PLBService::Procesar(std::make_shared<Entitys::ProcessEvent>()), RProcces::FileWrite)
      << PLBService::UltimoError();
  EXPECT_NE(PLBService::UltimoError().find((temp_ / "made").string()), std::string::npos) << PLBService::UltimoError();
  PLBService::Close();
  // The run replaces nothing: the folder is left as it was (empty), with no staging
  // folder behind, and the raw file is untouched.
  EXPECT_TRUE(fs::is_empty(temp_ / "made")) << "the failed run left files in " << temp_ / "made";
  ASSERT_TRUE(PLBService::Open(raw.string())) << PLBService::UltimoError();
  EXPECT_EQ(static_cast<double>(PLBService::Frames()) / PLBService::Fs(), recorded);
  PLBService::Close();
}

}  // namespace
