#include "drivers/link/mac_clear.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace drivers {
namespace {

// Deletes the entry of `ip` on interface `device`; the result is ignored on purpose.
void DeleteEntry(int sock, uint32_t ip, const char* device) {
  arpreq request{};
  auto* address = reinterpret_cast<sockaddr_in*>(&request.arp_pa);
  address->sin_family = AF_INET;
  address->sin_addr.s_addr = ip;
  std::memcpy(request.arp_dev, device, std::min(std::strlen(device), sizeof request.arp_dev - 1));
  (void)ioctl(sock, SIOCDARP, &request);
}

}  // namespace

void MacClear(uint32_t IP) {
  // The kernel lists the table, one entry per line after a heading:
  // "IP address  HW type  Flags  HW address  Mask  Device".
  FILE* table = std::fopen("/proc/net/arp", "r");
  if (!table) return;
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock >= 0) {
    char line[256];
    bool heading = true;
    while (std::fgets(line, sizeof line, table)) {
      if (heading) {
        heading = false;
        continue;
      }
      char address[64], device[IFNAMSIZ];
      if (std::sscanf(line, "%63s %*s %*s %*s %*s %15s", address, device) != 2) continue;
      in_addr parsed{};
      if (inet_pton(AF_INET, address, &parsed) == 1 && parsed.s_addr == IP) DeleteEntry(sock, IP, device);
    }
    close(sock);
  }
  std::fclose(table);
}

}  // namespace drivers
