#include "vector_service/vector_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "vector_service/vector_pipe_path.h"
#include "vector_service/vector_socket.h"

namespace Corvel::Brantel::Vector {
namespace {

constexpr int kReadTimeOut = 1000;   // [ms] for a client's next request
constexpr int kWriteTimeOut = 100;   // [ms] for the record to go out
constexpr int kBacklog = 255;        // clients waiting while one is served, as the pipe's instances
constexpr size_t kMaxPath = sizeof(sockaddr_un::sun_path) - 1;  // [characters]
constexpr int kProbeTimeOut = 1000;  // [ms] for room in the queue of a socket found at the path

std::mutex m_Lock;  // guards m_Vd
tagVectorData m_Vd;

std::mutex m_StateLock;  // serialises Init and Stop; guards what follows
int m_hPipe = -1;        // the listening socket
int m_Wake[2] = {-1, -1};  // Stop writes here to end the serving thread's waits
std::thread* m_Thread = nullptr;  // never destroyed at exit while serving: a joinable
                                  // std::thread would end the process in its destructor
std::string m_BoundPath;
ino_t m_BoundInode = 0;
std::string m_LastError;

enum class Wait { Ready, TimedOut, Stopping };

// Waits until `fd` is ready for `events`, Stop is called, or timeoutMs [ms] passes.
Wait WaitFor(int fd, short events, int timeoutMs) {
  pollfd fds[2] = {{fd, events, 0}, {m_Wake[0], POLLIN, 0}};
  for (;;) {
    const int n = poll(fds, 2, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || fds[1].revents) return Wait::Stopping;
    return n == 0 ? Wait::TimedOut : Wait::Ready;
  }
}

// One request of exactly 4 bytes. A longer message is truncated by the receive and
// flagged, as a message pipe reports "more data": it fails like a short one.
bool PipeRead(int client, Wait& wait) {
  wait = WaitFor(client, POLLIN, kReadTimeOut);
  if (wait != Wait::Ready) return false;
  uint8_t request[kVectorRequestSize + 1];
  iovec part{request, sizeof request};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  const ssize_t got = recvmsg(client, &message, MSG_DONTWAIT);
  return got == static_cast<ssize_t>(kVectorRequestSize) && (message.msg_flags & MSG_TRUNC) == 0;
}

bool PipeWrite(int client, const uint8_t (&record)[kVectorDataSize], Wait& wait) {
  for (;;) {
    const ssize_t sent = send(client, record, sizeof record, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent >= 0) return sent == static_cast<ssize_t>(sizeof record);
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    wait = WaitFor(client, POLLOUT, kWriteTimeOut);
    if (wait != Wait::Ready) return false;
  }
}

// Answers one client until it fails a request or a reply; Stopping when Stop was called.
Wait ServeClient(int client) {
  Wait wait = Wait::Ready;
  while (PipeRead(client, wait)) {
    tagVectorData copy;
    {
      std::lock_guard lock(m_Lock);
      copy = m_Vd;
    }
    uint8_t record[kVectorDataSize];
    EncodeVectorData(copy, record);
    if (!PipeWrite(client, record, wait)) break;
  }
  return wait;
}

bool TransientAcceptError(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// One client at a time, until Stop.
void MotorThread(int listener) {
  for (;;) {
    if (WaitFor(listener, POLLIN, -1) == Wait::Stopping) return;
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
      // Out of descriptors or memory: try again shortly rather than stop serving for good.
      if (TransientAcceptError(errno) && WaitFor(listener, 0, 100) != Wait::Stopping) continue;
      return;
    }
    const Wait end = ServeClient(client);
    close(client);
    if (end == Wait::Stopping) return;
  }
}

bool Fail(const std::string& why) {
  m_LastError = why;
  return false;
}

// A socket file left by a service that ended without Stop is removed; a live one, or
// anything that is not a socket, is left alone. The probe waits at most kProbeTimeOut:
// a queue that stays full is a live service too busy to take one more client.
bool ClearStaleSocket(const SocketAddress& socketAt) {
  const std::string& path = socketAt.path;
  struct stat info{};
  if (lstat(path.c_str(), &info) != 0) return true;
  if (!S_ISSOCK(info.st_mode)) return Fail(path + " exists and is not a socket; not replacing it");
  const int probe = ConnectWithTimeOut(socketAt.addr, kProbeTimeOut);
  if (probe >= 0) {
    close(probe);
    return Fail("another vector service is serving on " + path);
  }
  if (errno == EAGAIN) return Fail("another vector service is serving on " + path + " (its queue is full)");
  if (errno != ECONNREFUSED) return Fail("cannot tell whether " + path + " is served: " + std::strerror(errno));
  unlink(path.c_str());
  return true;
}

void CloseAll() {
  for (int* fd : {&m_hPipe, &m_Wake[0], &m_Wake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// Creates the listening socket at `path`, owner-only; false with m_LastError set.
bool CreatePipe(const std::string& path) {
  if (path.empty() || path.size() > kMaxPath)
    return Fail("socket path \"" + path + "\" must have 1 to " + std::to_string(kMaxPath) + " characters");
  std::string error;
  SocketAddress socketAt;
  if (!EnsurePrivateFolderFor(path, &error) || !ResolveTrustedSocket(path, socketAt, error)) return Fail(error);
  if (!ClearStaleSocket(socketAt)) return false;
  const std::string& bound = socketAt.path;

  // Non-blocking, so that a client gone between the wake-up and accept cannot stall the thread.
  m_hPipe = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_hPipe < 0) return Fail(std::string("socket: ") + std::strerror(errno));
  if (bind(m_hPipe, reinterpret_cast<const sockaddr*>(&socketAt.addr), sizeof socketAt.addr) != 0)
    return Fail("cannot bind " + bound + ": " + std::strerror(errno));
  // Owner-only before listening: nobody can connect until listen, so there is no window.
  struct stat info{};
  if (chmod(bound.c_str(), 0600) != 0 || stat(bound.c_str(), &info) != 0) {
    const std::string why = "cannot make " + bound + " owner-only: " + std::strerror(errno);
    unlink(bound.c_str());
    return Fail(why);
  }
  if (listen(m_hPipe, kBacklog) != 0) {
    const std::string why = "cannot listen on " + bound + ": " + std::strerror(errno);
    unlink(bound.c_str());
    return Fail(why);
  }
  m_BoundPath = bound;
  m_BoundInode = info.st_ino;
  return true;
}

void RemoveSocketFile() {
  // Only if the name still is our socket: another service may have taken it over.
  struct stat info{};
  if (lstat(m_BoundPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_ino == m_BoundInode)
    unlink(m_BoundPath.c_str());
  m_BoundPath.clear();
}

void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

bool VectorService::Init() {
  std::lock_guard state(m_StateLock);
  if (m_hPipe >= 0) return Fail("the vector service is already serving on " + m_BoundPath);
  {
    std::lock_guard lock(m_Lock);
    m_Vd = tagVectorData{};
  }
  if (!CreatePipe(PipePath())) {
    CloseAll();
    return false;
  }
  if (pipe2(m_Wake, O_CLOEXEC) != 0) {
    const std::string why = std::string("pipe: ") + std::strerror(errno);
    RemoveSocketFile();
    CloseAll();
    return Fail(why);
  }
  try {
    m_Thread = new std::thread(MotorThread, m_hPipe);
  } catch (const std::exception& e) {
    RemoveSocketFile();
    CloseAll();
    return Fail(std::string("cannot start the serving thread: ") + e.what());
  }
  m_LastError.clear();
  return true;
}

void VectorService::Set(int32_t CantDePlanos, float Rpm, float Amp1, float Fase1, float Amp2, float Fase2) {
  std::lock_guard lock(m_Lock);
  m_Vd = {CantDePlanos, Rpm, Amp1, Fase1, Amp2, Fase2};
}

void VectorService::Stop() {
  std::lock_guard state(m_StateLock);
  if (!m_Thread) return;
  const char stop = 1;
  (void)!write(m_Wake[1], &stop, 1);
  m_Thread->join();
  delete m_Thread;
  m_Thread = nullptr;
  RemoveSocketFile();
  CloseAll();
}

std::string VectorService::LastError() {
  std::lock_guard state(m_StateLock);
  return m_LastError;
}

void EncodeVectorData(const tagVectorData& record, uint8_t (&bytes)[kVectorDataSize]) {
  PutLE32(bytes + 0, static_cast<uint32_t>(record.CantDePlanos));
  const float values[] = {record.Rpm, record.Amp1, record.Fase1, record.Amp2, record.Fase2};
  for (size_t i = 0; i < 5; ++i) PutLE32(bytes + 4 + 4 * i, std::bit_cast<uint32_t>(values[i]));
}

tagVectorData DecodeVectorData(const uint8_t (&bytes)[kVectorDataSize]) {
  tagVectorData record;
  record.CantDePlanos = static_cast<int32_t>(GetLE32(bytes + 0));
  float* values[] = {&record.Rpm, &record.Amp1, &record.Fase1, &record.Amp2, &record.Fase2};
  for (size_t i = 0; i < 5; ++i) *values[i] = std::bit_cast<float>(GetLE32(bytes + 4 + 4 * i));
  return record;
}

}  // namespace Corvel::Brantel::Vector
