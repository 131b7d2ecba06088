// The RWC register exchange: the exact request bytes, and every way a reply can be
// wrong, over a scripted device.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "drivers/halden/ftdi.h"
#include "drivers/halden/hdn_rwc.h"

namespace halden {
namespace {

// A device that records what is written and hands out scripted bytes; a read takes
// what is scripted, up to its length (a short script is a reply short at the time-out).
class ScriptedDevice final : public FtdiDevice {
 public:
  // Grows over all writes, so a test that compares it whole also shows that nothing else was sent.
  std::vector<uint8_t> written;
  std::deque<uint8_t> script;
  uint32_t writeShort = 0;  // bytes the next write leaves out
  // Counts writes, reads, settings, status queries and Close, which lets a test prove that a
  // request was refused without touching the device.
  int calls = 0;

  FtStatus SetBaudRate(uint32_t) override { return Call(); }
  FtStatus SetDataCharacteristics(uint8_t, uint8_t, uint8_t) override { return Call(); }
  FtStatus SetTimeouts(uint32_t, uint32_t) override { return Call(); }
  FtStatus SetLatencyTimer(uint8_t) override { return Call(); }
  FtStatus SetUSBParameters(uint32_t, uint32_t) override { return Call(); }
  // Records all n bytes even when writeShort makes it report fewer, and returns Ok regardless: the
  // caller can notice the short write only from the count.
  FtStatus Write(const void* b, uint32_t n, uint32_t* w) override {
    ++calls;
    const auto* p = static_cast<const uint8_t*>(b);
    written.insert(written.end(), p, p + n);
    *w = n - std::min(n, writeShort);
    return FtStatus::Ok;
  }
  // Does not wait: an exhausted script gives fewer bytes at once, still with Ok, as a real device
  // does at its time-out.
  FtStatus Read(void* b, uint32_t n, uint32_t* r) override {
    ++calls;
    auto* p = static_cast<uint8_t*>(b);
    *r = 0;
    while (*r < n && !script.empty()) {
      p[(*r)++] = script.front();
      script.pop_front();
    }
    return FtStatus::Ok;
  }
  FtStatus GetStatus(uint32_t* n) override {
    *n = static_cast<uint32_t>(script.size());
    return Call();
  }
  FtStatus SetEventNotification(uint32_t, platform::Event*) override { return Call(); }
  std::optional<uint32_t> ReportedVersion() const override { return std::nullopt; }
  FtStatus Close() override { return Call(); }

 private:
  FtStatus Call() {
    ++calls;
    return FtStatus::Ok;
  }
};

// Builds a frame without help from the code under test: operation in 2 bytes, address in 4, count
// in 2, the data, then the 16-bit sum of all bytes before it, each number low byte first. The
// count is given apart from the data because the reply to a write names a count but carries no
// data.
std::vector<uint8_t> Frame(uint16_t op, uint32_t address, uint16_t count, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> f;
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(op, 2);
  put(address, 4);
  put(count, 2);
  for (uint8_t b : data) f.push_back(b);
  uint32_t sum = 0;
  for (uint8_t b : f) sum += b;
  put(sum, 2);
  return f;
}

TEST(HdnRwc, ReadRequestBytes) {
  ScriptedDevice dev;
  uint8_t out[28];
  (void)HdnRwcRead(dev, 1200, 28, out);
  // Spelled out by hand: 1200 is 0x04B0, 28 is 0x1C, and the sum is B0 + 04 + 1C = D0. The result
  // of the read is ignored because the script is empty and no reply can come.
  EXPECT_EQ(dev.written, (std::vector<uint8_t>{0x00, 0x00, 0xB0, 0x04, 0x00, 0x00, 0x1C, 0x00, 0xD0, 0x00}));
}

TEST(HdnRwc, WriteRequestCarriesTheDataAndItsChecksum) {
  ScriptedDevice dev;
  const uint8_t divider[4] = {0x0A, 0, 0, 0};
  // The reply repeats operation, address and count: 1600 is 0x0640, and 01 + 40 + 06 + 04 = 4B.
  dev.script.assign({0x01, 0x00, 0x40, 0x06, 0x00, 0x00, 0x04, 0x00, 0x4B, 0x00});
  EXPECT_TRUE(HdnRwcWrite(dev, 1600, 4, divider));
  EXPECT_EQ(dev.written, Frame(1, 1600, 4, {0x0A, 0, 0, 0}));
  EXPECT_EQ(dev.written.back(), 0x00);
  // The low byte of the sum, 0x4B for the header plus 0x0A for the data, makes 0x55; the high byte
  // after it is 0.
  EXPECT_EQ(dev.written[dev.written.size() - 2], 0x01 + 0x40 + 0x06 + 0x04 + 0x0A);
}

TEST(HdnRwc, Replies) {
  const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};
  // The complete reply is 8 + 28 + 2 = 38 bytes.
  const std::vector<uint8_t> good = Frame(0, 1200, 28, data);
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> r = good;
    r[at] = value;
    return r;
  };
  std::vector<uint8_t> shortReply(good.begin(), good.end() - 1);
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    bool ok;
  };
  // Frame computes a fitting checksum for the wrong operation, address and count, so these cannot
  // be refused for their sum. The reply with count 27 is also one byte shorter than the 38
  // expected.
  const std::vector<Case> cases = {
      {"good", good, true},
      {"wrong checksum", with(good.size() - 2, static_cast<uint8_t>(good[good.size() - 2] + 1)), false},
      {"wrong operation", Frame(1, 1200, 28, data), false},
      {"wrong address", Frame(0, 1300, 28, data), false},
      {"wrong count", Frame(0, 1200, 27, std::vector<uint8_t>(data.begin(), data.end() - 1)), false},
      {"short at the time-out", shortReply, false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDevice dev;
    dev.script.assign(c.reply.begin(), c.reply.end());
    uint8_t out[28] = {};
    EXPECT_EQ(HdnRwcRead(dev, 1200, 28, out), c.ok);
    if (c.ok) {
      EXPECT_TRUE(std::equal(data.begin(), data.end(), out));
    }
  }
}

TEST(HdnRwc, WriteReplies) {
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;
    bool ok;
  };
  std::vector<uint8_t> badSum = Frame(1, 1500, 4, {});
  // Without data the checksum starts at offset 8, right after the header; flipping one bit there
  // leaves the other fields correct.
  badSum[8] ^= 1;
  const std::vector<Case> cases = {
      {"good", Frame(1, 1500, 4, {}), true},
      {"a read reply", Frame(0, 1500, 4, {}), false},
      {"another register", Frame(1, 1600, 4, {}), false},
      {"wrong checksum", badSum, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedDevice dev;
    dev.script.assign(c.reply.begin(), c.reply.end());
    const uint8_t mask[4] = {7, 0, 0, 0};
    EXPECT_EQ(HdnRwcWrite(dev, 1500, 4, mask), c.ok);
  }
  ScriptedDevice dev;  // a write that does not take every byte
  dev.writeShort = 1;
  // The scripted reply is a good one, so the refusal can only come from the byte that Write did
  // not take.
  const auto reply = Frame(1, 1500, 4, {});
  dev.script.assign(reply.begin(), reply.end());
  const uint8_t mask[4] = {7, 0, 0, 0};
  EXPECT_FALSE(HdnRwcWrite(dev, 1500, 4, mask));
}

TEST(HdnRwc, ACountAbove1014IsRefusedBeforeAnyTraffic) {
  // A frame adds 10 bytes to its data, so 1014 fills 1024 exactly and 1015 is the first count that
  // does not fit.
  std::vector<uint8_t> big(1015);
  ScriptedDevice dev;
  EXPECT_FALSE(HdnRwcRead(dev, 1100, 1015, big.data()));
  EXPECT_FALSE(HdnRwcWrite(dev, 1100, 1015, big.data()));
  EXPECT_EQ(dev.calls, 0);
  uint8_t frame[kRwcMaxFrame];
  EXPECT_EQ(HdnRwcPedido(frame, kRwcEscribir, 1100, 1014, big.data()), 1024u);  // the largest fits exactly
}

}  // namespace
}  // namespace halden
