// The vector service on a real socket: records, time-outs, malformed requests, the
// socket file's permissions, the path setting and the service's lifecycle.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vector_service/vector_service.h"

namespace {

using Corvel::Brantel::Vector::DecodeVectorData;
using Corvel::Brantel::Vector::kVectorDataSize;
using Corvel::Brantel::Vector::tagVectorData;
using Corvel::Brantel::Vector::VectorService;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Cuts a path too long for sun_path instead of writing past it, and keeps the terminating zero.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  return addr;
}

// A client of the service: one message socket connected to the path.
class Client {
 public:
  // SOCK_SEQPACKET keeps message boundaries, so one send is one request. A failed connect is
  // recorded rather than asserted, because one test expects the refusal.
  explicit Client(const std::string& path) {
    fd_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = AddressOf(path);
    connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { close(fd_); }
  bool Connected() const { return connected_; }

  bool Send(size_t bytes) {
    const Bytes request(bytes, 0x42);
    // MSG_NOSIGNAL turns a send to a closed connection into a false result; without it SIGPIPE
    // would end the test program. Zero bytes is a valid empty message here.
    return send(fd_, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes);
  }
  // One message: nothing when none came within timeoutMs [ms]; empty when the service
  // closed the connection.
  std::optional<Bytes> Receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    // poll also wakes when the peer hangs up, so a closed connection is seen without waiting out
    // the time.
    if (poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
    // Larger than a record, so an overlong reply shows its wrong size instead of being cut to the
    // right one.
    uint8_t buffer[256];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    // A receive error, such as a reset by the peer, counts as a closed connection.
    if (got < 0) return Bytes{};
    return Bytes(buffer, buffer + got);
  }
  // One full exchange: a four-byte request and its decoded reply. A failed send, 500 ms without an
  // answer, a closed connection or a reply of another size all give nothing.
  std::optional<tagVectorData> Ask() {
    if (!Send(4)) return std::nullopt;
    const auto reply = Receive(500);
    if (!reply || reply->size() != kVectorDataSize) return std::nullopt;
    uint8_t exact[kVectorDataSize];
    std::memcpy(exact, reply->data(), sizeof exact);
    return DecodeVectorData(exact);
  }
  // True when the service closes this connection within timeoutMs [ms].
  bool Dropped(int timeoutMs) {
    // A time-out gives false, and so does a real reply. With timeoutMs 0 it reports what has
    // already happened.
    const auto reply = Receive(timeoutMs);
    return reply && reply->empty();
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// Gives each test a freshly started service on a socket in its own folder; the process id and test
// name keep parallel runs apart. The path is set before Init, so that the service listens where
// the clients connect.
class VectorServiceTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("brt-vector-" + std::to_string(getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    path_ = (folder_ / VectorService::kPipeName).string();
    VectorService::SetPipePath(path_);
    ASSERT_TRUE(VectorService::Init()) << VectorService::LastError();
  }
  void TearDown() override {
    VectorService::Stop();
    VectorService::SetPipePath("");
    fs::remove_all(folder_);
  }

  fs::path folder_;
  std::string path_;
};

TEST_F(VectorServiceTest, ServesZerosThenTheLastSetRecord) {
  Client client(path_);
  ASSERT_TRUE(client.Connected());
  auto record = client.Ask();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->CantDePlanos, 0);
  EXPECT_EQ(record->Rpm, 0.0f);
  EXPECT_EQ(record->Fase2, 0.0f);

  VectorService::Set(2, 2987.5f, 1.25f, -45.5f, 0.75f, 270.0f);
  // Replaces the previous record before anyone has asked for it: records are not queued, so the
  // client sees 3000 and not 2987.5.
  VectorService::Set(2, 3000.0f, 1.5f, 12.0f, 0.5f, 359.0f);
  record = client.Ask();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->CantDePlanos, 2);
  EXPECT_EQ(record->Rpm, 3000.0f);
  EXPECT_EQ(record->Amp1, 1.5f);
  EXPECT_EQ(record->Fase1, 12.0f);
  EXPECT_EQ(record->Amp2, 0.5f);
  EXPECT_EQ(record->Fase2, 359.0f);
}

// Compares the raw reply without the decoder, so a mistake shared by encoder and decoder would
// still show. Rpm fills bytes 4 to 7, low byte first (00 00 80 3F), and Fase2 the last four; the
// bytes left at zero are checked too.
TEST_F(VectorServiceTest, RecordIsTwentyFourLittleEndianBytes) {
  VectorService::Set(1, 1.0f, 0.0f, 0.0f, 0.0f, -2.0f);
  Client client(path_);
  ASSERT_TRUE(client.Send(4));
  const auto reply = client.Receive(500);
  ASSERT_TRUE(reply);
  Bytes expected(kVectorDataSize, 0);
  expected[0] = 1;                     // CantDePlanos = 1
  expected[6] = 0x80, expected[7] = 0x3F;  // Rpm = 1.0f = 0x3F800000
  expected[23] = 0xC0;                 // Fase2 = -2.0f = 0xC0000000
  EXPECT_EQ(*reply, expected);
}

TEST_F(VectorServiceTest, ClientPollingEvery500msStaysConnected) {
  Client client(path_);
  // The requests go out at about 0, 0.5, 1 and 1.5 s. The last falls beyond one second from the
  // connection, so it is answered only if the read time-out starts again with each request.
  for (int i = 1; i <= 4; ++i) {
    VectorService::Set(i, 100.0f * i, 0, 0, 0, 0);
    const auto record = client.Ask();
    ASSERT_TRUE(record) << "request " << i;
    EXPECT_EQ(record->CantDePlanos, i);
    SleepMs(500);
  }
}

TEST_F(VectorServiceTest, SilentClientIsDroppedAndCanReconnect) {
  {
    Client talker(path_);
    ASSERT_TRUE(talker.Ask());
    // Half a second more than the one-second read time-out, so the connection must already be
    // closed when Dropped(0) looks.
    SleepMs(1500);
    EXPECT_TRUE(talker.Dropped(0)) << "a client silent for 1.5 s is still connected";
  }
  {
    Client mute(path_);  // never sends at all
    SleepMs(1500);
    EXPECT_TRUE(mute.Dropped(0));
  }
  Client again(path_);
  EXPECT_TRUE(again.Ask());
}

TEST_F(VectorServiceTest, RequestOfAnyOtherSizeDropsTheClient) {
  // Four is the accepted size; 3 and 5 are its neighbours, 0 is an empty message and 24 is the
  // size of a reply.
  for (size_t size : {0u, 1u, 3u, 5u, 24u, 128u, 4096u}) {
    SCOPED_TRACE(size);
    Client client(path_);
    ASSERT_TRUE(client.Send(size));
    // Well inside the one-second read time-out, so the drop is the request's doing.
    EXPECT_TRUE(client.Dropped(500));
  }
  Client good(path_);
  EXPECT_TRUE(good.Ask()) << "the service stopped serving after a malformed request";
}

TEST_F(VectorServiceTest, ClientsAreServedOneAtATime) {
  Client first(path_);
  ASSERT_TRUE(first.Ask());
  Client second(path_);  // waits in the queue while the first is served
  // Connecting and sending succeed while the client is still queued, because the kernel holds the
  // message; only the missing reply shows that it is waiting. The 200 ms wait stays inside the
  // first client's time-out, so that one can ask again.
  ASSERT_TRUE(second.Send(4));
  EXPECT_FALSE(second.Receive(200)) << "two clients served at once";
  ASSERT_TRUE(first.Ask());
}

TEST_F(VectorServiceTest, SecondInitFailsAndTheServiceGoesOn) {
  Client client(path_);
  ASSERT_TRUE(client.Ask());
  EXPECT_FALSE(VectorService::Init());
  // The error must name the path in use, and the client connected before the failed Init must
  // still get answers.
  EXPECT_NE(VectorService::LastError().find(path_), std::string::npos) << VectorService::LastError();
  EXPECT_TRUE(client.Ask());
}

TEST_F(VectorServiceTest, SocketFileIsOwnerOnly) {
  struct stat info{};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // st_mode also holds the file type, so the mask keeps just the permission bits.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(VectorServiceTest, StopRemovesTheSocketAndInitServesAgain) {
  VectorService::Set(1, 50.0f, 0, 0, 0, 0);
  VectorService::Stop();
  // symlink_status looks at the entry itself, so even a dangling link left at the path would count
  // as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path_)));
  EXPECT_FALSE(Client(path_).Connected());
  ASSERT_TRUE(VectorService::Init()) << VectorService::LastError();
  const auto record = Client(path_).Ask();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->CantDePlanos, 0) << "Init starts from a zeroed record";
}

TEST_F(VectorServiceTest, LeftoverSocketIsReplacedButNothingElse) {
  VectorService::Stop();
  // Binds a plain socket at the path and returns its descriptor, which the caller closes. Closing
  // does not remove the socket file; that is what makes the leftover in the first case.
  auto bindAt = [&](bool listening) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    const sockaddr_un addr = AddressOf(path_);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    if (listening) listen(fd, 1);
    return fd;
  };
  // A socket file left behind by a process that ended without Stop.
  close(bindAt(false));
  EXPECT_TRUE(VectorService::Init()) << VectorService::LastError();
  EXPECT_TRUE(Client(path_).Ask());
  // Frees the path; bind in the next case would fail on an existing file.
  VectorService::Stop();

  // Someone serving on the path.
  const int other = bindAt(true);
  EXPECT_FALSE(VectorService::Init());
  EXPECT_NE(VectorService::LastError().find("another vector service"), std::string::npos);
  close(other);
  fs::remove(path_);

  // A file that is not a socket.
  std::ofstream(path_) << "keep me";
  EXPECT_FALSE(VectorService::Init());
  EXPECT_NE(VectorService::LastError().find("not a socket"), std::string::npos);
  // The refused Init must leave the file in place, not replace it with a socket.
  EXPECT_TRUE(fs::is_regular_file(path_));
  fs::remove(path_);
  EXPECT_TRUE(VectorService::Init()) << VectorService::LastError();
}

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value clears the variable. The name is kept as a pointer and must outlive the object;
  // the old value is copied, since setenv may invalidate what getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(VectorPipePath, ExplicitThenEnvironmentThenRuntimeFolderThenTmp) {
  const std::string tmpFolder = "/tmp/brt-" + std::to_string(geteuid());
  {
    ScopedEnv pipe("BRT_VECTOR_PIPE_PATH", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(VectorService::PipePath(), tmpFolder + "/Brantel.Vector 1.00");
  }
  {
    ScopedEnv pipe("BRT_VECTOR_PIPE_PATH", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/run/user/4321");
    EXPECT_EQ(VectorService::PipePath(), "/run/user/4321/Brantel.Vector 1.00");
    // Destroyed before the objects declared above it, so the variable goes back to unset first and
    // then to its value from before the test.
    ScopedEnv chosen("BRT_VECTOR_PIPE_PATH", "/some/where/vec");
    EXPECT_EQ(VectorService::PipePath(), "/some/where/vec");
    VectorService::SetPipePath("/explicit/vec");
    EXPECT_EQ(VectorService::PipePath(), "/explicit/vec");
    VectorService::SetPipePath("");
    EXPECT_EQ(VectorService::PipePath(), "/some/where/vec");
  }
}

TEST(VectorPipePath, TmpFallbackFolderIsOwnerOnly) {
  const std::string folder = "/tmp/brt-" + std::to_string(geteuid());
  // A name of its own inside the shared fallback folder, so parallel runs do not meet.
  VectorService::SetPipePath(folder + "/vector-test-" + std::to_string(getpid()));
  ASSERT_TRUE(VectorService::Init()) << VectorService::LastError();
  struct stat info{};
  // lstat does not follow links, so a symbolic link to a folder would fail the directory check.
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  VectorService::Stop();
  VectorService::SetPipePath("");
}

TEST(VectorPipePath, OverlongPathIsRefusedWithItsLength) {
  // 5 + 200 = 205 characters, well over the limit of 107 that a 108-byte sun_path leaves beside
  // its terminating zero.
  VectorService::SetPipePath("/tmp/" + std::string(200, 'v'));
  EXPECT_FALSE(VectorService::Init());
  EXPECT_NE(VectorService::LastError().find("must have 1 to 107 characters"), std::string::npos)
      << VectorService::LastError();
  VectorService::SetPipePath("");
}

}  // namespace
