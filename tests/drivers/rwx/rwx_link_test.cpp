// The RWX link against the simulated firmware target and scripted peers: the calling
// rules, the 512-byte limit, attempts, disconnect and identification.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <random>
#include <string>

#include "drivers/rwx/rwx_link.h"
#include "mini_instrument.h"
#include "platform/clock.h"
#include "sim/firmware_target/firmware_target.h"

namespace {

using namespace rwxtest;
using sim::FirmwareTarget;

// Differs from the scripted instrument's serial number 4242, so the two kinds of peer cannot be
// mistaken for each other.
constexpr uint32_t kTargetSerial = 777001;

// The link under test is one process-wide state behind free functions, while the target is new for
// each test. Whatever a test leaves open or configured would therefore reach the next one unless
// the fixture puts it back.
class RwxLink : public testing::Test {
 protected:
  void SetUp() override {
    sim::FirmwareTargetConfig config;
    config.serialNumber = kTargetSerial;
    target_ = std::make_unique<FirmwareTarget>(config);
    std::string error;
    ASSERT_TRUE(target_->Start(&error)) << error;
    // The third number is the count of attempts. The settings outlive a test, and some tests lower
    // them to 0 or 3, so they are set again here.
    drivers::RWXTimeOut(500, 30, 5);
  }
  // Runs while target_ still exists, so the disconnect finds a live peer. Without it the next
  // test's Connect() would be refused as a second connect.
  void TearDown() override { drivers::RWXDisconnect(); }

  bool Connect() { return drivers::RWXConnect(kTargetSerial, Loopback(), target_->Port()); }
  // Datagrams the target received; waits a moment so that nothing is still in flight.
  uint32_t Traffic() {
    platform::SleepMs(20);
    return target_->Stats().datagrams;
  }

  std::unique_ptr<FirmwareTarget> target_;
};

// The unchanged datagram count shows that the refusal is decided inside the driver and that the
// first session is not disturbed on the target.
TEST_F(RwxLink, ConnectWhileOpenIsRefusedWithoutTraffic) {
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(target_->Connected());
  const uint32_t before = Traffic();
  EXPECT_FALSE(Connect());
  EXPECT_EQ(Traffic(), before);
  EXPECT_TRUE(target_->Connected());
}

TEST_F(RwxLink, WritesAndReadsBlocksUpTo512Bytes) {
  ASSERT_TRUE(Connect());
  // The last block ends at the top of the program memory, 0x3FFFF.
  const std::pair<uint32_t, uint16_t> blocks[] = {
      {0x24000, 1}, {0x24400, 100}, {0x25001, 511}, {0x3FE00, 512}};
  for (const auto& [addr, len] : blocks) {
    SCOPED_TRACE(len);
    std::vector<uint8_t> data(len);
    // The pattern starts at the length modulo 256 and wraps: the 511-byte block starts at 255 and
    // goes on with 0, the 512-byte block starts at 0. Neighbouring bytes differ, so a shifted copy
    // is noticed.
    std::iota(data.begin(), data.end(), static_cast<uint8_t>(len));
    ASSERT_TRUE(drivers::RWXWrite(addr, len, data.data()));
    const auto memory = target_->Memory();
    // Memory() is indexed from kMemoryStart, not from address 0. Comparing against the target's
    // own memory first keeps a write and a read with matching errors from hiding each other.
    const size_t at = addr - FirmwareTarget::kMemoryStart;
    EXPECT_EQ(std::vector<uint8_t>(memory.begin() + at, memory.begin() + at + len), data);
    std::vector<uint8_t> back(len, 0);
    ASSERT_TRUE(drivers::RWXRead(addr, len, back.data()));
    EXPECT_EQ(back, data);
  }
  // The target executes a write only when exactly Len data bytes follow the header,
  // so the 512-byte block went out as one 542-byte datagram.
  EXPECT_EQ(target_->Writes().back().len, 512u);
}

TEST_F(RwxLink, OutOfRangeLengthsAndClosedLinkFailWithoutTraffic) {
  // Larger than the 513 bytes asked for below, so even a link that accepted the length would stay
  // inside the buffer.
  std::vector<uint8_t> buffer(600, 0);
  EXPECT_FALSE(drivers::RWXRead(FirmwareTarget::kMemoryStart, 16, buffer.data()));  // no link yet
  EXPECT_FALSE(drivers::RWXWrite(FirmwareTarget::kMemoryStart, 16, buffer.data()));
  EXPECT_FALSE(drivers::RWXReset());
  drivers::RWXDisconnect();
  // An absolute zero is right here because the target was started for this test and no connect has
  // been tried yet.
  EXPECT_EQ(Traffic(), 0u);

  ASSERT_TRUE(Connect());
  const uint32_t before = Traffic();
  // 513 is the first length above the limit and 0 the one below the smallest valid length; both
  // must be turned down before a datagram is built.
  EXPECT_FALSE(drivers::RWXRead(FirmwareTarget::kMemoryStart, 513, buffer.data()));
  EXPECT_FALSE(drivers::RWXWrite(FirmwareTarget::kMemoryStart, 513, buffer.data()));
  EXPECT_FALSE(drivers::RWXRead(FirmwareTarget::kMemoryStart, 0, buffer.data()));
  EXPECT_EQ(Traffic(), before);
}

TEST_F(RwxLink, ZeroAttemptsFailAtOnceWithoutSending) {
  drivers::RWXTimeOut(100, 30, 0);
  EXPECT_FALSE(Connect());
  EXPECT_EQ(Traffic(), 0u);

  drivers::RWXTimeOut(500, 30, 5);
  ASSERT_TRUE(Connect());
  const uint32_t before = Traffic();
  // The link is opened with five attempts first, because with zero the connect itself fails.
  // Dropping to zero afterwards reaches the read, write, reset and disconnect paths of an open
  // link.
  drivers::RWXTimeOut(500, 30, 0);
  uint8_t buffer[16] = {};
  EXPECT_FALSE(drivers::RWXRead(FirmwareTarget::kMemoryStart, 16, buffer));
  EXPECT_FALSE(drivers::RWXWrite(FirmwareTarget::kMemoryStart, 16, buffer));
  EXPECT_FALSE(drivers::RWXReset());
  drivers::RWXDisconnect();  // closes the link even though nothing could be sent
  EXPECT_EQ(Traffic(), before);

  drivers::RWXTimeOut(500, 30, 5);
  // The target never received a disconnect, so this also needs it to accept a new open while its
  // old session still stands.
  EXPECT_TRUE(Connect()) << "the link was left open";
}

TEST_F(RwxLink, DisconnectFromSilentInstrumentStillClearsTheLink) {
  ASSERT_TRUE(Connect());
  // A silent target still counts what it receives, which is what lets the attempts be counted from
  // this side.
  target_->SetSilent(true);
  const uint32_t before = Traffic();
  drivers::RWXDisconnect();
  // The fixture allows five attempts and no reply ever ends the exchange early, so the difference
  // is exactly 5.
  EXPECT_EQ(Traffic() - before, 5u) << "every attempt sends the disconnect once";
  uint8_t buffer[16] = {};
  EXPECT_FALSE(drivers::RWXRead(FirmwareTarget::kMemoryStart, 16, buffer));
  EXPECT_EQ(Traffic() - before, 5u) << "a read on the closed link went out";
  target_->SetSilent(false);
  EXPECT_TRUE(Connect());
}

TEST_F(RwxLink, SilentInstrumentFailsTheConnect) {
  target_->SetSilent(true);
  drivers::RWXTimeOut(200, 20, 3);
  EXPECT_FALSE(Connect());
  // Tells a connect that was tried and got no answer from one that failed before sending anything,
  // as happens with zero attempts.
  EXPECT_GT(Traffic(), 0u);
  target_->SetSilent(false);
  drivers::RWXTimeOut(500, 30, 5);
  EXPECT_TRUE(Connect()) << "a failed connect left the link marked open";
}

TEST_F(RwxLink, LostRepliesAreAnsweredAgainWithoutRepeatingTheWrite) {
  target_->SetReplyLoss(0.3);
  target_->SetRequestLoss(0.1);
  // If losses are independent, an attempt gets through with probability 0.9 * 0.7 = 0.63. Twenty
  // failures in a row then have a chance of about 0.37^20, or 2 in a billion, so the test does not
  // fail by bad luck.
  drivers::RWXTimeOut(2000, 20, 20);
  ASSERT_TRUE(Connect());
  std::vector<uint8_t> block(64);
  for (uint32_t i = 0; i < 30; ++i) {
    std::fill(block.begin(), block.end(), static_cast<uint8_t>(i));
    ASSERT_TRUE(drivers::RWXWrite(FirmwareTarget::kMemoryStart + 64 * i, 64, block.data())) << i;
  }
  // When only the reply was lost, the target has already written the block and sees the same
  // request again. Executing it a second time would add a 31st entry here.
  EXPECT_EQ(target_->Writes().size(), 30u);
  // Guards the test itself: without at least one repeated request the count above would prove
  // nothing.
  EXPECT_GT(target_->Stats().repeats, 0u);
  const auto memory = target_->Memory();
  // Looks at the last byte of each 64-byte block; for i = 1 that is index 127, which must hold 1.
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(memory[64 * i + 63], i);
}

TEST_F(RwxLink, TargetIgnoresGarbageAndKeepsServing) {
  const int sock = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // Loopback() is already in network byte order, whereas Port() is in host order and needs htons.
  to.sin_addr.s_addr = Loopback();
  to.sin_port = htons(target_->Port());
  // The fixed seed makes the same datagrams come on each run.
  std::mt19937 random(5);
  for (int i = 0; i < 3000; ++i) {
    Bytes datagram(random() % 700);
    for (auto& b : datagram) b = static_cast<uint8_t>(random());
    // Odd rounds get past the signature, serial number and checksum tests, so the target's
    // handling of commands is reached too. Commands from 0 to 799 include the write, 530.
    if (i % 2 && datagram.size() >= wire::kHeaderBytes) {
      // Well-formed headers for this target with random commands, numbers and lengths.
      wire::Header h{wire::kRequestMark, kTargetSerial, static_cast<uint32_t>(random() % 800),
                     static_cast<uint32_t>(random()), static_cast<uint32_t>(random()),
                     static_cast<uint32_t>(random()), static_cast<uint32_t>(random() % 1024)};
      wire::Encode(h, datagram.data());
    }
    sendto(sock, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (i % 200 == 0) platform::SleepMs(1);  // let the target keep up with the socket buffer
  }
  close(sock);
  EXPECT_TRUE(Connect());
  // Memory that is still erased from end to end shows that none of the well-formed write headers
  // was carried out, since no session had been opened properly for them.
  EXPECT_EQ(target_->Memory(), std::vector<uint8_t>(FirmwareTarget::kMemorySize, FirmwareTarget::kErased));
  EXPECT_TRUE(target_->Writes().empty());
}

TEST_F(RwxLink, TargetStartedTwiceKeepsServing) {
  std::string error;
  // The refused second start must leave the running server alone, which the connect at the end
  // confirms.
  EXPECT_FALSE(target_->Start(&error));
  EXPECT_NE(error.find("already running"), std::string::npos) << error;
  EXPECT_TRUE(Connect());
}

TEST_F(RwxLink, IdentifiesTheSimulatedTarget) {
  std::map<int32_t, std::string> found;
  ASSERT_TRUE(drivers::RWXIdent(50, 0xFFFFFFFF, Loopback(), target_->Port(),
                                [&](int32_t serial, const uint8_t* data, uint16_t len) {
                                  // The data comes with a length and is not treated as a
                                  // terminated string.
                                  found[serial] = std::string(reinterpret_cast<const char*>(data), len);
                                }));
  EXPECT_EQ(found, (std::map<int32_t, std::string>{{kTargetSerial, "Brantel firmware target (simulated)"}}));
}

// Answers an identification request as several instruments at once, with malformed
// answers among them.
std::vector<Bytes> Crowd(const Bytes& request) {
  const wire::Header req = HeaderOf(request);
  auto answer = [&](uint32_t serial, const std::string& text) {
    wire::Header h;
    h.mark = wire::kReplyMark;
    h.serial = serial;
    h.command = wire::kIdentify;
    h.ack = req.seq;
    h.len = static_cast<uint32_t>(text.size());
    return Packet(h, Bytes(text.begin(), text.end()));
  };
  // Edits one field of a good answer and encodes the header again, so the checksum fits the edit
  // and the edited field is the only reason to reject the answer.
  auto changed = [&](uint32_t serial, const std::function<void(wire::Header&)>& change) {
    Bytes b = answer(serial, "bad");
    wire::Header h = HeaderOf(b);
    change(h);
    wire::Encode(h, b.data());
    return b;
  };
  Bytes badChecksum = answer(2001, "bad");
  // Byte 29 is the low byte of the checksum, so the header fields themselves stay correct.
  badChecksum[29] ^= 1;
  // Len is 570, which together with the 30-byte header matches the 600 bytes sent. Only the size
  // beyond 512 data bytes is wrong.
  Bytes oversized = changed(2002, [](wire::Header& h) { h.len = 600 - 30; });
  oversized.resize(600, 'x');
  return {
      answer(1001, "alpha"),
      answer(1002, "beta"),
      answer(1003, ""),  // no data: not reported
      answer(0xFFFFFFFF, "anyone"),
      changed(2003, [](wire::Header& h) { h.ack += 1; }),
      changed(2004, [](wire::Header& h) { h.seq = 5; }),
      changed(2005, [](wire::Header& h) { h.addr = 4; }),
      changed(2006, [](wire::Header& h) { h.len += 1; }),
      changed(2007, [](wire::Header& h) { h.command = wire::kOpen; }),
      changed(2008, [](wire::Header& h) { h.mark = wire::kRequestMark; }),
      badChecksum,
      oversized,
  };
}

// Each call has its own peer, so `requests` holds the traffic of that call alone and replaces what
// an earlier call stored.
std::map<int32_t, std::string> IdentifyCrowd(uint32_t ns, std::vector<Bytes>* requests) {
  ScriptedPeer crowd(Crowd);
  std::map<int32_t, std::string> found;
  EXPECT_TRUE(drivers::RWXIdent(50, ns, Loopback(), crowd.Port(), [&](int32_t serial, const uint8_t* data, uint16_t len) {
    found[serial] = std::string(reinterpret_cast<const char*>(data), len);
  }));
  *requests = crowd.Received();
  return found;
}

TEST(RwxIdent, ReportsEveryInstrumentWithDataOrTheOneAskedFor) {
  std::vector<Bytes> requests;
  EXPECT_EQ(IdentifyCrowd(0xFFFFFFFF, &requests),
            (std::map<int32_t, std::string>{{1001, "alpha"}, {1002, "beta"}}));
  EXPECT_EQ(IdentifyCrowd(1002, &requests), (std::map<int32_t, std::string>{{1002, "beta"}}));
  EXPECT_TRUE(IdentifyCrowd(1003, &requests).empty());

  // These are the requests of the last call, which asked for 1003. One datagram means that
  // identification is not repeated when nothing usable comes back.
  ASSERT_EQ(requests.size(), 1u);
  ASSERT_EQ(requests[0].size(), wire::kHeaderBytes);
  bool intact = false;
  const wire::Header req = wire::Decode(requests[0].data(), &intact);
  EXPECT_TRUE(intact);
  EXPECT_EQ(req.mark, wire::kRequestMark);
  // The request goes to any serial number even though 1003 was asked for, so the choice is made by
  // the driver among the answers.
  EXPECT_EQ(req.serial, 0xFFFFFFFFu);
  EXPECT_EQ(req.command, wire::kIdentify);
  // The OR is zero only if all three fields are zero.
  EXPECT_EQ(req.ack | req.addr | req.len, 0u);
}

TEST(RwxIdent, NobodyAnsweringIsNotAFailure) {
  ScriptedPeer quiet([](const Bytes&) { return std::vector<Bytes>{}; });
  int calls = 0;
  // True means that the search could be carried out; whether anyone was found shows only in the
  // callbacks.
  EXPECT_TRUE(drivers::RWXIdent(20, 0xFFFFFFFF, Loopback(), quiet.Port(),
                                [&](int32_t, const uint8_t*, uint16_t) { ++calls; }));
  EXPECT_EQ(calls, 0);
}

}  // namespace
