// A UDP endpoint on loopback that answers each datagram with whatever its script
// returns, and keeps everything it received. Stands for instruments whose replies a
// test wants to shape byte by byte.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rwxtest {

using Bytes = std::vector<uint8_t>;

// One thread receives, records and answers. The socket, port and pipe are fixed before it starts,
// so only the list of received datagrams needs the mutex.
class ScriptedPeer {
 public:
  using Script = std::function<std::vector<Bytes>(const Bytes& request)>;

  explicit ScriptedPeer(Script script) : script_(std::move(script)) {
    sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `addr` is 0, so the system picks a free one and getsockname reads it back. Tests
    // therefore never compete for a fixed port.
    bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t length = sizeof addr;
    getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &length);
    port_ = ntohs(addr.sin_port);
    (void)!pipe2(wake_, O_CLOEXEC);
    // Comes last because Run() uses the socket and the pipe at once.
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedPeer() {
    const char stop = 1;
    (void)!write(wake_[1], &stop, 1);
    // The thread must have ended before the descriptors are closed, as it may still be polling or
    // sending on them.
    thread_.join();
    close(sock_);
    close(wake_[0]);
    close(wake_[1]);
  }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  uint16_t Port() const { return port_; }
  std::vector<Bytes> Received() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, which stays valid after the peer is gone.
    return received_;
  }
  size_t Count() const {
    std::lock_guard lock(mutex_);
    return received_.size();
  }

 private:
  void Run() {
    pollfd fds[2] = {{sock_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    uint8_t buffer[2048];
    for (;;) {
      if (poll(fds, 2, -1) < 0) continue;
      // Tested before the socket, so a stop takes effect even while datagrams are waiting.
      if (fds[1].revents) return;
      sockaddr_in from{};
      socklen_t fromLength = sizeof from;
      const ssize_t got = recvfrom(sock_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      if (got < 0) continue;
      // An empty datagram gives got = 0 and is still recorded and passed to the script.
      const Bytes request(buffer, buffer + got);
      {
        // The request is recorded before any reply leaves, so a caller that has its reply will
        // find the request in Received(). The lock ends here so that the script and the sending do
        // not hold up readers.
        std::lock_guard lock(mutex_);
        received_.push_back(request);
      }
      for (const Bytes& reply : script_(request))
        sendto(sock_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
  }

  Script script_;
  int sock_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<Bytes> received_;
};

inline uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

}  // namespace rwxtest
