/*
 * Manages a static pool of datagram slots by linear scan, finding, ordering and releasing them by
 * the number in their first four bytes. A slot keeps its old bytes when handed out, so the caller
 * must write the new datagram into it before the next lookup. Differences are taken in 32 bits, so
 * order survives the wrap from 0xFFFFFFFF to 0.
 */
#include "drivers/link/receive_stack.h"

#include "drivers/link/byte_order.h"

namespace drivers {

alignas(64) uint8_t m_RcvStackBuffer[kRcvStackBuffers][kRcvStackBufferSize];
bool m_RcvStackInUse[kRcvStackBuffers];
int32_t m_RcvStackCount = 0;

namespace {
uint32_t IdOf(int slot) noexcept { return LoadBe32(m_RcvStackBuffer[slot]); }
}  // namespace

void Ksn2StackInit() noexcept {
  m_RcvStackCount = 0;
  for (bool& inUse : m_RcvStackInUse) inUse = false;
}

uint8_t* Ksn2StackAlloc() noexcept {
  for (int slot = 0; slot < kRcvStackBuffers; ++slot) {
    if (m_RcvStackInUse[slot]) continue;
    m_RcvStackInUse[slot] = true;
    ++m_RcvStackCount;
    return m_RcvStackBuffer[slot];
  }
  return nullptr;
}

uint8_t* Ksn2StackGetById(uint32_t Id) noexcept {
  for (int slot = 0; slot < kRcvStackBuffers; ++slot) {
    if (m_RcvStackInUse[slot] && IdOf(slot) == Id) return m_RcvStackBuffer[slot];
  }
  return nullptr;
}

void Ksn2StackFree(uint32_t Id) noexcept {
  for (int slot = 0; slot < kRcvStackBuffers; ++slot) {
    if (m_RcvStackCount <= 0) return;
    // With Id 5, a parked 0xFFFFFFFE differs by -7 as a signed number and is released, while 6
    // differs by 1 and stays.
    if (m_RcvStackInUse[slot] && static_cast<int32_t>(IdOf(slot) - Id) <= 0) {
      m_RcvStackInUse[slot] = false;
      --m_RcvStackCount;
    }
  }
}

uint32_t Ksn2StackOldestIdAfter(uint32_t from) noexcept {
  uint32_t oldest = from;
  for (int slot = 0; slot < kRcvStackBuffers; ++slot) {
    const uint32_t distance = IdOf(slot) - from;
    if (m_RcvStackInUse[slot] && distance > 0 && (oldest == from || distance < oldest - from)) oldest = IdOf(slot);
  }
  return oldest;
}

uint32_t Ksn2StackNewestId(uint32_t from) noexcept {
  uint32_t newest = from;
  for (int slot = 0; slot < kRcvStackBuffers; ++slot) {
    // The distance is unsigned: an identifier before `from` would look huge and win, so consumed
    // ones must be released first.
    if (m_RcvStackInUse[slot] && IdOf(slot) - from > newest - from) newest = IdOf(slot);
  }
  return newest;
}

}  // namespace drivers
