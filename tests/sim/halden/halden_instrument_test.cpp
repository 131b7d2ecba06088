// The simulated Halden instrument as a host sees it: register replies, the stream it
// sends once programmed and started, its faults, and its count of calls after a close.
// The host side here is written from the wire format, not taken from the driver.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "sim/halden/halden_instrument.h"
#include "sim/halden/halden_socket.h"
#include "sim/wire/wire.h"

namespace sim {
namespace {

using namespace wire;

// Plays the host against the simulated instrument, in process through HaldenLink and, in the last
// test, over a Unix socket. Collector queues whatever ToHost delivers, replies and stream alike,
// and Take removes bytes from the front, so a test has to take each reply before it can read what
// follows. Rwc builds the request frames, the fixture's Exchange sends one and takes its reply,
// and Program followed by Start brings the stream up. Expected sample values come from a second
// Machine() built with the same figures as the device's own.
class Collector final : public HaldenLink {
 public:
  void ToHost(const uint8_t* d, size_t n) override {
    {
      std::lock_guard lock(m_);
      bytes_.insert(bytes_.end(), d, d + n);
    }
    cv_.notify_all();
  }
  void Vanished() override {
    {
      std::lock_guard lock(m_);
      vanished_ = true;
    }
    cv_.notify_all();
  }
  // Waits up to 10 s for n bytes; takes and returns them (fewer on time-out).
  std::vector<uint8_t> Take(size_t n) {
    std::unique_lock lock(m_);
    // A vanished device also ends the wait, so asking for more bytes than will come returns the
    // remainder at once instead of after 10 s.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return bytes_.size() >= n || vanished_; });
    n = std::min(n, bytes_.size());
    std::vector<uint8_t> out(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
  }
  bool WaitVanished() {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return vanished_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<uint8_t> bytes_;
  bool vanished_ = false;
};

// Sized first and then filled: g++ 12 at -O3 flags the same append done by
// vector::insert with a false -Warray-bounds.
std::vector<uint8_t> Rwc(uint16_t op, uint32_t address, const std::vector<uint8_t>& data, uint16_t count) {
  // The count is passed apart from the data because a read names how many bytes it wants but
  // carries none: Rwc(0, 1100, {}, 34) is 8 header bytes and 2 checksum bytes. The checksum is the
  // sum of all bytes before it, cut to 16 bits, low byte first.
  std::vector<uint8_t> f(8 + data.size());
  PutLe16(f.data(), op);
  PutLe32(f.data() + 2, address);
  PutLe16(f.data() + 6, count);
  std::copy(data.begin(), data.end(), f.begin() + 8);
  uint32_t sum = 0;
  for (uint8_t b : f) sum += b;
  f.push_back(static_cast<uint8_t>(sum));
  f.push_back(static_cast<uint8_t>(sum >> 8));
  return f;
}

bool ReplyOk(const std::vector<uint8_t>& r) {
  // Ten bytes are an empty reply, 8 of header and 2 of checksum. A short Take after a time-out
  // fails here, which also keeps the size arithmetic below from wrapping.
  if (r.size() < 10) return false;
  uint32_t sum = 0;
  for (size_t i = 0; i + 2 < r.size(); ++i) sum += r[i];
  return Le16(r.data() + r.size() - 2) == static_cast<uint16_t>(sum);
}

MachineModel Machine() {
  std::vector<ChannelModel> ch(2);
  ch[0] = {10, 500, {{1, 20, 0}}, 0};
  ch[1] = {100, -2000, {{2, 3, 45}}, 0};
  std::vector<TachModel> tach(1);
  tach[0].present = true;
  return MachineModel({SpeedProfile::Kind::Constant, 1500, 1500, 0}, ch, tach, 3);
}

class Instrument : public ::testing::Test {
 protected:
  void Open(HaldenConfig c = {}) {
    c.model = Machine();
    dev_ = std::make_unique<HaldenInstrument>(std::move(c));
    ASSERT_TRUE(dev_->Open(&host_));
  }
  std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request, size_t replySize) {
    EXPECT_TRUE(dev_->Write(request.data(), request.size()));
    return host_.Take(replySize);
  }
  bool WriteRegister(uint32_t address, std::vector<uint8_t> value) {
    // A write is answered by a bare 10-byte frame that repeats the address, whatever the length of
    // the value.
    const auto r = Exchange(Rwc(1, address, value, static_cast<uint16_t>(value.size())), 10);
    return r.size() == 10 && ReplyOk(r) && Le32(r.data() + 2) == address;
  }
  void Program(uint32_t mask, uint32_t divider) {
    uint8_t b[4];
    PutLe32(b, divider);
    // The pointer pair selects the vector's range constructor, so the four bytes of b are sent. A
    // failed ASSERT leaves this helper alone; the calling test carries on.
    ASSERT_TRUE(WriteRegister(1600, {b, b + 4}));
    PutLe32(b, mask);
    ASSERT_TRUE(WriteRegister(1500, {b, b + 4}));
    ASSERT_TRUE(WriteRegister(1400, {1}));
  }
  void Start() {
    ASSERT_TRUE(WriteRegister(1700, {0x55}));
    // The go byte is sent raw, without a frame, and brings no reply. As the arm's reply has
    // already been taken, the next byte in the queue is the first of the stream.
    const uint8_t go = 0x5A;
    ASSERT_TRUE(dev_->Write(&go, 1));
  }
  // Declared before dev_ and so destroyed after it: the device is given a pointer to this
  // collector in Open.
  Collector host_;
  std::unique_ptr<HaldenInstrument> dev_;
};

TEST_F(Instrument, RegisterBlocks) {
  HaldenConfig c;
  c.serial = 123400042;
  c.channels = 2;
  Open(c);
  const auto id = Exchange(Rwc(0, 1100, {}, 34), 44);
  ASSERT_TRUE(ReplyOk(id));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.data() + 8)), c.ident);
  const auto fct = Exchange(Rwc(0, 1200, {}, 28), 38);
  ASSERT_TRUE(ReplyOk(fct));
  EXPECT_EQ(Le32(fct.data() + 8), 123400042u);
  for (int i = 0; i < 3; ++i) {
    // The data hold 4 bytes of serial number and then three pairs of offset and gain, 8 bytes
    // each: both channels, then the trigger. That is 4 + 3 * 8 = 28 bytes.
    const HaldenCal want = i < 2 ? dev_->ChannelCal(i) : dev_->TriggerCal();
    EXPECT_EQ(static_cast<int32_t>(Le32(fct.data() + 12 + 8 * i)), want.offset);
    float gain;
    const uint32_t bits = Le32(fct.data() + 16 + 8 * i);
    std::memcpy(&gain, &bits, 4);
    EXPECT_EQ(gain, want.gain);
    EXPECT_NE(want.offset, 0);  // calibration that is really exercised
  }
  const auto cfg = Exchange(Rwc(0, 1300, {}, 24), 34);
  ASSERT_TRUE(ReplyOk(cfg));
  EXPECT_EQ(static_cast<int8_t>(cfg[9]), 2);
  // Unknown register, a frame with a bad checksum: no reply (the next reply is the next one).
  auto bad = Rwc(0, 1100, {}, 34);
  bad.back() ^= 1;
  ASSERT_TRUE(dev_->Write(bad.data(), bad.size()));
  const auto unknown = Rwc(0, 999, {}, 4);
  ASSERT_TRUE(dev_->Write(unknown.data(), unknown.size()));
  const auto next = Exchange(Rwc(0, 1300, {}, 24), 34);
  EXPECT_EQ(Le32(next.data() + 2), 1300u);
}

TEST_F(Instrument, StreamsCounterTaggedCalibratedFrames) {
  Open();
  Program(0b111, 2);  // 12000 frames/s, F = 10
  Start();
  const auto s = host_.Take(10 * 2400);  // 0.2 s
  ASSERT_EQ(s.size(), 24000u);
  for (size_t f = 0; f < 2400; ++f) {
    // The counter is one byte and wraps, so frame 256 carries 0 again.
    ASSERT_EQ(s[10 * f], static_cast<uint8_t>(f)) << f;
    const MachineModel m = Machine();
    for (int c = 0; c < 2; ++c) {
      const HaldenCal cal = dev_->ChannelCal(c);
      // Shifting up by 8 puts the sample's sign bit in bit 31, and the signed shift back extends
      // it: 0xFFFFFF becomes -1. The tolerance below is one gain, that is, one count.
      const int32_t count = static_cast<int32_t>(Be24(s.data() + 10 * f + 1 + 3 * c) << 8) >> 8;
      ASSERT_NEAR((cal.offset + count) * cal.gain, m.ChannelMv(c, f, 12000), cal.gain) << f;
    }
  }
  const auto p = dev_->Program();
  EXPECT_TRUE(p.streaming);
  EXPECT_EQ(p.iepe, 1);
  const uint8_t stop = 0xA5;
  ASSERT_TRUE(dev_->Write(&stop, 1));
  EXPECT_FALSE(dev_->Program().streaming);
}

TEST_F(Instrument, StreamFaults) {
  HaldenConfig c;
  c.faults.firstCounter = 3;
  c.faults.jumps = {{10, 2}};                 // frames 10, 11 never sent
  c.faults.bytes = {{20, 2, 1, 0}, {30, 4, 0, 2}};  // one byte lost in 20, two inserted in 30
  c.realTime = false;
  Open(c);
  Program(0b011, 1);  // F = 7
  Start();
  // Of frames 0 to 39 two are skipped, leaving 38 * 7 = 266 bytes; one lost and two inserted make
  // 267.
  const auto s = host_.Take(7 * 40 - 7 * 2 - 1 + 2);
  ASSERT_EQ(s.size(), 267u);
  EXPECT_EQ(s[0], 3);
  EXPECT_EQ(s[7 * 9], 12);       // frame 9
  EXPECT_EQ(s[7 * 10], 15);      // then frame 12: 10 and 11 skipped
  // Frame 20 is the 19th sent, so it starts at 7 * 18 = 126 and the next one at 132. Its counter
  // is 21 + 3 = 24. Frame 30 likewise starts at 7 * 28 - 1 = 195, with the inserted bytes at 199
  // and 200.
  EXPECT_EQ(s[7 * 18 + 6], 24);  // frame 20 is 6 bytes, frame 21 follows it
  EXPECT_EQ(s[7 * 28 - 1 + 4], 0xEE);
  EXPECT_EQ(s[7 * 28 - 1 + 5], 0xEE);
}

TEST_F(Instrument, RefusalsAndAVanishingDevice) {
  HaldenConfig c;
  c.faults.badChecksumAt = 1200;
  c.faults.refuseArm = true;
  c.faults.refuseSetting = 3;
  c.faults.vanishAt = 50;
  Open(c);
  EXPECT_TRUE(dev_->Setting(1, 3000000, 0));
  EXPECT_FALSE(dev_->Setting(3, 2, 0));
  EXPECT_FALSE(ReplyOk(Exchange(Rwc(0, 1200, {}, 28), 38)));
  // True means that the bytes were accepted for sending, not that the register took the value: the
  // arm is refused all the same.
  EXPECT_TRUE(dev_->Write(Rwc(1, 1700, {0x55}, 1).data(), 11));
  EXPECT_FALSE(dev_->Program().armed);
  EXPECT_EQ(Le32(Exchange(Rwc(0, 1300, {}, 24), 34).data() + 2), 1300u);  // the arm got no reply
  dev_->Close();
  // The first device refuses to arm and so cannot stream up to its vanishing point. A second one,
  // with that single fault, is programmed by hand.
  Collector again;
  HaldenConfig v;
  v.faults.vanishAt = 50;
  v.model = Machine();
  HaldenInstrument dev(v);
  ASSERT_TRUE(dev.Open(&again));
  uint8_t b[4];
  PutLe32(b, 1);
  auto w = [&](uint32_t a, std::vector<uint8_t> d) {
    const auto f = Rwc(1, a, d, static_cast<uint16_t>(d.size()));
    ASSERT_TRUE(dev.Write(f.data(), f.size()));
    again.Take(10);
  };
  w(1600, {b, b + 4});
  PutLe32(b, 3);
  w(1500, {b, b + 4});
  w(1700, {0x55});
  const uint8_t go = 0x5A;
  ASSERT_TRUE(dev.Write(&go, 1));
  EXPECT_TRUE(again.WaitVanished());
  // Mask 3 gives frames of 1 + 2 * 3 = 7 bytes, and frames 0 to 49 went out before the device
  // vanished.
  EXPECT_EQ(again.Take(1000).size(), 50u * 7);
  EXPECT_FALSE(dev.Write(&go, 1));
  EXPECT_FALSE(dev.Setting(1, 3000000, 0));
  EXPECT_FALSE(dev.Open(&again));  // gone for good
}

TEST_F(Instrument, CountsCallsAfterClose) {
  Open();
  dev_->Close();
  const uint8_t go = 0x5A;
  EXPECT_FALSE(dev_->Write(&go, 1));
  EXPECT_FALSE(dev_->Setting(1, 3000000, 0));
  // The refused Write and Setting have each been counted already; this direct call makes the
  // third.
  dev_->CalledAfterClose();
  EXPECT_EQ(dev_->Stats().callsAfterClose, 3u);
}

// Over the socket: one message of each kind, as the framing has them.
TEST(HaldenSocket, SpeaksTheFraming) {
  HaldenConfig c;
  c.model = Machine();
  c.faults.refuseSetting = 3;
  HaldenInstrument dev(c);
  HaldenSocketServer server(dev);
  const std::string path = (std::filesystem::temp_directory_path() / ("brt-hdn-sim-" + std::to_string(getpid()))).string();
  std::string error;
  ASSERT_TRUE(server.Start(path, &error)) << error;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  auto message = [&](uint8_t type, const std::vector<uint8_t>& p) {
    // A message is a type byte, a little-endian 32-bit payload length and the payload.
    std::vector<uint8_t> m(5);
    m[0] = type;
    PutLe32(m.data() + 1, static_cast<uint32_t>(p.size()));
    m.insert(m.end(), p.begin(), p.end());
    ASSERT_EQ(send(fd, m.data(), m.size(), MSG_NOSIGNAL), static_cast<ssize_t>(m.size()));
  };
  auto receive = [&](size_t n) {
    std::vector<uint8_t> r(n);
    size_t got = 0;
    // A stream socket may hand over a message in pieces, so reading goes on until n bytes are in
    // or the peer closes.
    while (got < n) {
      const ssize_t g = recv(fd, r.data() + got, n - got, 0);
      if (g <= 0) break;
      got += static_cast<size_t>(g);
    }
    r.resize(got);
    return r;
  };
  message(0x03, {});
  // The answer has type 0x04 and two payload bytes: the type being answered, then 0 for accepted
  // or 1 for refused.
  EXPECT_EQ(receive(7), (std::vector<uint8_t>{0x04, 2, 0, 0, 0, 0x03, 0}));
  std::vector<uint8_t> latency(9, 0);
  latency[0] = 3;
  message(0x02, latency);
  EXPECT_EQ(receive(7), (std::vector<uint8_t>{0x04, 2, 0, 0, 0, 0x02, 1}));  // refused
  message(0x01, Rwc(0, 1300, {}, 24));
  const auto data = receive(5 + 34);
  ASSERT_EQ(data.size(), 39u);
  EXPECT_EQ(data[0], 0x01);
  EXPECT_EQ(Le32(data.data() + 1), 34u);
  EXPECT_EQ(Le32(data.data() + 5 + 2), 1300u);
  EXPECT_TRUE(dev.Stats().open);
  ::close(fd);  // the host goes: the device closes
  // The server notices the closed socket in its own time, so the state is polled for up to 1000 *
  // 5 ms = 5 s.
  for (int i = 0; i < 1000 && dev.Stats().open; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(dev.Stats().open);
  server.Stop();
}

}  // namespace
}  // namespace sim
