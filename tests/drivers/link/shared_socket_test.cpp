// The shared socket: closing wakes a blocked receive, and the descriptor is closed once,
// by the last user.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "drivers/link/shared_socket.h"

namespace drivers {
namespace {

bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

int BoundUdp() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  return fd;
}

TEST(SharedSocket, CloseWakesABlockedReceiveAndTheLastUserClosesTheDescriptor) {
  SharedSocket s;
  const int fd = BoundUdp();
  s.Abrir(fd);
  std::atomic<bool> inReceive{false}, returned{false};
  std::thread reader([&] {
    SharedSocketUse use(s);
    uint8_t buffer[16];
    inReceive = true;
    (void)recv(use.fd(), buffer, sizeof buffer, 0);  // no time-out: only the close ends it
    returned = true;
    EXPECT_TRUE(IsOpen(fd));  // still this thread's until it lets go
    EXPECT_TRUE(s.Cerrado());
  });
  while (!inReceive) std::this_thread::yield();
  s.Cerrar();
  reader.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(s.Usar(), -1);
  s.Cerrar();  // a second close, from anyone, does nothing
}

TEST(SharedSocket, ClosedWhileUnusedClosesAtOnce) {
  SharedSocket s;
  EXPECT_TRUE(s.Cerrado());  // nothing opened yet
  EXPECT_EQ(s.Usar(), -1);
  const int fd = BoundUdp();
  s.Abrir(fd);
  EXPECT_FALSE(s.Cerrado());
  s.Cerrar();
  EXPECT_FALSE(IsOpen(fd));
}

}  // namespace
}  // namespace drivers
