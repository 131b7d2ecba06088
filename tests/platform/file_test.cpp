/*
 * Exercises File on real files in a temporary folder: sharing, dispositions, positioning, failure
 * results, moves and gathered writes. The fixture hands each test a path where nothing exists yet;
 * the test creates the file through File and often reads it back through a second, independent
 * File, so the check sees what reached the file and not what the writer still holds. Openers that
 * compete for a file live in the same process, so share modes have to conflict between two File
 * objects, not only between processes.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;
using Access = File::Access;
using Disposition = File::Disposition;
using Share = File::Share;

// A fresh folder per test, removed afterwards.
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs of the program apart, the counter the tests within one
    // run. Only the folder is created: path_ stays absent, which the disposition tests rely on.
    static std::atomic<int> counter{0};
    folder_ = fs::temp_directory_path() /
              ("brt_platform_file_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(folder_);
    path_ = folder_ / "data.bin";
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Opens with Share::None, so call it only while no other File holds path_. A failing ASSERT
  // leaves this helper, not the test that called it.
  void WriteFile(const std::string& text) {
    File file;
    ASSERT_TRUE(file.Open(path_, Access::Write, Disposition::CreateAlways, Share::None));
    ASSERT_EQ(file.Write(text.data(), text.size()), static_cast<int64_t>(text.size()));
  }

  std::string ReadFile() {
    File file;
    if (!file.Open(path_, Access::Read, Disposition::OpenExisting, Share::ReadWrite)) {
      return "<none>";
    }
    std::string text(static_cast<size_t>(file.Size()), '\0');
    if (file.Read(text.data(), text.size()) != static_cast<int64_t>(text.size())) return "<short>";
    return text;
  }

  fs::path folder_;
  fs::path path_;
};

TEST_F(FileTest, ShareModesDecideWhetherASecondOpenerGetsIn) {
  // None on either side refuses the second opener; any other pair listed gets in. The holder has
  // write access in every case, so {Read, Read} succeeding shows that Share::Read does not shut
  // out a writer.
  const struct {
    Share first, second;
    bool secondOpens;
  } cases[] = {
      {Share::None, Share::None, false},     {Share::None, Share::Read, false},
      {Share::Read, Share::None, false},     {Share::ReadWrite, Share::None, false},
      {Share::Read, Share::Read, true},      {Share::Read, Share::ReadWrite, true},
      {Share::ReadWrite, Share::Read, true},
  };
  WriteFile("held");
  for (const auto& [first, second, secondOpens] : cases) {
    SCOPED_TRACE(::testing::Message() << "first share " << static_cast<int>(first)
                                      << ", second share " << static_cast<int>(second));
    File holder;
    ASSERT_TRUE(holder.Open(path_, Access::ReadWrite, Disposition::OpenExisting, first));
    File other;
    EXPECT_EQ(other.Open(path_, Access::Read, Disposition::OpenExisting, second), secondOpens);
    EXPECT_EQ(other.IsOpen(), secondOpens);
    // With the holder closed, even a Share::None opener must succeed, and the same File must be
    // usable again after its refused open.
    holder.Close();
    other.Close();
    EXPECT_TRUE(other.Open(path_, Access::Read, Disposition::OpenExisting, second))
        << "the lock outlived its holder";
  }
}

// A refused CreateAlways must not truncate the file it was refused.
TEST_F(FileTest, RefusedCreateAlwaysLeavesTheHoldersDataIntact) {
  File holder;
  ASSERT_TRUE(holder.Open(path_, Access::Write, Disposition::CreateAlways, Share::None));
  ASSERT_EQ(holder.Write("recording", 9), 9);
  File intruder;
  EXPECT_FALSE(intruder.Open(path_, Access::Write, Disposition::CreateAlways, Share::None));
  // Truncating before the lock is won would show here as 0. The holder then has to close before
  // ReadFile, which its Share::None would turn away.
  EXPECT_EQ(holder.Size(), 9);
  holder.Close();
  EXPECT_EQ(ReadFile(), "recording");

  // Unopposed, CreateAlways does replace the contents.
  File replacer;
  ASSERT_TRUE(replacer.Open(path_, Access::Write, Disposition::CreateAlways, Share::None));
  EXPECT_EQ(replacer.Size(), 0);
}

TEST_F(FileTest, DispositionsCreateOrRefuseAsNamed) {
  File file;
  EXPECT_FALSE(file.Open(path_, Access::Read, Disposition::OpenExisting, Share::Read));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(fs::exists(path_));

  ASSERT_TRUE(file.Open(path_, Access::Write, Disposition::CreateNew, Share::None));
  ASSERT_EQ(file.Write("abc", 3), 3);
  file.Close();
  // The file is closed by now, so this refusal comes from its existence, not from a lock.
  EXPECT_FALSE(file.Open(path_, Access::Write, Disposition::CreateNew, Share::None));

  ASSERT_TRUE(file.Open(path_, Access::ReadWrite, Disposition::OpenAlways, Share::None));
  EXPECT_EQ(file.Size(), 3);  // kept, not truncated
  file.Close();
  fs::remove(path_);
  ASSERT_TRUE(file.Open(path_, Access::ReadWrite, Disposition::OpenAlways, Share::None));
  EXPECT_EQ(file.Size(), 0);
}

TEST_F(FileTest, ReadWriteSeekAndSizeRoundTrip) {
  // Byte i holds i % 256, as the uint8_t wraps: pattern[990] is 222 and the last byte 223. A
  // position wrong by a multiple of 256 would therefore go unnoticed.
  std::vector<uint8_t> pattern(300'000);
  std::iota(pattern.begin(), pattern.end(), uint8_t{0});
  File file;
  ASSERT_TRUE(file.Open(path_, Access::ReadWrite, Disposition::CreateAlways, Share::None));
  ASSERT_EQ(file.Write(pattern.data(), pattern.size()), 300'000);
  EXPECT_TRUE(file.Flush());
  EXPECT_EQ(file.Size(), 300'000);

  EXPECT_EQ(file.Seek(1000, File::From::Begin), 1000);
  // 1000 - 10 = 990; the read of 4 then covers bytes 990 to 993.
  EXPECT_EQ(file.Seek(-10, File::From::Current), 990);
  uint8_t chunk[4] = {};
  ASSERT_EQ(file.Read(chunk, sizeof chunk), 4);
  EXPECT_EQ(chunk[0], pattern[990]);
  EXPECT_EQ(chunk[3], pattern[993]);

  // Short only at the end of the file, then nothing.
  EXPECT_EQ(file.Seek(-3, File::From::End), 299'997);
  EXPECT_EQ(file.Read(chunk, sizeof chunk), 3);
  EXPECT_EQ(chunk[2], pattern.back());
  // The end of the file reads as 0, distinct from the -1 of a failed read.
  EXPECT_EQ(file.Read(chunk, sizeof chunk), 0);

  std::vector<uint8_t> back(pattern.size());
  EXPECT_EQ(file.Seek(0, File::From::Begin), 0);
  ASSERT_EQ(file.Read(back.data(), back.size()), 300'000);
  EXPECT_EQ(back, pattern);
  EXPECT_EQ(file.Seek(-1, File::From::Begin), -1);
}

TEST_F(FileTest, FailuresAreReportedNotHidden) {
  WriteFile("xyz");
  File reader;
  ASSERT_TRUE(reader.Open(path_, Access::Read, Disposition::OpenExisting, Share::Read));
  EXPECT_EQ(reader.Write("q", 1), -1);  // opened for reading only
  File closed;
  char byte = 0;
  EXPECT_EQ(closed.Read(&byte, 1), -1);
  EXPECT_EQ(closed.Write(&byte, 1), -1);
  EXPECT_EQ(closed.Size(), -1);
  EXPECT_EQ(closed.Seek(0, File::From::Begin), -1);
  EXPECT_FALSE(closed.Flush());
  EXPECT_FALSE(closed.Open(folder_ / "missing" / "x.bin", Access::Write, Disposition::CreateAlways,
                           Share::None));
}

// Only regular files are opened: a FIFO would block the open until someone writes to
// it (or, for writing, reads from it), and a folder is no file of ours.
TEST_F(FileTest, AFifoOrAFolderIsRefusedAtOnce) {
  const fs::path fifo = folder_ / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& path : {fifo, folder_}) {
    for (const Access access : {Access::Read, Access::Write, Access::ReadWrite}) {
      SCOPED_TRACE(path.string() + " access " + std::to_string(static_cast<int>(access)));
      // The open runs on a thread of its own, so one that blocks fails the test after the wait
      // instead of hanging it.
      auto opened = std::async(std::launch::async, [&] {
        File file;
        return file.Open(path, access, Disposition::OpenExisting, Share::ReadWrite);
      });
      if (opened.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // The future's destructor waits for its task, so a blocked open must be freed before
        // leaving the loop body. Opening the FIFO for both reading and writing supplies whichever
        // end is awaited, and it stays open until the task has finished.
        const int other = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // releases a blocked open
        opened.wait();
        ::close(other);
        ADD_FAILURE() << "the open was still waiting after 30 s";
        continue;
      }
      EXPECT_FALSE(opened.get());
    }
  }
}

TEST_F(FileTest, MovesCarryTheHandleAndItsLock) {
  File original;
  ASSERT_TRUE(original.Open(path_, Access::Write, Disposition::CreateAlways, Share::None));
  File moved(std::move(original));
  EXPECT_FALSE(original.IsOpen());
  ASSERT_TRUE(moved.IsOpen());
  EXPECT_EQ(moved.Write("ab", 2), 2);
  File other;
  // Refused although `original` is empty: the lock now belongs to `moved`.
  EXPECT_FALSE(other.Open(path_, Access::Read, Disposition::OpenExisting, Share::Read));

  // Assigning over an open file closes it, releasing its lock.
  File assigned;
  ASSERT_TRUE(assigned.Open(folder_ / "other.bin", Access::Write, Disposition::CreateAlways,
                            Share::None));
  assigned = std::move(moved);
  EXPECT_FALSE(moved.IsOpen());
  // The 2 bytes are the "ab" written through `moved`, so `assigned` now stands for path_ and no
  // longer for other.bin.
  EXPECT_EQ(assigned.Size(), 2);
  EXPECT_TRUE(
      other.Open(folder_ / "other.bin", Access::Read, Disposition::OpenExisting, Share::Read));
}

// Gathered writes reach the file at Flush, when the buffer fills, before a Seek or a
// Read, and at Close; Size counts them all along, and a large write goes straight through.
TEST_F(FileTest, GatheredWritesReachTheFileWhenFlushedOrFullOrClosed) {
  {
    // The inner scope matters: its end destroys the File, and that close is what stores the last
    // gathered byte.
    File file;
    ASSERT_TRUE(file.Open(path_, Access::ReadWrite, Disposition::CreateAlways, Share::ReadWrite));
    ASSERT_TRUE(file.GatherWrites(8));
    EXPECT_EQ(file.Write("abc", 3), 3);
    EXPECT_EQ(file.Write("de", 2), 2);
    EXPECT_EQ(ReadFile(), "");  // still gathered
    EXPECT_EQ(file.Size(), 5);
    EXPECT_TRUE(file.Flush());
    EXPECT_EQ(ReadFile(), "abcde");
    EXPECT_EQ(file.Write("fghij", 5), 5);
    // 5 held + 4 new = 9, over the 8 that fit, so "fghij" is written and "0123" takes its place in
    // the buffer.
    EXPECT_EQ(file.Write("0123", 4), 4);  // no room: what it holds goes out first
    EXPECT_EQ(ReadFile(), "abcdefghij");
    EXPECT_EQ(file.Write("456789kl", 8), 8);  // as large as the buffer: after it, straight
    EXPECT_EQ(ReadFile(), "abcdefghij0123456789kl");
    EXPECT_EQ(file.Write("mn", 2), 2);
    // "mn" must go out before the position moves, or it would land at the start of the file.
    EXPECT_EQ(file.Seek(0, File::From::Begin), 0);
    EXPECT_EQ(ReadFile(), "abcdefghij0123456789klmn");
    EXPECT_EQ(file.Write("AB", 2), 2);  // over the start, at the kernel's position
    // Still 24, not 26: the two gathered bytes overlap existing ones instead of extending the
    // file.
    EXPECT_EQ(file.Size(), 24);
    char back[3] = {};
    // "AB" is stored first, which leaves the position at 2, so the read returns "cd" and "Z" then
    // replaces the "e" at 4.
    ASSERT_EQ(file.Read(back, 2), 2);
    EXPECT_STREQ(back, "cd");
    EXPECT_EQ(file.Write("Z", 1), 1);
  }
  EXPECT_EQ(ReadFile(), "ABcdZfghij0123456789klmn");

  // A failure to store them shows at the next Flush, not as a lost write.
  File reader;
  ASSERT_TRUE(reader.Open(path_, Access::Read, Disposition::OpenExisting, Share::ReadWrite));
  ASSERT_TRUE(reader.GatherWrites(16));
  // Only copied into the buffer, so it reports 1 even on a read-only file, where an ungathered
  // Write returns -1 at once.
  EXPECT_EQ(reader.Write("q", 1), 1);
  EXPECT_FALSE(reader.Flush());
  EXPECT_TRUE(reader.Flush());  // dropped, not tried again
  EXPECT_FALSE(File().GatherWrites(16));
}

}  // namespace
}  // namespace platform
