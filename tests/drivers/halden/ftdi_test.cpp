// The FTDI layer: the receive queue every backend shares, the driver-version path,
// the socket backend against a scripted stand-in, the sim backend's plug, and the
// libftdi backend with no device present (the only libftdi path a machine without an
// FTDI device can run).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <mutex>
#include <thread>

#include "drivers/link/byte_order.h"
#include "drivers/halden/ftdi.h"
#include "drivers/halden/ftdi_libftdi.h"
#include "drivers/halden/ftdi_rx_queue.h"
#include "drivers/halden/ftdi_sim.h"
#include "drivers/halden/ftdi_socket.h"
#include "platform/event.h"

namespace halden {
namespace {

// Counting bytes make a lost, repeated or moved byte show up in a comparison. The count wraps at
// 256: Bytes(300, 7) reaches 255 at index 248 and goes on with 0.
std::vector<uint8_t> Bytes(size_t n, uint8_t first = 0) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

TEST(FtdiRxQueue, OverflowDropsWhatDoesNotFit) {
  // With room for 100, the first push of 70 leaves 30 free. The second gives its first 30 bytes
  // and loses 40, so what is already queued is never overwritten by newer data.
  FtdiRxQueue q(100);
  const auto b = Bytes(70);
  q.Push(b.data(), b.size());
  q.Push(b.data(), b.size());
  uint32_t n = 0;
  ASSERT_EQ(q.Status(&n), FtStatus::Ok);
  EXPECT_EQ(n, 100u);
  EXPECT_EQ(q.Dropped(), 40u);
  std::vector<uint8_t> out(100);
  uint32_t got = 0;
  ASSERT_EQ(q.Read(out.data(), 100, 0, &got), FtStatus::Ok);
  ASSERT_EQ(got, 100u);
  EXPECT_TRUE(std::equal(b.begin(), b.end(), out.begin()));          // the first push whole
  EXPECT_TRUE(std::equal(b.begin(), b.begin() + 30, out.begin() + 70));  // then what fitted
}

// The six bytes come in two halves, so a Read that returned at the first arrival would give 3 and
// fail. The 10 seconds are only an upper limit that a slow machine should not reach.
TEST(FtdiRxQueue, AReadWaitsForItsBytesAndIsShortAtTheTimeOut) {
  FtdiRxQueue q;
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto b = Bytes(6);
    q.Push(b.data(), 3);
    q.Push(b.data() + 3, 3);
  });
  uint8_t out[10];
  uint32_t got = 0;
  EXPECT_EQ(q.Read(out, 6, 10000, &got), FtStatus::Ok);
  EXPECT_EQ(got, 6u);
  // The thread has to be done before the main thread pushes, or the two could mix their bytes.
  late.join();
  const auto b = Bytes(4);
  q.Push(b.data(), 4);
  // Ten bytes asked, four queued: after 30 ms the status is still Ok. A caller learns of a short
  // read from the count, not from the status.
  EXPECT_EQ(q.Read(out, 10, 30, &got), FtStatus::Ok);
  EXPECT_EQ(got, 4u);  // short: what came within the time-out
}

TEST(FtdiRxQueue, NotificationOnlyForDataAndOnLoss) {
  FtdiRxQueue q;
  // With automatic reset a successful Wait uses up the signal, so the second Wait(0) below can
  // only succeed if MarkGone signalled again.
  platform::Event ev(platform::Event::Reset::Auto);
  q.SetNotification(&ev);
  q.Push(nullptr, 0);  // a transfer with status bytes only
  EXPECT_FALSE(ev.IsSet());
  const auto b = Bytes(2);
  q.Push(b.data(), 2);
  EXPECT_TRUE(ev.Wait(0));
  q.MarkGone();
  EXPECT_TRUE(ev.Wait(0));
  uint32_t n = 0;
  // Status reports the loss at once, even with 2 bytes still queued, whereas Read reports it only
  // when the queue can no longer satisfy it.
  EXPECT_EQ(q.Status(&n), FtStatus::IoError);
  uint8_t out[4];
  EXPECT_EQ(q.Read(out, 2, 0, &n), FtStatus::Ok);  // what had arrived is still handed over
  EXPECT_EQ(q.Read(out, 1, 0, &n), FtStatus::IoError);
}

TEST(FtdiRxQueue, CloseWakesAWaitingReader) {
  FtdiRxQueue q;
  // Written by the reader thread and read here after the join; it starts as Ok so that the
  // expected InvalidHandle must come from Read.
  std::atomic<FtStatus> status{FtStatus::Ok};
  std::thread reader([&] {
    uint8_t out[4];
    uint32_t got = 0;
    status = q.Read(out, 4, 60000, &got);
  });
  // Gives the reader time to get into its wait, which is the state that Close has to end.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  q.Close();
  reader.join();  // well before the minute
  EXPECT_EQ(status.load(), FtStatus::InvalidHandle);
}

// A fake simulated instrument: records what reaches it and counts late calls.
class FakePeer final : public FtdiSimPeer {
 public:
  // The way back into the opened device: the test calls Received on it to play incoming bytes. It
  // is valid only between Open and Close.
  Host* host = nullptr;
  std::vector<uint8_t> written;
  int closes = 0, afterClose = 0;
  bool Open(Host* h) override {
    host = h;
    return true;
  }
  bool Setting(FtSetting, uint32_t, uint32_t) override { return true; }
  bool Write(const uint8_t* d, size_t n) override {
    written.insert(written.end(), d, d + n);
    return true;
  }
  void Purge() override {}
  void Close() override {
    ++closes;
    host = nullptr;
  }
  void CalledAfterClose() override { ++afterClose; }
};

TEST(FtdiSim, ThePluggedPeerIsDeviceZero) {
  FtdiConfig config;
  config.backend = FtdiBackend::Sim;
  std::string error;
  // The plugged peer is shared by the whole process, so the test first clears whatever an earlier
  // one may have left, and unplugs its own at the end.
  FtPlugSim(nullptr);
  EXPECT_FALSE(FtOpen(0, config, &error));
  EXPECT_NE(error.find("no simulated FTDI device"), std::string::npos);

  // The test keeps its own share of the peer so that it can still read the counters after the
  // device is closed.
  auto peer = std::make_shared<FakePeer>();
  FtPlugSim(peer);
  auto dev = FtOpen(0, config, &error);
  ASSERT_TRUE(dev) << error;
  uint32_t n = 0;
  const uint8_t start = 0x5A;
  EXPECT_EQ(dev->Write(&start, 1, &n), FtStatus::Ok);
  EXPECT_EQ(peer->written, std::vector<uint8_t>{0x5A});
  const auto b = Bytes(5);
  peer->host->Received(b.data(), b.size());
  EXPECT_EQ(dev->GetStatus(&n), FtStatus::Ok);
  EXPECT_EQ(n, 5u);

  EXPECT_EQ(dev->Close(), FtStatus::Ok);
  EXPECT_EQ(dev->Close(), FtStatus::Ok);  // twice: no harm
  EXPECT_EQ(peer->closes, 1);
  EXPECT_EQ(peer->afterClose, 0);
  EXPECT_EQ(dev->GetStatus(&n), FtStatus::InvalidHandle);
  EXPECT_EQ(dev->Write(&start, 1, &n), FtStatus::InvalidHandle);
  EXPECT_EQ(peer->afterClose, 2);  // each late call reported, none forwarded
  // Still the one byte from before Close: the late Write did not get through to the peer.
  EXPECT_EQ(peer->written.size(), 1u);
  FtPlugSim(nullptr);
}

TEST(FtdiVersion, LibraryPathAndReportedVersion) {
  FtdiConfig config;
  config.backend = FtdiBackend::Sim;
  auto peer = std::make_shared<FakePeer>();
  FtPlugSim(peer);
  auto real = FtOpen(0, config);
  ASSERT_TRUE(real);
  uint32_t v = 0;
  std::string error;
  // This needs libftdi1.so.2 on the machine that runs the test, although the device itself is
  // simulated.
  ASSERT_EQ(FtGetDriverVersion(*real, "libftdi1.so.2", &v, &error), FtStatus::Ok) << error;
  // The major version stands above the low 16 bits, so every 1.x lies from 0x010000 up to, but not
  // including, 0x020000.
  EXPECT_GE(v, 0x010000u);  // the installed libftdi1, 1.x
  EXPECT_LT(v, 0x020000u);
  // Two different failures follow, and the message tells them apart: a library that cannot be
  // loaded is named itself, one that loads without the needed function has the function named.
  EXPECT_NE(FtGetDriverVersion(*real, "libno-such-ftdi.so.9", &v, &error), FtStatus::Ok);
  EXPECT_NE(error.find("libno-such-ftdi.so.9"), std::string::npos);
  EXPECT_NE(FtGetDriverVersion(*real, "libc.so.6", &v, &error), FtStatus::Ok);  // no such entry point
  EXPECT_NE(error.find("ftdi_get_library_version"), std::string::npos);
  real->Close();

  // A configured version replaces the library's own answer.
  config.reportedVersion = 0x0001FFFF;
  auto told = FtOpen(0, config);
  ASSERT_TRUE(told);
  ASSERT_EQ(FtGetDriverVersion(*told, "libftdi1.so.2", &v), FtStatus::Ok);
  EXPECT_EQ(v, 0x0001FFFFu);
  // Told to report a version, it still needs the library to be there.
  EXPECT_NE(FtGetDriverVersion(*told, "libc.so.6", &v), FtStatus::Ok);
  told->Close();
  FtPlugSim(nullptr);
}

// A scripted stand-in on a Unix socket: answers purges and settings (refusing the
// latency timer), echoes data with every byte + 1, and can hang up.
class StandIn {
 public:
  explicit StandIn(bool answerPurge = true) : answerPurge_(answerPurge) {
    path_ = (std::filesystem::temp_directory_path() /
             ("brt-ftdi-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)))
                .string();
    listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the structure was zeroed, so the path
    // stays terminated.
    std::strncpy(a.sun_path, path_.c_str(), sizeof a.sun_path - 1);
    EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(listen_, 1), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~StandIn() {
    // The order matters: the hang-up ends a recv in Serve and the shutdown of the listener ends a
    // pending accept. Only then can the join return, and only after it is the listener closed.
    HangUp();
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
    ::unlink(path_.c_str());
  }
  const std::string& Path() const { return path_; }
  // Shuts the connection down without closing it, because Serve owns the descriptor and closes it
  // on its way out. With no connection, conn_ is -1 and nothing happens.
  void HangUp() {
    const int fd = conn_.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
  // Returns a copy made under the lock, as Serve may add to the list at the same time.
  std::vector<std::vector<uint8_t>> Settings() {  // payloads received
    std::lock_guard lock(m_);
    return settings_;
  }

 private:
  // A stream socket may deliver a message in pieces, so this loops until all n bytes are in. False
  // means the peer closed or recv failed. For n = 0 it succeeds without touching the socket, which
  // lets messages without payload through.
  static bool ReadN(int fd, uint8_t* p, size_t n) {
    while (n) {
      const ssize_t g = recv(fd, p, n, 0);
      if (g <= 0) return false;
      p += g;
      n -= static_cast<size_t>(g);
    }
    return true;
  }
  // A message is one type byte, the payload length in four bytes, low byte first, and the payload.
  // A reply with its 2 bytes goes out as kReply, 2, 0, 0, 0, the type answered, the status.
  // MSG_NOSIGNAL keeps a vanished client from ending the test process with SIGPIPE.
  void Send(int fd, uint8_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> m = {type, 0, 0, 0, 0};
    drivers::StoreLe32(m.data() + 1, static_cast<uint32_t>(payload.size()));
    m.insert(m.end(), payload.begin(), payload.end());
    (void)send(fd, m.data(), m.size(), MSG_NOSIGNAL);
  }
  // Serves a single connection and ends when it breaks, so each test that opens a device needs a
  // StandIn of its own.
  void Serve() {
    const int fd = accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    conn_ = fd;
    for (;;) {
      uint8_t h[5];
      if (!ReadN(fd, h, 5)) break;
      std::vector<uint8_t> p(drivers::LoadLe32(h + 1));
      if (!ReadN(fd, p.data(), p.size())) break;
      // With answerPurge_ false the purge is read and left without a reply, which makes the
      // opening fail.
      if (h[0] == ftdi_socket::kPurge && answerPurge_) Send(fd, ftdi_socket::kReply, {h[0], 0});
      if (h[0] == ftdi_socket::kSetting) {
        {
          // Stored before the reply is sent, so once a setting call has its answer, Settings()
          // already contains it.
          std::lock_guard lock(m_);
          settings_.push_back(p);
        }
        // The first payload byte is the number of the setting; 3 is the latency timer, answered
        // with status 1, a refusal.
        Send(fd, ftdi_socket::kReply, {h[0], static_cast<uint8_t>(p[0] == 3 ? 1 : 0)});
      }
      if (h[0] == ftdi_socket::kData) {
        for (auto& b : p) ++b;
        Send(fd, ftdi_socket::kData, p);
      }
    }
    // Cleared before the close, so that a later HangUp does not shut down a descriptor number that
    // has been given to something else.
    conn_ = -1;
    ::close(fd);
  }
  static inline std::atomic<int> counter_{0};
  bool answerPurge_;
  std::mutex m_;
  std::vector<std::vector<uint8_t>> settings_;
  std::string path_;
  int listen_ = -1;
  std::atomic<int> conn_{-1};
  std::thread thread_;
};

FtdiConfig SocketAt(const std::string& path) {
  FtdiConfig c;
  c.backend = FtdiBackend::Socket;
  c.socketPath = path;
  return c;
}

TEST(FtdiSocket, SettingsDataAndAVanishingPeer) {
  StandIn standIn;
  std::string error;
  auto dev = FtOpen(0, SocketAt(standIn.Path()), &error);
  ASSERT_TRUE(dev) << error;
  EXPECT_EQ(dev->SetBaudRate(3000000), FtStatus::Ok);
  EXPECT_EQ(dev->SetDataCharacteristics(8, 0, 0), FtStatus::Ok);
  EXPECT_NE(dev->SetLatencyTimer(2), FtStatus::Ok);  // this stand-in refuses it
  EXPECT_EQ(dev->SetUSBParameters(4096, 4096), FtStatus::Ok);
  const auto settings = standIn.Settings();
  // Four, because the refused latency timer was also sent and recorded.
  ASSERT_EQ(settings.size(), 4u);
  // A setting is 9 bytes: its number and two 32-bit values, low byte first. For the baud rate,
  // 3000000 is 0x2DC6C0, so the payload is 1, C0, C6, 2D and then five zeros.
  std::vector<uint8_t> baud(9);
  baud[0] = 1;
  drivers::StoreLe32(baud.data() + 1, 3000000);
  EXPECT_EQ(settings[0], baud);
  EXPECT_EQ(settings[3][0], 4);
  EXPECT_EQ(drivers::LoadLe32(settings[3].data() + 5), 4096u);

  platform::Event ev(platform::Event::Reset::Auto);
  // Registered before the write, so the echo cannot arrive unnoticed.
  ASSERT_EQ(dev->SetEventNotification(kFtEventRxChar, &ev), FtStatus::Ok);
  const auto b = Bytes(300, 7);
  uint32_t n = 0;
  ASSERT_EQ(dev->Write(b.data(), 300, &n), FtStatus::Ok);
  EXPECT_EQ(n, 300u);
  EXPECT_TRUE(ev.Wait(10000));
  std::vector<uint8_t> out(300);
  ASSERT_EQ(dev->Read(out.data(), 300, &n), FtStatus::Ok);
  ASSERT_EQ(n, 300u);
  EXPECT_EQ(out, Bytes(300, 8));

  standIn.HangUp();
  EXPECT_TRUE(ev.Wait(10000));  // the loss wakes the waiter
  EXPECT_EQ(dev->GetStatus(&n), FtStatus::IoError);
  EXPECT_NE(dev->Write(b.data(), 1, &n), FtStatus::Ok);
  EXPECT_EQ(dev->Close(), FtStatus::Ok);
  EXPECT_EQ(dev->Close(), FtStatus::Ok);
  EXPECT_EQ(dev->GetStatus(&n), FtStatus::InvalidHandle);
}

TEST(FtdiSocket, NoStandInOrOneThatDoesNotAnswerDoesNotOpen) {
  std::string error;
  EXPECT_FALSE(FtOpen(0, SocketAt("/nonexistent/brt-ftdi.sock"), &error));
  EXPECT_NE(error.find("/nonexistent/brt-ftdi.sock"), std::string::npos);
  // Connecting works here, since the socket listens; the opening must fail for want of an answer
  // to the purge.
  StandIn mute(false);
  EXPECT_FALSE(FtOpen(0, SocketAt(mute.Path()), &error));
  EXPECT_NE(error.find("purge"), std::string::npos);
}

// DeviceHeader judges the five header bytes alone: the type, then the length with its low byte
// first, so 00 00 01 00 is 65536. The pairs of cases sit on either side of each limit.
TEST(FtdiSocket, HeadersFromTheDevice) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
  };
  const std::vector<Case> cases = {
      {{0x01, 0x00, 0x00, 0x01, 0x00}, true},   // data, 65536 bytes
      {{0x01, 0x01, 0x00, 0x01, 0x00}, false},  // data, 65537 bytes
      {{0x04, 0x02, 0x00, 0x00, 0x00}, true},   // a reply
      {{0x04, 0x03, 0x00, 0x00, 0x00}, false},  // a reply of 3 bytes
      {{0x02, 0x09, 0x00, 0x00, 0x00}, false},  // a setting: host to device only
      {{0x00, 0x00, 0x00, 0x00, 0x00}, false},
      {{0xFF, 0x00, 0x00, 0x00, 0x00}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ftdi_socket::DeviceHeader(c.bytes.data()).has_value(), c.ok) << int{c.bytes[0]};
}

TEST(FtdiLibftdi, NoDeviceDoesNotOpen) {
  std::string error;
  const auto devices = FtListDevices(&error);
  // A listing that fails, or finds nothing, lets the test go on: in both cases the opening below
  // is expected to fail with a reason.
  if (devices && !devices->empty()) GTEST_SKIP() << "an FTDI device is attached";
  FtdiConfig config;  // libftdi
  EXPECT_FALSE(FtOpen(0, config, &error));
  EXPECT_FALSE(error.empty());
  std::cout << "libftdi without a device: " << error << "\n";
}

}  // namespace
}  // namespace halden
