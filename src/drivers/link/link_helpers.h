// Small pieces shared by the network instrument drivers and the firmware loader.
#pragma once

#include <cstdint>

namespace drivers {

// 16-bit ones'-complement checksum of `len` bytes at `dir` [bytes], read as big-endian
// 16-bit words; a trailing odd byte is the high byte of a word whose low byte is 0.
// A sender zeroes the field, computes this and stores it big-endian; a receiver
// computes it over the block as received, field included, and gets 0 when intact.
uint16_t ChkSum(const void* dir, int32_t len) noexcept;

// Socket settings the drivers share; each false when the system refuses it.
bool SetNonBlocking(int fd, bool nonBlocking) noexcept;
bool EnableBroadcast(int udpFd) noexcept;

}  // namespace drivers
