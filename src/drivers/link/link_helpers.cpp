#include "drivers/link/link_helpers.h"

#include <fcntl.h>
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

}  // namespace drivers
