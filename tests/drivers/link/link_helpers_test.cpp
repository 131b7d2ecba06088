// Byte-order helpers, the RWP framing over a socket pair, the receive stack and the
// neighbour-table purge.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include "drivers/link/byte_order.h"
#include "drivers/link/link_helpers.h"
#include "drivers/link/mac_clear.h"
#include "drivers/link/receive_stack.h"
#include "drivers/link/rwp.h"

namespace drivers {
namespace {

// The block is summed as big-endian 16-bit words and the folded sum is inverted: "abc" gives
// 0x6162 + 0x6300 = 0xC462, whose inverse is 0x3B9D. An odd last byte is the high half of its
// word.
TEST(ChkSum, KnownBlocks) {
  EXPECT_EQ(ChkSum("abc", 3), 0x3B9D);
  EXPECT_EQ(ChkSum("", 0), 0xFFFF);
  const uint8_t one = 0x12;
  EXPECT_EQ(ChkSum(&one, 1), static_cast<uint16_t>(~0x1200));
  // Any block with its checksum stored big-endian in a field checks to 0.
  uint8_t block[7] = {1, 2, 0, 0, 0xFE, 0x80, 0x33};
  // The field is still zero while the sum is taken: 0x0102 + 0xFE80 + 0x3300 = 0x13282, folded to
  // 0x3283 and inverted to 0xCD7C. With that stored, the words add up to 0xFFFF, whose inverse is
  // 0.
  const uint16_t sum = ChkSum(block, sizeof block);
  StoreBe16(block + 2, sum);
  EXPECT_EQ(ChkSum(block, sizeof block), 0);
}

TEST(ByteOrder, HtonfSwapsTheFloatBytes) {
  const float one = 1.0f;
  const float swapped = htonf(one);
  uint8_t bytes[4];
  // 1.0f is 0x3F800000. The bytes are copied out because the swapped pattern no longer means
  // anything as a float.
  std::memcpy(bytes, &swapped, 4);
  EXPECT_EQ((std::array<uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}),
            (std::array<uint8_t, 4>{0x3F, 0x80, 0x00, 0x00}));
  EXPECT_EQ(htonf(htonf(-1234.5f)), -1234.5f);
}

TEST(ByteOrder, LongToWordKeepsTheLow24BitsBigEndian) {
  struct Case {
    int32_t in;
    std::array<uint8_t, 3> out;
  };
  // The top byte is dropped, not range-checked: 0x7A000001 leaves 00 00 01.
  for (const Case& c : {Case{0x123456, {0x12, 0x34, 0x56}}, Case{-1, {0xFF, 0xFF, 0xFF}},
                        Case{0x7A000001, {0x00, 0x00, 0x01}}}) {
    tagU24 u{};
    LongToWord(&u, c.in);
    EXPECT_EQ((std::array<uint8_t, 3>{u.Byte[0], u.Byte[1], u.Byte[2]}), c.out) << c.in;
  }
}

// Bit 23 is the sign, so 0x800000 stands for 8388608 - 16777216 = -8388608.
TEST(ByteOrder, SignExtend24) {
  EXPECT_EQ(SignExtend24(0x7FFFFF), 8388607);
  EXPECT_EQ(SignExtend24(0x800000), -8388608);
  EXPECT_EQ(SignExtend24(0xFFFFFF), -1);
  EXPECT_EQ(SignExtend24(0x000001), 1);
}

// A connected stream pair: the driver's end and the unit's end.
class RwpLink : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
    // Bounds the driver's receives to 200 ms, so a reply that stays short fails the call and does
    // not hang the test.
    timeval limit{0, 200000};
    setsockopt(fds_[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  void TearDown() override {
    close(fds_[0]);
    // UnitHangsUp leaves -1 here, which keeps the descriptor from being closed twice.
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void UnitHangsUp() {
    close(fds_[1]);
    fds_[1] = -1;
  }
  int Driver() const { return fds_[0]; }
  void UnitSends(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(send(fds_[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  // Everything the driver sent so far.
  std::vector<uint8_t> UnitReceived() {
    if (fds_[1] < 0) return {};
    std::vector<uint8_t> all;
    uint8_t chunk[2048];
    for (;;) {
      // Without MSG_DONTWAIT the last pass would block, since the driver's end is still open and
      // has nothing more to send.
      const ssize_t got = recv(fds_[1], chunk, sizeof chunk, MSG_DONTWAIT);
      if (got <= 0) return all;
      all.insert(all.end(), chunk, chunk + got);
    }
  }
  static std::vector<uint8_t> Header(uint16_t op, uint32_t dir, uint16_t cant, RwpOrden orden) {
    std::vector<uint8_t> h(8);
    RwpHeader(h.data(), op, dir, cant, orden);
    return h;
  }

 private:
  int fds_[2] = {-1, -1};
};

// The address 0x100003 travels as one 32-bit value in the chosen order: 03 00 10 00 in
// little-endian, 00 10 00 03 in big-endian. The operation and the count follow the same order.
TEST_F(RwpLink, HeaderByteOrders) {
  EXPECT_EQ(Header(kRwpEscribir, 0x100003, 3, RwpOrden::Little),
            (std::vector<uint8_t>{0xFF, 0xFF, 0x03, 0x00, 0x10, 0x00, 0x03, 0x00}));
  EXPECT_EQ(Header(kRwpLeer, 0x100003, 3, RwpOrden::Big),
            (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x10, 0x00, 0x03, 0x00, 0x03}));
}

TEST_F(RwpLink, ReadReturnsTheDataAfterAnExactEcho) {
  for (RwpOrden orden : {RwpOrden::Little, RwpOrden::Big}) {
    auto reply = Header(kRwpLeer, 0x1000, 4, orden);
    reply.insert(reply.end(), {1, 2, 3, 4});
    // Both ends live in one thread, so the reply is queued in the socket before the driver asks;
    // the request is checked afterwards.
    UnitSends(reply);
    uint8_t data[4] = {};
    EXPECT_TRUE(RwpRead(Driver(), orden, 0x1000, 4, data));
    EXPECT_EQ((std::array<uint8_t, 4>{data[0], data[1], data[2], data[3]}), (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(UnitReceived(), Header(kRwpLeer, 0x1000, 4, orden));
  }
}

TEST_F(RwpLink, AnEchoDifferingInAnyByteFails) {
  const auto sent = Header(kRwpLeer, 10, 4, RwpOrden::Little);
  for (size_t at = 0; at < sent.size(); ++at) {
    auto reply = sent;
    reply[at] ^= 0x01;
    reply.insert(reply.end(), {1, 2, 3, 4});  // data follows, to no avail
    UnitSends(reply);
    uint8_t data[4];
    EXPECT_FALSE(RwpRead(Driver(), RwpOrden::Little, 10, 4, data)) << "byte " << at;
    UnitReceived();
    // The failed read stops after the 8-byte echo. Its 4 data bytes must be drained, or the next
    // pass would take them for the start of its echo.
    uint8_t rest[4];
    (void)recv(Driver(), rest, sizeof rest, MSG_DONTWAIT);  // the unread data
  }
  auto reply = Header(kRwpEscribir, 20, 2, RwpOrden::Little);  // a write echoed with another count
  UnitSends(reply);
  const uint8_t value[1] = {0xFF};
  EXPECT_FALSE(RwpWrite(Driver(), RwpOrden::Little, 20, 1, value));
}

TEST_F(RwpLink, ShortDataFails) {
  auto reply = Header(kRwpLeer, 10, 8, RwpOrden::Little);
  reply.insert(reply.end(), {1, 2, 3});
  // The echo promises 8 bytes and 3 arrive, so the call ends by the receive time-out.
  UnitSends(reply);
  uint8_t data[8];
  EXPECT_FALSE(RwpRead(Driver(), RwpOrden::Little, 10, 8, data));
}

TEST_F(RwpLink, WritesUpTo512Bytes) {
  std::vector<uint8_t> data(513, 0x5A);
  // A count of 513 is refused before a single byte goes out, header included.
  EXPECT_FALSE(RwpWrite(Driver(), RwpOrden::Little, 300, 513, data.data()));
  EXPECT_TRUE(UnitReceived().empty());

  UnitSends(Header(kRwpEscribir, 300, 512, RwpOrden::Little));
  EXPECT_TRUE(RwpWrite(Driver(), RwpOrden::Little, 300, 512, data.data()));
  const auto sent = UnitReceived();
  // An 8-byte header and 512 data bytes; index 519 is the last of the data.
  ASSERT_EQ(sent.size(), 520u);
  EXPECT_EQ(std::vector<uint8_t>(sent.begin(), sent.begin() + 8), Header(kRwpEscribir, 300, 512, RwpOrden::Little));
  EXPECT_EQ(sent[519], 0x5A);
}

TEST_F(RwpLink, ADroppedPeerFailsWithoutSignal) {
  UnitHangsUp();
  uint8_t data[4];
  // A read sends its request first, so it too writes to the closed peer.
  EXPECT_FALSE(RwpRead(Driver(), RwpOrden::Little, 10, 4, data));
  EXPECT_FALSE(RwpWrite(Driver(), RwpOrden::Little, 20, 1, data));  // SIGPIPE would end the test
}

}  // namespace
}  // namespace drivers
