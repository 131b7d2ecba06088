// ChkSum and the pure checks on received RWX datagrams, including random garbage
// (run under AddressSanitizer by the sanitizer build).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "drivers/link/link_helpers.h"
#include "drivers/rwx/rwx_packet.h"
#include "sim/firmware_target/firmware_target_wire.h"
#include "sim/wire/wire.h"

namespace {

// The sum takes 16-bit big-endian words, pads an odd last byte with a zero low byte, and is
// complemented. For "abc", 0x6162 + 0x6300 = 0xC462, whose complement is 0x3B9D.
TEST(ChkSum, KnownValues) {
  EXPECT_EQ(drivers::ChkSum("abc", 3), 0x3B9D);
  EXPECT_EQ(drivers::ChkSum("", 0), 0xFFFF);
  const uint8_t one[] = {0x12};
  EXPECT_EQ(drivers::ChkSum(one, 1), static_cast<uint16_t>(~0x1200));
  uint8_t block[] = {0x45, 0x00, 0x00, 0x1C, 0x12, 0x34, 0x00, 0x00, 0x40, 0x11, 0, 0};
  const uint16_t sum = drivers::ChkSum(block, sizeof block);
  // The words add up to 0x9761, so the sum is 0x689E. Stored high byte first in the empty field,
  // it brings the total to 0xFFFF, and the complement of that is 0. This is how a receiver can
  // check a block without removing the field.
  block[10] = static_cast<uint8_t>(sum >> 8);
  block[11] = static_cast<uint8_t>(sum);
  EXPECT_EQ(drivers::ChkSum(block, sizeof block), 0);
}

TEST(ChkSum, AgreesWithAnIndependentSumOnAnyLengthAndLargeBlocks) {
  std::mt19937 random(7);
  // 2^19 words of 0xFFFF add up to 2^35 - 2^19, well beyond 32 bits, so a carry that is dropped
  // would change the result.
  std::vector<uint8_t> data(1 << 20, 0xFF);  // large enough to carry out of 32-bit halves
  for (size_t len : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 29u, 30u, 374u, 1u << 20}) {
    SCOPED_TRACE(len);
    EXPECT_EQ(drivers::ChkSum(data.data(), static_cast<int32_t>(len)),
              sim::wire::Checksum(data.data(), len));
  }
  for (auto& b : data) b = static_cast<uint8_t>(random());
  // 542 is the largest packet, 30 header bytes and 512 of data; 31 and 99999 end in a half word.
  for (size_t len : {31u, 542u, 99999u, 1u << 20}) {
    EXPECT_EQ(drivers::ChkSum(data.data(), static_cast<int32_t>(len)),
              sim::wire::Checksum(data.data(), len));
  }
}

TEST(RwxPacket, HeaderIsBigEndianWithItsChecksumOverBytes0To27) {
  drivers::tagKsnRWXHdr hdr;
  hdr.Firma = drivers::kRwxFirmaRequest;
  // Four different bytes, so a swapped order cannot pass unnoticed in bytes 4 and 7 below.
  hdr.NumeroDeSerie = 0x01020304;
  hdr.Comando = drivers::kRwxWrite;
  hdr.Seq = 0xA1B2C3D4;
  hdr.Ack = 7;
  hdr.Addr = 0x24000;
  hdr.Len = 512;
  uint8_t bytes[drivers::kRwxHdrSize];
  drivers::RWXPutHdr(hdr, bytes);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "RWXQ");
  EXPECT_EQ(bytes[4], 0x01);
  EXPECT_EQ(bytes[7], 0x04);
  bool intact = false;
  // Decoding with the simulator's code rather than RWXGetHdr keeps an error shared by the driver's
  // own encoder and decoder from cancelling out.
  const auto seen = sim::rwxwire::Decode(bytes, &intact);
  EXPECT_TRUE(intact);
  EXPECT_EQ(seen.serial, 0x01020304u);
  EXPECT_EQ(seen.command, 530u);
  EXPECT_EQ(seen.seq, 0xA1B2C3D4u);
  EXPECT_EQ(seen.ack, 7u);
  EXPECT_EQ(seen.addr, 0x24000u);
  EXPECT_EQ(seen.len, 512u);
  const auto back = drivers::RWXGetHdr(bytes);
  EXPECT_EQ(back.Seq, hdr.Seq);
  EXPECT_EQ(back.Chk, static_cast<uint16_t>(bytes[28] << 8 | bytes[29]));
}

// Garbage of every length, and valid replies with random bytes changed: never read
// out of bounds, never accepted unless the bytes still form exactly the valid reply.
TEST(RwxPacket, MalformedDatagramsAreRejectedSafely) {
  std::mt19937 random(12345);
  drivers::RwxReplyExpected read{4242, drivers::kRwxRead, 11, 22, false, 0x24000, 16};
  drivers::RwxReplyExpected write{4242, drivers::kRwxWrite, 11, 22, false, 0x24000, 16};
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    const size_t length = random() % 700;
    std::vector<uint8_t> datagram(length);  // exactly as long as it claims: ASan sees any overrun
    for (auto& b : datagram) b = static_cast<uint8_t>(random());
    // Half of the rounds carry the reply signature, so that they are not all turned away at the
    // first four bytes and the later checks see garbage as well.
    if (length >= 4 && round % 2 == 0) std::memcpy(datagram.data(), "RWXR", 4);
    accepted += drivers::RWXReplyValid(datagram.data(), length, read);
    accepted += drivers::RWXReplyValid(datagram.data(), length, write);
    accepted += drivers::RWXIdentReplyValid(datagram.data(), length, 0x1234, 0xFFFFFFFF);
  }
  EXPECT_EQ(accepted, 0);

  drivers::tagKsnRWXHdr hdr{drivers::kRwxFirmaReply, 4242, drivers::kRwxRead, 11, 22, 0x24000, 16, 0};
  std::vector<uint8_t> valid(drivers::kRwxHdrSize + 16, 0x5A);
  drivers::RWXPutHdr(hdr, valid.data());
  // The control for the loop below: the undamaged 46 bytes must pass, or the rejections would mean
  // nothing.
  ASSERT_TRUE(drivers::RWXReplyValid(valid.data(), valid.size(), read));
  // Covers all 240 single-bit errors of the header. One flipped bit always changes a one's
  // complement sum, so even a field that is not compared is caught. The loop stops before the
  // data, which the checksum does not cover.
  for (size_t at = 0; at < drivers::kRwxHdrSize; ++at) {
    // Shifting 0x80 gives 0x100, which the cast turns into 0, and that ends the loop.
    for (uint8_t bit = 1; bit; bit = static_cast<uint8_t>(bit << 1)) {
      std::vector<uint8_t> damaged = valid;
      damaged[at] ^= bit;
      EXPECT_FALSE(drivers::RWXReplyValid(damaged.data(), damaged.size(), read)) << at << " " << int(bit);
    }
  }
}

}  // namespace
