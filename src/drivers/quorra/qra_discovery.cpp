/*
 * Searches with one broadcast and a fixed wait: the request carries a token, replies queue in the
 * socket while the thread sleeps, and the queue is then drained without blocking. Each datagram
 * must pass QraAcceptReply, which ties it to this search by the token, and then QraFromBuffer,
 * which builds the list entry. Datagrams that fail either step are skipped, while a failure before
 * the wait returns nothing rather than an empty list.
 */
#include "drivers/quorra/qra_discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "drivers/link/byte_order.h"
#include "drivers/link/link_helpers.h"
#include "drivers/quorra/qra_ident.h"
#include "drivers/rwx/rwx_link.h"
#include "drivers/rwx/rwx_packet.h"
#include "platform/clock.h"
#include "settings/settings.h"

namespace drivers {
namespace {

constexpr uint32_t kReplyWaitMs = 250;

// The search's own socket, closed on every way out.
class SearchSocket {
 public:
  SearchSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~SearchSocket() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  SearchSocket(const SearchSocket&) = delete;
  SearchSocket& operator=(const SearchSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool SendRequest(int fd, const QraRequest& request) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(settings::Port(settings::Setting::QraDiscoveryPort));
  if (inet_pton(AF_INET, settings::Text(settings::Setting::BroadcastAddress).c_str(), &to.sin_addr) != 1) return false;
  return sendto(fd, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(request.size());
}

}  // namespace

QraRequest QraSearchRequest(uint32_t token) noexcept {
  QraRequest r{};
  StoreBe32(r.data(), kRwxFirmaRequest);
  StoreBe32(r.data() + 4, kRwxAnySerial);
  StoreBe32(r.data() + 8, kQraComandoIdent);
  StoreBe32(r.data() + 12, token);
  // Comes last because it sums the 32 bytes before it; fields not stored above stay 0 from the
  // initialiser.
  StoreBe16(r.data() + 32, ChkSum(r.data(), 32));
  return r;
}

std::optional<QraReply> QraAcceptReply(const uint8_t* d, size_t len, uint32_t token) noexcept {
  // A reply of the header alone carries no text: dropped.
  if (len <= kQraHdrSize || len > kQraPacketSize) return std::nullopt;
  // The stated length must match what arrived: a 54-byte datagram has to declare 20 text bytes.
  const bool valid = LoadBe32(d) == kRwxFirmaReply && LoadBe32(d + 4) != kRwxAnySerial &&
                     LoadBe32(d + 8) == kQraComandoIdent && LoadBe32(d + 12) == 0 && LoadBe32(d + 16) == token &&
                     LoadBe32(d + 20) == 0 && LoadBe32(d + 24) == len - kQraHdrSize && LoadBe32(d + 28) == 0 &&
                     ChkSum(d, kQraHdrSize) == 0;
  if (!valid) return std::nullopt;
  // The text is not copied, so the result is valid only until the next receive overwrites the
  // datagram; QraSearch uses it before looping.
  return QraReply{static_cast<int32_t>(LoadBe32(d + 4)), reinterpret_cast<const char*>(d + kQraHdrSize),
                  static_cast<int32_t>(len - kQraHdrSize)};
}

std::optional<QraList> QraSearch() {
  RWXSeedOnce();
  const uint32_t token = RWXRand();
  SearchSocket sock;
  if (sock.fd() < 0 || !EnableBroadcast(sock.fd()) || !SetNonBlocking(sock.fd(), true)) return std::nullopt;
  if (!SendRequest(sock.fd(), QraSearchRequest(token))) return std::nullopt;
  platform::SleepMs(kReplyWaitMs);
  QraList found;
  uint8_t datagram[kQraPacketSize];
  for (;;) {
    // A longer datagram is cut to the packet size; its Len then no longer fits.
    const ssize_t got = recv(sock.fd(), datagram, sizeof datagram, 0);
    // With the queue empty, the non-blocking receive gives -1 and ends the loop; on a blocking
    // socket it would wait here instead.
    if (got <= 0) return found;
    const auto reply = QraAcceptReply(datagram, static_cast<size_t>(got), token);
    if (!reply) continue;
    if (auto qra = QraFromBuffer(reply->NumeroDeSerie, reply->Texto, reply->Len)) found.push_back(std::move(qra));
  }
}

}  // namespace drivers
