#include "drivers/link/link_helpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace drivers {

uint16_t ChkSum(const void* dir, int32_t len) noexcept {
  const auto* p = static_cast<const uint8_t*>(dir);
  // Two accumulators over alternate words. 64 bits so that no block an int32 length
  // can describe carries out of them (32 bits would wrap beyond 256 KiB).
  uint64_t a = 0, b = 0, c = 0;
  while (len >= 4) {
    a += static_cast<uint64_t>(p[0] << 8 | p[1]);
    b += static_cast<uint64_t>(p[2] << 8 | p[3]);
    p += 4;
    len -= 4;
  }
  if (len >= 2) {
    c = static_cast<uint64_t>(p[0] << 8 | p[1]);
    p += 2;
    len -= 2;
  }
  uint64_t sum = a + b + c;
  if (len == 1) sum += static_cast<uint64_t>(p[0]) << 8;
  while (sum >> 16) sum = (sum & 0xFFFFu) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

bool SetNonBlocking(int fd, bool nonBlocking) noexcept {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool EnableBroadcast(int udpFd) noexcept {
  const int on = 1;
  return setsockopt(udpFd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
}

bool SetTimeouts(int fd, int ms, bool send) noexcept {
  const timeval limit{ms / 1000, (ms % 1000) * 1000};
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return false;
  return !send || setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) == 0;
}

sockaddr_in InstrumentAddress(uint32_t hostOrderIp, uint16_t port) noexcept {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(hostOrderIp);
  return address;
}

// poll stands in for select, which cannot watch a descriptor numbered 1024 or more; a
// refused connection fails here too.
bool ConnectWithin(int fd, const sockaddr_in& to, int waitMs, int timeoutMs) noexcept {
  if (!SetNonBlocking(fd, true)) return false;
  (void)connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  pollfd watch{fd, POLLOUT, 0};
  if (poll(&watch, 1, waitMs) != 1) return false;
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return false;
  return SetNonBlocking(fd, false) && SetTimeouts(fd, timeoutMs, true);
}

uint16_t OpenStreamSocket(int fd, const sockaddr_in& to, int timeoutMs, int bufferBytes) noexcept {
  if (fd < 0 || !SetTimeouts(fd, timeoutMs, false)) return 0;
  // The forced size needs CAP_NET_ADMIN; without it the kernel caps the plain request
  // at net.core.rmem_max, which is not a failure.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bufferBytes, sizeof bufferBytes) != 0 &&
      setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes) != 0)
    return 0;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return 0;
  socklen_t len = sizeof local;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
  return ntohs(local.sin_port);
}

}  // namespace drivers
