#include "vector_service/vector_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vector_service/vector_socket.h"

namespace Corvel::Brantel::Vector {
namespace {

struct Closer {
  int fd;
  ~Closer() { close(fd); }
};

}  // namespace

bool RequestVectorData(const std::string& path, tagVectorData& record, std::string& error) {
  SocketAddress socketAt;
  if (!ResolveTrustedSocket(path, socketAt, error)) return false;
  const int fd = ConnectWithTimeOut(socketAt.addr, kClientTimeOut);
  if (fd < 0) {
    error = errno == EAGAIN ? "\"" + path + "\" took no connection within " + std::to_string(kClientTimeOut / 1000) +
                                  " s: the service's queue is full"
                            : "cannot connect to \"" + path + "\": " + std::strerror(errno) +
                                  " (is 'brt-analyzer vector serve' running?)";
    return false;
  }
  Closer closer{fd};
  // The folders are safe, but in a sticky one another user may have bound the name
  // between the check and the connect.
  if (!PeerIsThisUser(fd, path, error)) return false;
  const uint8_t request[kVectorRequestSize] = {};
  if (send(fd, request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
    error = "sending the request to \"" + path + "\" failed: " + std::strerror(errno);
    return false;
  }
  // The service serves one client at a time; give a busy one time to finish. A signal
  // starts the wait again rather than ending it.
  pollfd ready{fd, POLLIN, 0};
  int n;
  while ((n = poll(&ready, 1, kClientTimeOut)) < 0 && errno == EINTR) {
  }
  if (n <= 0) {
    error = "no reply from \"" + path + "\" within " + std::to_string(kClientTimeOut / 1000) + " s";
    return false;
  }
  uint8_t reply[kVectorDataSize + 1];
  const ssize_t got = recv(fd, reply, sizeof reply, 0);
  if (got != static_cast<ssize_t>(kVectorDataSize)) {
    error = "\"" + path + "\" replied " + std::to_string(got) + " bytes, a record has " +
            std::to_string(kVectorDataSize);
    return false;
  }
  uint8_t exact[kVectorDataSize];
  std::memcpy(exact, reply, sizeof exact);
  record = DecodeVectorData(exact);
  return true;
}

}  // namespace Corvel::Brantel::Vector
