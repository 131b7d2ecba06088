/*
 * Carries the FTDI byte device over a Unix-domain stream socket. Callers' threads send framed
 * messages, while one reader thread per device takes in everything that arrives: data goes to the
 * inherited receive queue, and replies go to a numbered list on which the sender of a setting or
 * purge waits. When the reader stops, for a closed socket or broken framing, it fails the waiting
 * requests and marks the queue gone. Opening connects, starts the reader and succeeds only if a
 * first purge is answered.
 */
#include "drivers/halden/ftdi_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "drivers/link/byte_order.h"
#include "drivers/halden/ftdi_queued_device.h"

namespace halden {

// Bytes 04 02 00 00 00 pass as a 2-byte reply; 04 03 00 00 00 do not. The length limit is also
// what keeps ReadLoop inside its fixed buffer.
std::optional<ftdi_socket::Header> ftdi_socket::DeviceHeader(const uint8_t* bytes) noexcept {
  const Header h{bytes[0], drivers::LoadLe32(bytes + 1)};
  if (h.length > kMaxPayload) return std::nullopt;
  if (h.type == kData || (h.type == kReply && h.length == 2)) return h;
  return std::nullopt;
}

namespace {

using namespace ftdi_socket;

constexpr uint32_t kOpenReplyMs = 500;

// Sends all of `n` bytes within `ms` [ms]; false on error, time-out or a closed peer.
bool SendAll(int fd, const uint8_t* data, size_t n, uint32_t ms) {
  // Fixed once, so a wait after a partial send gets only what is left of `ms`, not a fresh
  // allowance.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (n > 0) {
    // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE that could end the
    // process; MSG_DONTWAIT leaves the waiting to poll, which knows the deadline.
    const ssize_t sent = send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      data += sent;
      n -= static_cast<size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watch{fd, POLLOUT, 0};
    (void)poll(&watch, 1, static_cast<int>(left.count()));
  }
  return true;
}

// Reads exactly n bytes; false when the peer closed or the socket was shut down.
bool RecvAll(int fd, uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t got = recv(fd, data, n, 0);
    if (got > 0) {
      data += got;
      n -= static_cast<size_t>(got);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

class SocketDevice final : public FtdiQueuedDevice {
 public:
  SocketDevice(int fd, std::optional<uint32_t> reportedVersion)
      : fd_(fd), reported_(reportedVersion), reader_([this] { ReadLoop(); }) {}
  ~SocketDevice() override { Close(); }

  std::optional<uint32_t> ReportedVersion() const override { return reported_; }

  // Open's purge, answered within kOpenReplyMs.
  bool Purge() { return Request(kPurge, {}, kOpenReplyMs) == FtStatus::Ok; }

 protected:
  // The setting is at offset 0, a at 1-4 and b at 5-8. A value of 3000000 (0x002DC6C0) in a goes
  // out as C0 C6 2D 00.
  FtStatus Apply(FtSetting setting, uint32_t a, uint32_t b) override {
    std::vector<uint8_t> payload(9);
    payload[0] = static_cast<uint8_t>(setting);
    drivers::StoreLe32(payload.data() + 1, a);
    drivers::StoreLe32(payload.data() + 5, b);
    return Request(kSetting, payload, kDefaultTimeoutMs);
  }

  FtStatus Send(const uint8_t* data, uint32_t length, uint32_t writeTimeoutMs, uint32_t* written) override {
    if (length > kMaxPayload) return FtStatus::InvalidParameter;
    if (!SendMessage(kData, data, length, writeTimeoutMs)) return FtStatus::IoError;
    *written = length;
    return FtStatus::Ok;
  }

  // The descriptor is closed only after the reader has ended; closed earlier, its number could be
  // reused and the reader would receive from an unrelated file.
  void Shutdown() override {
    ::shutdown(fd_, SHUT_RDWR);  // ends the reader's blocking receive
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
  }

 private:
  bool SendMessage(uint8_t type, const uint8_t* payload, uint32_t length, uint32_t ms) {
    // Held over header and payload together, so that messages from two threads cannot interleave
    // and break the framing.
    std::lock_guard lock(sendMutex_);
    uint8_t header[kHeaderSize];
    header[0] = type;
    drivers::StoreLe32(header + 1, length);
    return SendAll(fd_, header, sizeof header, ms) && SendAll(fd_, payload, length, ms);
  }

  // Sends a Setting or Purge and waits for its Reply.
  FtStatus Request(uint8_t type, const std::vector<uint8_t>& payload, uint32_t ms) {
    // The number is taken before sending, and the lock is released during the send so that the
    // reader can record replies. Numbers match replies only if requests go out in number order. A
    // late reply to a timed-out request 1 still counts as answer 1, so request 2 does not mistake
    // it for its own.
    std::unique_lock lock(replyMutex_);
    const uint64_t mine = ++asked_;
    lock.unlock();
    if (!SendMessage(type, payload.data(), static_cast<uint32_t>(payload.size()), ms)) return FtStatus::IoError;
    lock.lock();
    const bool answered = replied_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return answered_ >= mine || broken_; });
    // A broken link also ends the wait, but a reply that arrived before the break still counts.
    // With mine = 20 and dropped_ = 4, the reply sits at index 15; a number at or below dropped_
    // has already left the list.
    if (!answered || answered_ < mine || mine - 1 < dropped_) return FtStatus::IoError;
    // Replies come in order; ours is the one numbered `mine`.
    const auto& [repliedType, status] = replies_[mine - 1 - dropped_];
    return repliedType == type && status == 0 ? FtStatus::Ok : FtStatus::OtherError;
  }

  void ReadLoop() {
    std::vector<uint8_t> payload(kMaxPayload);
    for (;;) {
      uint8_t bytes[kHeaderSize];
      if (!RecvAll(fd_, bytes, sizeof bytes)) break;
      const auto header = DeviceHeader(bytes);
      if (!header) break;  // not this framing: the device is as good as gone
      if (!RecvAll(fd_, payload.data(), header->length)) break;
      if (header->type == kData) {
        queue_.Push(payload.data(), header->length);
      } else {
        // Cleared before Answered wakes the requester, so that Purge does not return with old
        // bytes still queued.
        if (payload[0] == kPurge) queue_.Clear();  // what came before the reply was purged
        Answered(payload[0], payload[1]);
      }
    }
    {
      // Set under the mutex so that a waiter between testing its condition and going to sleep
      // cannot miss the notification.
      std::lock_guard lock(replyMutex_);
      broken_ = true;
    }
    replied_.notify_all();
    queue_.MarkGone();
  }

  void Answered(uint8_t type, uint8_t status) {
    {
      std::lock_guard lock(replyMutex_);
      replies_.emplace_back(type, status);
      ++answered_;
      // Keep only replies someone may still wait for.
      while (replies_.size() > 16) {
        replies_.pop_front();
        ++dropped_;
      }
    }
    replied_.notify_all();
  }

  int fd_;
  std::optional<uint32_t> reported_;
  std::mutex sendMutex_;
  std::mutex replyMutex_;
  std::condition_variable replied_;
  uint64_t asked_ = 0, answered_ = 0, dropped_ = 0;
  std::deque<std::pair<uint8_t, uint8_t>> replies_;
  bool broken_ = false;
  std::thread reader_;  // last: started once everything above exists
};

}  // namespace

std::unique_ptr<FtdiDevice> FtOpenSocket(const std::string& path, std::optional<uint32_t> reportedVersion,
                                         std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<FtdiDevice> {
    if (error) *error = why;
    return nullptr;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte of sun_path is kept for the terminating null, which the copy below includes.
  if (path.empty() || path.size() >= sizeof address.sun_path)
    return fail("FTDI socket path \"" + path + "\" is empty or longer than " +
                std::to_string(sizeof address.sun_path - 1) + " bytes");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(std::string("FTDI socket: ") + std::strerror(errno));
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Taken before the close, which may overwrite errno.
    const std::string why = std::strerror(errno);
    ::close(fd);
    return fail("FTDI socket " + path + ": " + why);
  }
  // From here the device owns the descriptor, so the failure return below needs no close of its
  // own.
  auto device = std::make_unique<SocketDevice>(fd, reportedVersion);
  if (!device->Purge()) return fail("FTDI socket " + path + ": the device did not answer the purge within 500 ms");
  return device;
}

}  // namespace halden
