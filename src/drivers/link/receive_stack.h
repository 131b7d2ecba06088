// The receive stack: a fixed pool of 256 datagram buffers in which a streaming thread
// parks out-of-order sample datagrams until the missing ones arrive. A buffer's first
// four bytes are the datagram's own sequence number, big-endian: its identifier.
//
// One pool serves both the second-generation KSN stream and the Quorra stream (they
// never run at once), through two identical sets of names. Only the one streaming
// thread of the active instrument touches it, so there is no lock; lookups are linear
// scans over the 256 slots and nothing is allocated.
#pragma once

#include <cstdint>

namespace drivers {

inline constexpr int kRcvStackBuffers = 256;
inline constexpr int kRcvStackBufferSize = 1536;  // [bytes], above the largest datagram (1462)

extern uint8_t m_RcvStackBuffer[kRcvStackBuffers][kRcvStackBufferSize];
extern bool m_RcvStackInUse[kRcvStackBuffers];
extern int32_t m_RcvStackCount;  // number of true flags

// Count 0, every flag false.
void Ksn2StackInit() noexcept;
// The first free buffer, now in use; null when all 256 are in use.
uint8_t* Ksn2StackAlloc() noexcept;
// The first buffer in use whose identifier is Id; null if none.
uint8_t* Ksn2StackGetById(uint32_t Id) noexcept;
// Releases every buffer in use whose identifier is at or before Id in wrapping 32-bit
// order, stale duplicates of consumed datagrams included.
void Ksn2StackFree(uint32_t Id) noexcept;
// The largest identifier in use, in wrapping order counted from `from`; `from` when
// nothing is parked.
uint32_t Ksn2StackNewestId(uint32_t from) noexcept;
// The smallest identifier in use after `from`, in wrapping order counted from `from`;
// `from` when nothing after it is parked.
uint32_t Ksn2StackOldestIdAfter(uint32_t from) noexcept;

inline void QraStackInit() noexcept { Ksn2StackInit(); }
inline uint8_t* QraStackAlloc() noexcept { return Ksn2StackAlloc(); }
inline uint8_t* QraStackGetById(uint32_t Id) noexcept { return Ksn2StackGetById(Id); }
inline void QraStackFree(uint32_t Id) noexcept { Ksn2StackFree(Id); }

}  // namespace drivers
