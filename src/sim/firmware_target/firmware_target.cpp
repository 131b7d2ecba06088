/*
 * Answers the RWX link on a UDP socket from one background thread. Start binds the socket, opens a
 * wake-up pipe and launches Serve, which hands each datagram to Handle; Handle filters it, Execute
 * answers identification and repeats, and Sequenced runs the session commands against the memory.
 * Session, memory, write log and counters are shared with the observers under mutex_, while the
 * fault switches are atomics. Stop ends the thread before it closes the descriptors, and a failed
 * Start cleans up through it too.
 */
#include "sim/firmware_target/firmware_target.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

using rwxwire::Header;

// The generator is seeded from config_, not from the parameter, which has been moved from by then;
// this relies on config_ being declared before random_.
FirmwareTarget::FirmwareTarget(FirmwareTargetConfig config)
    : config_(std::move(config)), random_(config_.seed), memory_(kMemorySize, kErased) {}

FirmwareTarget::~FirmwareTarget() { Stop(); }

bool FirmwareTarget::Start(std::string* error) {
  const std::string where = "firmware target on " + config_.bindAddress + ":" + std::to_string(config_.port);
  if (thread_.joinable()) {
    if (error) *error = where + ": already running";
    return false;
  }
  // No thread exists yet on these paths, so Stop merely closes whatever was opened and resets it
  // to -1.
  auto fail = [&](const std::string& why) {
    if (error) *error = where + ": " + why;
    Stop();
    return false;
  };
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(config_.port);
  if (inet_pton(AF_INET, config_.bindAddress.c_str(), &addr.sin_addr) != 1)
    return fail("\"" + config_.bindAddress + "\" is not a dotted IPv4 address");
  sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (sock_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
  if (bind(sock_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return fail(std::string("bind: ") + std::strerror(errno));
  socklen_t length = sizeof addr;
  // With port 0 the system picks the port at bind, so the real one is read back for Port() before
  // the thread starts.
  getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &length);
  boundPort_ = ntohs(addr.sin_port);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void FirmwareTarget::Stop() {
  if (thread_.joinable()) {
    const char stop = 1;
    (void)!write(wake_[1], &stop, 1);
    // The thread must be gone before the descriptors are closed, because Serve still polls and
    // reads them. A second call finds no thread and only -1 entries, so it does nothing.
    thread_.join();
  }
  for (int* fd : {&sock_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// The observers return copies made under the lock, and Execute holds the same lock for a whole
// request, so a caller never sees one half done.
std::vector<uint8_t> FirmwareTarget::Memory() const {
  std::lock_guard lock(mutex_);
  return memory_;
}

std::vector<FirmwareTarget::BlockWrite> FirmwareTarget::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

FirmwareTarget::Counters FirmwareTarget::Stats() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

bool FirmwareTarget::Connected() const {
  std::lock_guard lock(mutex_);
  return session_.open;
}

void FirmwareTarget::Serve() {
  pollfd fds[2] = {{sock_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  Received in;
  for (;;) {
    // An interrupted wait falls through: the wake entry is still 0 and the non-blocking recvfrom
    // finds nothing, which leads back to poll.
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents) return;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC: the real length, so an oversized datagram is seen as such.
    const ssize_t got = recvfrom(sock_, in.bytes, sizeof in.bytes, MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (got < 0) continue;
    in.length = static_cast<size_t>(got);
    Handle(in, &from, fromLength);
  }
}

// A share of 0 takes no draw, so it leaves the random sequence untouched. Otherwise a share of
// 0.25 loses the datagram when the draw from 0 up to 1 is below 0.25.
bool FirmwareTarget::Lose(double share) {
  if (share <= 0.0) return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < share;
}

void FirmwareTarget::Handle(const Received& in, const void* from, unsigned fromLength) {
  {
    std::lock_guard lock(mutex_);
    ++counters_.datagrams;
  }
  if (silent_ || Lose(requestLoss_)) return;
  // Accepts 30 to 542 bytes. A longer datagram was cut to fit the buffer, but its real length is
  // known and rules it out here.
  if (in.length < rwxwire::kHeaderBytes || in.length > sizeof in.bytes) return;
  bool intact = false;
  const Header request = rwxwire::Decode(in.bytes, &intact);
  if (!intact || request.mark != rwxwire::kRequestMark) return;
  // The broadcast serial is honoured for identification alone; other commands must name this
  // serial number.
  const bool forUs = request.serial == config_.serialNumber ||
                     (request.command == rwxwire::kIdentify && request.serial == rwxwire::kEveryone);
  if (!forUs) return;
  if (config_.onRequest) config_.onRequest(request.command);

  std::vector<uint8_t> reply;
  if (!Execute(request, in.bytes + rwxwire::kHeaderBytes, in.length - rwxwire::kHeaderBytes, reply))
    return;
  // The reply is lost after the command has taken effect and its reply was stored, so the host's
  // repeat is answered from session_ without a second execution.
  if (Lose(replyLoss_)) return;
  sendto(sock_, reply.data(), reply.size(), 0, static_cast<const sockaddr*>(from), fromLength);
}

bool FirmwareTarget::Execute(const Header& request, const uint8_t* payload, size_t payloadLength,
                             std::vector<uint8_t>& reply) {
  // Identification works without a session and is not recorded as the last request, so it does not
  // disturb a repeat in progress.
  if (request.command == rwxwire::kIdentify) {
    if (payloadLength != 0) return false;
    std::lock_guard lock(mutex_);
    ++counters_.idents;
    // Identification: our serial, sequence 0, the host's token acknowledged.
    Header answer;
    answer.mark = rwxwire::kReplyMark;
    answer.serial = config_.serialNumber;
    answer.command = rwxwire::kIdentify;
    answer.ack = request.seq;
    answer.len = static_cast<uint32_t>(config_.identification.size());
    reply.resize(rwxwire::kHeaderBytes);
    rwxwire::Encode(answer, reply.data());
    reply.insert(reply.end(), config_.identification.begin(), config_.identification.end());
    return true;
  }
  std::lock_guard lock(mutex_);
  // The host sends a request again, unchanged, when our reply did not reach it: answer
  // it again without doing it twice.
  if (session_.haveLast && request.seq == session_.lastSeq && request.command == session_.lastCommand) {
    ++counters_.repeats;
    reply = session_.lastReply;
    return true;
  }
  if (!Sequenced(request, payload, payloadLength, reply)) return false;
  // Recorded after Sequenced because kOpen replaces session_ with a fresh one. A refused request
  // leaves the previous record as it was.
  session_.haveLast = true;
  session_.lastSeq = request.seq;
  session_.lastCommand = request.command;
  session_.lastReply = reply;
  return true;
}

// Called with mutex_ held.
bool FirmwareTarget::Sequenced(const Header& request, const uint8_t* payload, size_t payloadLength,
                               std::vector<uint8_t>& reply) {
  const bool bare = payloadLength == 0 && request.addr == 0 && request.len == 0;
  // Our sequence number in every reply after the first is the one the host
  // acknowledges, plus one.
  const uint32_t nextSeq = request.ack + 1;
  switch (request.command) {
    case rwxwire::kOpen:
      if (!bare || request.ack != 0) return false;
      // A new open discards any earlier session, even one still open. If the start number drawn is
      // 7, the confirm must acknowledge 7 and its reply carries 8.
      session_ = Session{};
      session_.pending = true;
      session_.startSeq = static_cast<uint32_t>(random_());
      reply = Reply(request, session_.startSeq, 0, 0, nullptr);
      return true;
    case rwxwire::kOpenConfirm:
      if (!bare || !session_.pending || request.ack != session_.startSeq) return false;
      session_.pending = false;
      session_.open = true;
      ++counters_.connects;
      break;
    case rwxwire::kClose:
      if (!bare || !session_.open) return false;
      session_.open = false;
      ++counters_.disconnects;
      break;
    case rwxwire::kRestart:
      // Refusal means silence, not an error reply. An accepted restart is only counted: session
      // and memory stay as they are.
      if (!bare || !session_.open || refuseReset_) return false;
      ++counters_.resets;
      break;
    case rwxwire::kReadMemory: {
      if (!session_.open || payloadLength != 0 || request.len == 0 ||
          request.len > rwxwire::kMaxPayload || !InMemory(request.addr, request.len))
        return false;
      ++counters_.reads;
      reply = Reply(request, nextSeq, request.addr, request.len, &memory_[request.addr - kMemoryStart]);
      return true;
    }
    case rwxwire::kWriteMemory:
      // The header's length must match the bytes that really arrived. Unlike a read, a write of
      // length 0 passes and is logged.
      if (!session_.open || request.len > rwxwire::kMaxPayload || payloadLength != request.len ||
          !InMemory(request.addr, request.len))
        return false;
      std::memcpy(&memory_[request.addr - kMemoryStart], payload, request.len);
      writes_.push_back({request.addr, request.len});
      ++counters_.writes;
      // The reply echoes address and length but carries no data.
      reply = Reply(request, nextSeq, request.addr, request.len, nullptr);
      return true;
    default:
      return false;
  }
  reply = Reply(request, nextSeq, 0, 0, nullptr);
  return true;
}

// The header length and the bytes attached are separate: the reply to a 512-byte write says 512
// but is 30 bytes long, while a 512-byte read gives 542.
std::vector<uint8_t> FirmwareTarget::Reply(const Header& request, uint32_t seq, uint32_t addr,
                                           uint32_t len, const uint8_t* data) const {
  const uint32_t dataLength = data ? len : 0;
  Header answer;
  answer.mark = rwxwire::kReplyMark;
  answer.serial = config_.serialNumber;
  answer.command = request.command;
  answer.seq = seq;
  answer.ack = request.seq;
  answer.addr = addr;
  answer.len = len;
  std::vector<uint8_t> bytes(rwxwire::kHeaderBytes + dataLength);
  rwxwire::Encode(answer, bytes.data());
  if (dataLength > 0) std::memcpy(bytes.data() + rwxwire::kHeaderBytes, data, dataLength);
  return bytes;
}

bool FirmwareTarget::InMemory(uint32_t addr, uint32_t len) const {
  // Subtracting avoids the overflow that addr + len could have, and the earlier tests keep the
  // difference positive. At 0x3FF00 a length of 0x100 fits and 0x101 does not.
  return addr >= kMemoryStart && addr < kMemoryEnd && len <= kMemoryEnd - addr;
}

}  // namespace sim
