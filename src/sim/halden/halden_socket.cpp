/*
 * Carries a HaldenInstrument's device calls over a Unix-domain socket. Start binds the path and
 * launches the accept thread, which takes connections in turn; Serve translates incoming messages
 * into calls on the instrument and answers settings and purges with a status. Bytes for the host
 * come back through the HaldenLink callbacks, possibly on the instrument's own stream thread, so
 * connFd_ and message writing share sendMutex_. The accept thread owns the connection descriptor:
 * other threads may shut it down, but it alone closes it.
 */
#include "sim/halden/halden_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "sim/wire/wire.h"

namespace sim {
namespace {

constexpr uint8_t kData = 0x01, kSetting = 0x02, kPurge = 0x03, kReply = 0x04;
constexpr uint32_t kMaxPayload = 65536;

bool ReadAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t got = recv(fd, p, n, 0);
    if (got > 0) {
      p += got;
      n -= static_cast<size_t>(got);
    } else if (!(got < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process.
    const ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
    if (sent > 0) {
      p += sent;
      n -= static_cast<size_t>(sent);
    } else if (!(sent < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

}  // namespace

HaldenSocketServer::HaldenSocketServer(HaldenInstrument& instrument) : instrument_(instrument) {}

HaldenSocketServer::~HaldenSocketServer() { Stop(); }

bool HaldenSocketServer::Start(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = "Halden stand-in at " + path + ": " + why;
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    return false;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) return fail("the path is empty or too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return fail(std::strerror(errno));
  ::unlink(path.c_str());
  if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return fail(std::string("bind: ") + std::strerror(errno));
  if (listen(listenFd_, 1) != 0) return fail(std::string("listen: ") + std::strerror(errno));
  path_ = path;
  stopping_ = false;
  accept_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void HaldenSocketServer::Stop() {
  if (listenFd_ < 0) return;
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  {
    std::lock_guard lock(sendMutex_);
    if (connFd_ >= 0) ::shutdown(connFd_, SHUT_RDWR);
  }
  if (accept_.joinable()) accept_.join();
  ::close(listenFd_);
  listenFd_ = -1;
  ::unlink(path_.c_str());
}

void HaldenSocketServer::AcceptLoop() {
  while (!stopping_) {
    pollfd watch{listenFd_, POLLIN, 0};
    // The 100 ms limit lets the loop look at stopping_ again even when no host connects.
    if (poll(&watch, 1, 100) <= 0) continue;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(sendMutex_);
      connFd_ = fd;
    }
    Serve(fd);
    // Close must come before connFd_ is cleared and the descriptor closed: once it returns, the
    // instrument makes no further ToHost call that could reach this connection.
    instrument_.Close();
    {
      std::lock_guard lock(sendMutex_);
      connFd_ = -1;
    }
    ::close(fd);
  }
}

void HaldenSocketServer::Serve(int fd) {
  if (!instrument_.Open(this)) return;
  std::vector<uint8_t> payload(kMaxPayload);
  for (;;) {
    uint8_t header[5];
    if (!ReadAll(fd, header, sizeof header)) return;
    const uint32_t n = wire::Le32(header + 1);
    if (n > kMaxPayload || !ReadAll(fd, payload.data(), n)) return;
    bool ok = true;
    switch (header[0]) {
      case kData:
        if (!instrument_.Write(payload.data(), n)) return;  // vanished
        continue;
      case kSetting:
        // One byte of setting number and two 32-bit values make exactly 9 bytes; another length
        // ends the connection before payload is read as a setting.
        if (n != 9) return;
        ok = instrument_.Setting(payload[0], wire::Le32(payload.data() + 1), wire::Le32(payload.data() + 5));
        break;
      case kPurge: instrument_.Purge(); break;
      default: return;
    }
    const uint8_t reply[2] = {header[0], static_cast<uint8_t>(ok ? 0 : 1)};
    if (!SendMessage(kReply, reply, sizeof reply)) return;
  }
}

bool HaldenSocketServer::SendMessage(uint8_t type, const uint8_t* payload, size_t n) {
  // Held across header and payload, so a reply from the accept thread cannot land inside a data
  // message from the stream thread.
  std::lock_guard lock(sendMutex_);
  if (connFd_ < 0) return false;
  uint8_t header[5];
  header[0] = type;
  wire::PutLe32(header + 1, static_cast<uint32_t>(n));
  return WriteAll(connFd_, header, sizeof header) && WriteAll(connFd_, payload, n);
}

void HaldenSocketServer::ToHost(const uint8_t* data, size_t n) {
  while (n > 0) {
    // Splits at the payload limit: 150000 bytes go out as messages of 65536, 65536 and 18928.
    const size_t chunk = std::min<size_t>(n, kMaxPayload);
    if (!SendMessage(kData, data, chunk)) return;
    data += chunk;
    n -= chunk;
  }
}

// The device is gone: the host sees the connection end.
void HaldenSocketServer::Vanished() {
  // Shutting down rather than closing wakes Serve's blocked recv while the descriptor number stays
  // reserved until AcceptLoop closes it.
  std::lock_guard lock(sendMutex_);
  if (connFd_ >= 0) ::shutdown(connFd_, SHUT_RDWR);
}

}  // namespace sim
