// The vector service's requests: one client per input sends the messages the input
// cuts (any sizes and contents) on one connection. Every 4-byte request is answered
// with the 24-byte record; any other message ends the connection without a reply; the
// service keeps serving the next client.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "vector_service/vector_service.h"

namespace Vector = Corvel::Brantel::Vector;

namespace {

const std::string& ServicePath() {
  static const std::string path = [] {
    const std::string p = (fuzz::ScratchFolder() / "vec").string();
    Vector::VectorService::SetPipePath(p);
    FUZZ_CHECK(Vector::VectorService::Init());
    Vector::VectorService::Set(2, 1500.0f, 1.0f, 2.0f, 3.0f, 4.0f);
    std::atexit([] { Vector::VectorService::Stop(); });
    return p;
  }();
  return path;
}

// A message, or nothing within timeoutMs; an empty one when the service closed. A
// signal (libFuzzer's time-out alarm) does not end the wait.
bool Receive(int fd, std::vector<uint8_t>& out, int timeoutMs) {
  pollfd ready{fd, POLLIN, 0};
  int n;
  while ((n = poll(&ready, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return false;
  uint8_t buffer[64];
  const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
  out.assign(buffer, buffer + (got > 0 ? got : 0));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ServicePath();
  fuzz::Input in(data, size);
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  FUZZ_CHECK(connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0);
  std::vector<uint8_t> reply;
  for (int i = 0; i < 8 && in.Left() > 0; ++i) {
    const auto message = in.Bytes(in.Take<uint8_t>() % 40);
    if (send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) break;
    // Generous: the service answers at once or closes.
    FUZZ_CHECK(Receive(fd, reply, 30000));
    if (message.size() != Vector::kVectorRequestSize) {
      FUZZ_CHECK(reply.empty());
      break;
    }
    FUZZ_CHECK(reply.size() == Vector::kVectorDataSize);
    uint8_t exact[Vector::kVectorDataSize];
    std::memcpy(exact, reply.data(), sizeof exact);
    const auto record = Vector::DecodeVectorData(exact);
    FUZZ_CHECK(record.CantDePlanos == 2 && record.Rpm == 1500.0f && record.Fase2 == 4.0f);
  }
  close(fd);
  return 0;
}
