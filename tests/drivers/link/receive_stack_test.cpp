/*
 * Exercises the fixed pool of receive buffers, whose in-use flags and count are globals shared by
 * the tests; each test therefore starts with Ksn2StackInit. Park takes a buffer and writes a
 * big-endian id at its start, and the lookup, release and newest-id calls then find buffers by
 * that id.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "drivers/link/byte_order.h"
#include "drivers/link/receive_stack.h"

namespace drivers {
namespace {

uint8_t* Park(uint32_t id) {
  uint8_t* b = Ksn2StackAlloc();
  if (b) StoreBe32(b, id);
  return b;
}

int FlagsSet() {
  // Counted from the flags themselves, to check m_RcvStackCount independently.
  int n = 0;
  for (bool f : m_RcvStackInUse) n += f ? 1 : 0;
  return n;
}

TEST(ReceiveStack, AllocatesAll256ThenNothing) {
  Ksn2StackInit();
  for (int i = 0; i < kRcvStackBuffers; ++i) ASSERT_NE(Park(static_cast<uint32_t>(i)), nullptr);
  EXPECT_EQ(Ksn2StackAlloc(), nullptr);
  EXPECT_EQ(m_RcvStackCount, 256);
  Ksn2StackInit();
  EXPECT_EQ(m_RcvStackCount, 0);
  EXPECT_EQ(FlagsSet(), 0);
}

TEST(ReceiveStack, FreeReleasesEverythingUpToTheIdAcrossTheWrap) {
  Ksn2StackInit();
  for (uint32_t id : {0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 1u, 2u, 3u, 4u}) Park(id);
  // In wrapping order 0xFFFFFFFE lies 4 before 2, so five buffers go and ids 3 and 4 stay.
  Ksn2StackFree(2);
  EXPECT_EQ(m_RcvStackCount, 2);
  EXPECT_EQ(FlagsSet(), 2);
  for (uint32_t gone : {0xFFFFFFFEu, 0xFFFFFFFFu, 0u, 1u, 2u}) EXPECT_EQ(Ksn2StackGetById(gone), nullptr) << gone;
  EXPECT_NE(Ksn2StackGetById(3), nullptr);
  EXPECT_NE(Ksn2StackGetById(4), nullptr);
}

TEST(ReceiveStack, FreedBuffersAreReusedFromTheLowestSlot) {
  Ksn2StackInit();
  uint8_t* first = Park(7);
  Park(8);
  Ksn2StackFree(7);
  EXPECT_EQ(Ksn2StackAlloc(), first);
}

TEST(ReceiveStack, GetByIdIgnoresFreedBuffersWithMatchingBytes) {
  Ksn2StackInit();
  Park(42);
  Ksn2StackFree(42);
  EXPECT_EQ(Ksn2StackGetById(42), nullptr);
  uint8_t* again = Park(42);
  EXPECT_EQ(Ksn2StackGetById(42), again);
}

TEST(ReceiveStack, NewestIdCountsInWrappingOrder) {
  Ksn2StackInit();
  EXPECT_EQ(Ksn2StackNewestId(10), 10u);
  for (uint32_t id : {0xFFFFFFF0u, 3u, 0xFFFFFFFFu}) Park(id);
  // Distances from the base 0xFFFFFFEF are 1, 20 and 16, so 3 is the newest although numerically
  // the smallest.
  EXPECT_EQ(Ksn2StackNewestId(0xFFFFFFEFu), 3u);
}

}  // namespace
}  // namespace drivers
