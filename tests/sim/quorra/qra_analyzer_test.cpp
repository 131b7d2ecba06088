// The simulated Quorra analyser seen from a bare host written here from the wire
// formats: discovery, the register map, the stream's layout and values, resending,
// and the injected faults.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/quorra/qra_analyzer.h"
#include "sim/wire/wire.h"

namespace sim {
namespace {

using namespace wire;

// Runs the simulated analyser on loopback and checks it through real sockets. Started fills in the
// address and machine model and starts the device; Host then opens a TCP link for registers and a
// UDP socket for the stream, and its Start writes the slot mask, its own UDP port and the start
// byte. Received samples are turned into millivolts with the device's calibration and compared
// with a second Machine() built from the same figures. The fault tests compare what arrived with
// the device's own statistics.
MachineModel Machine() {
  std::vector<ChannelModel> channels(8);
  // Sensitivity, bias and phase all differ by channel, so samples placed in the wrong slot do not
  // match the model.
  for (int c = 0; c < 8; ++c) channels[static_cast<size_t>(c)] = {10.0 + c, 100.0 * c, {{1, 5.0, 10.0 * c}}, 0};
  std::vector<TachModel> tachs(1);
  tachs[0].present = true;
  return MachineModel({SpeedProfile::Kind::Constant, 1800, 1800, 0}, channels, tachs, 5);
}

std::unique_ptr<QraAnalyzer> Started(QraAnalyzerConfig c) {
  c.address = "127.0.0.1";
  c.machine = Machine();
  auto a = std::make_unique<QraAnalyzer>(std::move(c));
  std::string error;
  if (!a->Start(&error)) {
    // ASSERT macros need a void function, so a failed start is recorded here and null returned;
    // callers check the pointer before using it.
    ADD_FAILURE() << error;
    return nullptr;
  }
  return a;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

void SetTimeout(int fd, int ms) {
  // The time is split into seconds and microseconds: 2500 ms gives 2 s and 500000 us. Once it runs
  // out, recv fails instead of blocking.
  const timeval t{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
}

// A host that speaks RWP (big-endian address and count) and receives the stream.
class Host {
 public:
  explicit Host(const QraAnalyzer& a) {
    tcp_ = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in to = Loopback(a.ControlPort());
    connected_ = connect(tcp_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    SetTimeout(tcp_, 2000);
    udp_ = socket(AF_INET, SOCK_DGRAM, 0);
    const int buffer = 2 << 20;  // the analyser may run as fast as it can
    setsockopt(udp_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Port 0 lets the kernel pick a free port. getsockname then reads it back, since the analyser
    // has to be told where to send.
    sockaddr_in local = Loopback(0);
    socklen_t len = sizeof local;
    bind(udp_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    getsockname(udp_, reinterpret_cast<sockaddr*>(&local), &len);
    port_ = ntohs(local.sin_port);
    const sockaddr_in stream = Loopback(a.StreamPort());
    // Connecting the UDP socket limits it to datagrams from the analyser's stream port and lets
    // Ask send without naming an address.
    connect(udp_, reinterpret_cast<const sockaddr*>(&stream), sizeof stream);
    SetTimeout(udp_, 3000);
  }
  ~Host() {
    close(tcp_);
    close(udp_);
  }
  bool Connected() const { return connected_; }
  uint16_t Port() const { return port_; }

  // The data of a read; nothing when the echo or the data does not come whole.
  std::optional<std::vector<uint8_t>> Read(uint32_t address, uint16_t count) {
    uint8_t h[8];
    Header(h, 0x0000, address, count);
    if (send(tcp_, h, 8, MSG_NOSIGNAL) != 8) return std::nullopt;
    uint8_t echo[8];
    // The device repeats the 8 header bytes before the data. MSG_WAITALL gathers the full length
    // even when TCP splits it, unless the time-out or a close comes first.
    if (recv(tcp_, echo, 8, MSG_WAITALL) != 8 || std::memcmp(echo, h, 8) != 0) return std::nullopt;
    std::vector<uint8_t> data(count);
    if (count > 0 && recv(tcp_, data.data(), count, MSG_WAITALL) != count) return std::nullopt;
    return data;
  }
  // Whether the echo matched.
  bool Write(uint32_t address, std::vector<uint8_t> data) {
    std::vector<uint8_t> r(8);
    Header(r.data(), 0xFFFF, address, static_cast<uint16_t>(data.size()));
    r.insert(r.end(), data.begin(), data.end());
    if (send(tcp_, r.data(), r.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(r.size())) return false;
    // A write is answered by its header alone, so the data bytes are left out of the comparison.
    uint8_t echo[8];
    return recv(tcp_, echo, 8, MSG_WAITALL) == 8 && std::memcmp(echo, r.data(), 8) == 0;
  }
  bool Start(uint32_t mask) {
    std::vector<uint8_t> m(4), p(2);
    PutBe32(m.data(), mask);
    PutBe16(p.data(), port_);
    // The order matters: mask and port have to be in place before the start byte, and a failed
    // write ends the chain so that the start is not sent.
    return Write(0x7100, m) && Write(0x7000, p) && Write(0x7200, {0xFF});
  }
  // One datagram, or an empty one on time-out.
  std::vector<uint8_t> Datagram() {
    std::vector<uint8_t> d(2000);
    // Each recv takes one whole datagram and would cut off a longer one; the largest expected here
    // is 1462 bytes, well within 2000.
    const ssize_t got = recv(udp_, d.data(), d.size(), 0);
    d.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return d;
  }
  void Ask(uint32_t seq) {
    uint8_t r[4];
    PutBe32(r, seq);
    send(udp_, r, 4, 0);
  }

 private:
  static void Header(uint8_t* h, uint16_t op, uint32_t address, uint16_t count) {
    PutBe16(h, op);
    PutBe32(h + 2, address);
    PutBe16(h + 6, count);
  }
  int tcp_ = -1, udp_ = -1;
  uint16_t port_ = 0;
  bool connected_ = false;
};

float FloatBe(const uint8_t* p) { return std::bit_cast<float>(Be32(p)); }
// Flipping the sign bit and subtracting its weight extends 24 bits to 32: 0xFFFFFF becomes
// 0x7FFFFF - 0x800000 = -1, and 0 stays 0.
int32_t Count24(const uint8_t* p) { return static_cast<int32_t>((Be24(p) ^ 0x800000u)) - 0x800000; }

TEST(QraAnalyzer, AnswersDiscoveryWithItsText) {
  QraAnalyzerConfig c;
  c.model = "QRA200";
  c.serial = 4711;
  const auto a = Started(c);
  ASSERT_TRUE(a);
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  SetTimeout(fd, 3000);
  uint8_t request[34] = {};
  PutBe32(request, 0x52575851);
  PutBe32(request + 4, 0xFFFFFFFF);
  PutBe32(request + 8, 100);
  PutBe32(request + 12, 0xABCDEF01);
  // The checksum covers the first 32 bytes and fills the last two.
  PutBe16(request + 32, Checksum(request, 32));
  const sockaddr_in to = Loopback(a->DiscoveryPort());
  ASSERT_EQ(sendto(fd, request, 34, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 34);
  uint8_t reply[1100];
  const ssize_t got = recv(fd, reply, sizeof reply, 0);
  close(fd);
  ASSERT_GT(got, 34);
  EXPECT_EQ(Be32(reply), 0x52575852u);
  EXPECT_EQ(Be32(reply + 4), 4711u);
  EXPECT_EQ(Be32(reply + 8), 100u);
  EXPECT_EQ(Be32(reply + 12), 0u);
  // The value sent at offset 12 comes back at offset 16, which ties the reply to this request.
  EXPECT_EQ(Be32(reply + 16), 0xABCDEF01u);
  EXPECT_EQ(Be32(reply + 20), 0u);
  EXPECT_EQ(Be32(reply + 24), static_cast<uint32_t>(got - 34));
  EXPECT_EQ(Be32(reply + 28), 0u);
  // Taken over the header together with its own checksum field, the result has to be 0.
  EXPECT_EQ(Checksum(reply, 34), 0);
  const std::string text(reinterpret_cast<const char*>(reply + 34), static_cast<size_t>(got - 34));
  EXPECT_EQ(text, a->IdentText());
  EXPECT_TRUE(text.starts_with("Marca:\tCORVEL\nEquipo:\tQRA200\n"));
  EXPECT_NE(text.find("\nNumero de Serie:\t4711\n"), std::string::npos);
}

TEST(QraAnalyzer, RegisterMap) {
  QraAnalyzerConfig c;
  c.fs = 12000;
  c.maxFs = 48000;
  const auto a = Started(c);
  ASSERT_TRUE(a);
  Host host(*a);
  ASSERT_TRUE(host.Connected());
  ASSERT_TRUE(host.Read(16, 4));
  const auto ident = host.Read(256, 1024);
  ASSERT_TRUE(ident);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ident->data())), a->IdentText());  // NUL-padded
  const auto sets = host.Read(0x1000, 118);
  ASSERT_TRUE(sets);
  // Pairs of offset and gain take 8 bytes each, the trigger's at 46 and channel ch at 54 + 8 * ch.
  // Channel 7 ends at 118, the length of the block.
  EXPECT_EQ(static_cast<int32_t>(Be32(sets->data() + 46)), a->TriggerCal().offset);
  EXPECT_EQ(FloatBe(sets->data() + 50), a->TriggerCal().gain);
  for (int ch = 0; ch < 8; ++ch) {
    const uint8_t* e = sets->data() + 54 + 8 * ch;
    EXPECT_EQ(static_cast<int32_t>(Be32(e)), a->ChannelCal(ch).offset) << ch;
    EXPECT_EQ(FloatBe(e + 4), a->ChannelCal(ch).gain) << ch;
  }
  EXPECT_NE(a->ChannelCal(0).offset, 0);  // calibration that is really exercised
  EXPECT_NE(a->ChannelCal(0).gain, a->ChannelCal(1).gain);
  EXPECT_EQ(FloatBe(host.Read(0x7300, 4)->data()), 12000.0f);
  EXPECT_EQ(FloatBe(host.Read(0x7400, 4)->data()), 48000.0f);
  ASSERT_TRUE(host.Read(0x7500, 4));
  // The count is 1 after all these reads, so reading 0x7500 counts as a keep-alive and reading the
  // other registers does not.
  EXPECT_EQ(a->Stats().keepAlives, 1u);
}

// Mask: trigger input, channels 0 and 3 -> n = 3, P = 162, 1462 bytes; the slots in
// that order carry the model's signals through the calibration of the settings block.
TEST(QraAnalyzer, StreamLayoutAndValues) {
  QraAnalyzerConfig c;
  c.fs = 6000;
  c.realTime = false;
  const auto a = Started(c);
  ASSERT_TRUE(a);
  Host host(*a);
  ASSERT_TRUE(host.Start(1u << 23 | 1u << 0 | 1u << 3));
  EXPECT_EQ(a->SlotMask(), 0x800009u);
  EXPECT_EQ(a->HostPort(), host.Port());
  const MachineModel m = Machine();
  // Runs on across datagrams: set p of datagram seq is sample 162 * seq + p, so a gap or repeat
  // between datagrams would show as wrong values.
  uint64_t sample = 0;
  for (uint32_t seq = 0; seq < 3; ++seq) {
    const auto d = host.Datagram();
    ASSERT_EQ(d.size(), 4u + 162u * 9u);
    ASSERT_EQ(Be32(d.data()), seq);
    for (int p = 0; p < 162; ++p, ++sample) {
      const uint8_t* set = d.data() + 4 + 9 * p;
      auto mv = [](const uint8_t* slot, QraAnalyzerCal cal) { return (cal.offset + Count24(slot)) * double{cal.gain}; };
      EXPECT_NEAR(mv(set, a->TriggerCal()), m.TachMv(0, static_cast<double>(sample) / 6000), 0.01);
      EXPECT_NEAR(mv(set + 3, a->ChannelCal(0)), m.ChannelMv(0, sample, 6000), 0.01);
      EXPECT_NEAR(mv(set + 6, a->ChannelCal(3)), m.ChannelMv(3, sample, 6000), 0.01);
    }
  }
}

// It keeps its last 2W + 1 datagrams: with n = 8 (P = 60, W = 51), 103 of them.
TEST(QraAnalyzer, ResendsWhatItStillKeeps) {
  QraAnalyzerConfig c;
  c.model = "QRA800";
  c.realTime = false;
  c.faults.stallAt = 200;  // it stops there, still answering requests
  const auto a = Started(c);
  ASSERT_TRUE(a);
  Host host(*a);
  ASSERT_TRUE(host.Start(0xFF));
  // All 200 have to be drained first, or a resent datagram would queue behind the live ones.
  for (uint32_t seq = 0; seq < 200; ++seq) ASSERT_EQ(Be32(host.Datagram().data()), seq);
  host.Ask(97);  // 103 back from the next number, 200
  const auto again = host.Datagram();
  ASSERT_EQ(again.size(), 4u + 60u * 24u);
  EXPECT_EQ(Be32(again.data()), 97u);
  host.Ask(96);  // forgotten
  // Number 96 is one older than the oldest kept and gets no answer, so the next datagram to arrive
  // is already 199. It still counts as a request, hence 3 requests and 2 resent.
  host.Ask(199);
  EXPECT_EQ(Be32(host.Datagram().data()), 199u);
  EXPECT_EQ(a->Stats().requests, 3u);
  EXPECT_EQ(a->Stats().resent, 2u);
}

TEST(QraAnalyzer, LossReorderAndDuplicatesAreCounted) {
  QraAnalyzerConfig c;
  c.model = "QRA100";
  c.realTime = false;
  c.faults.seed = 3;
  c.faults.loss = c.faults.reorder = c.faults.duplicate = 0.08;
  c.faults.lastFaulty = 110;  // nothing held back when it stalls
  c.faults.stallAt = 120;     // fewer datagrams than the host's receive buffer holds
  const auto a = Started(c);
  ASSERT_TRUE(a);
  Host host(*a);
  ASSERT_TRUE(host.Start(1));
  // One counter for each sequence number; the stall at 120 keeps the index within 0 to 119.
  std::vector<int> seen(120, 0);
  for (;;) {
    const auto d = host.Datagram();
    if (d.empty()) break;  // the stall: nothing more comes
    ASSERT_EQ(d.size(), 4u + 486u * 3u);
    ++seen[Be32(d.data())];
  }
  const QraAnalyzerStats s = a->Stats();
  int missing = 0, twice = 0;
  for (int k : seen) {
    // A number seen k times holds k - 1 duplicates: three copies add 2.
    if (k == 0) ++missing;
    else twice += k - 1;
  }
  EXPECT_GT(s.lost, 0u);
  EXPECT_GT(s.reordered, 0u);
  EXPECT_GT(s.duplicated, 0u);
  EXPECT_EQ(static_cast<uint32_t>(missing), s.lost);
  EXPECT_EQ(static_cast<uint32_t>(twice), s.duplicated);
  // Duplicates are not part of sent, so each of the 120 numbers is either sent or lost.
  EXPECT_EQ(s.sent + s.lost, 120u);
}

TEST(QraAnalyzer, RefusedStartAndDroppedRead) {
  QraAnalyzerConfig c;
  c.faults.refuseStart = true;
  c.faults.dropLinkOnRead = 0x1000;
  const auto a = Started(c);
  ASSERT_TRUE(a);
  Host host(*a);
  EXPECT_FALSE(host.Write(0x7200, {0xFF}));
  EXPECT_FALSE(a->Stats().running);
  // The refusal leaves the link usable, so this read succeeds; the next one hits the address at
  // which the device drops the connection.
  EXPECT_TRUE(host.Read(256, 1024));
  EXPECT_FALSE(host.Read(0x1000, 118));
}

// Keep-alive silence: the poll goes unanswered while datagrams keep coming.
TEST(QraAnalyzer, SilentKeepAliveWhileStreaming) {
  QraAnalyzerConfig c;
  c.model = "QRA100";
  c.fs = 2400;
  c.faults.silentKeepAliveFrom = 2;
  const auto a = Started(c);
  ASSERT_TRUE(a);
  Host host(*a);
  ASSERT_TRUE(host.Start(1));
  // At 2400 samples/s a datagram of 486 samples takes about 0.2 s. Some nine more can therefore
  // queue on the UDP socket during the 2 s that the unanswered poll waits.
  for (uint32_t seq = 0; seq < 3; ++seq) ASSERT_EQ(Be32(host.Datagram().data()), seq);
  EXPECT_FALSE(host.Read(0x7500, 4));  // times out
  EXPECT_FALSE(host.Datagram().empty());
  EXPECT_TRUE(a->Stats().running);
}

}  // namespace
}  // namespace sim
