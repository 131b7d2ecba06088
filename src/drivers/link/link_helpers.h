// Small pieces shared by the network instrument drivers and the firmware loader.
#pragma once

#include <netinet/in.h>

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
// Receive (and, with `send`, send) time-out of fd [ms].
bool SetTimeouts(int fd, int ms, bool send) noexcept;
// The IPv4 address (first octet most significant) and port as a socket address.
sockaddr_in InstrumentAddress(uint32_t hostOrderIp, uint16_t port) noexcept;
// Connects the TCP socket fd to `to`, waiting at most waitMs [ms] for the connection,
// then makes it blocking with receive and send time-outs of timeoutMs [ms].
bool ConnectWithin(int fd, const sockaddr_in& to, int waitMs, int timeoutMs) noexcept;
// Prepares the UDP stream socket fd: receive time-out timeoutMs [ms], a receive buffer
// of bufferBytes, bound to a port of the system's choice and connected to `to`.
// Returns the local port, or 0 on failure.
uint16_t OpenStreamSocket(int fd, const sockaddr_in& to, int timeoutMs, int bufferBytes) noexcept;

}  // namespace drivers
