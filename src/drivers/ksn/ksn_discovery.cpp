/*
 * Finds KSN units on the network and sends them a new configuration by UDP broadcast. KsnSearch
 * and KsnConfig share one path: build a request, broadcast it from a temporary non-blocking
 * socket, sleep for the reply time, then drain what has arrived. AcceptReplay filters every
 * datagram before its text is parsed into an entity. The requests differ by hardware generation in
 * their layout and in how the serial number is read.
 */
#include "drivers/ksn/ksn_discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <limits>
#include <stdexcept>

#include "boundary/entity_factory.h"
#include "drivers/ksn/ksn_ident.h"
#include "drivers/link/byte_order.h"
#include "drivers/link/ident_text.h"
#include "drivers/link/link_helpers.h"
#include "platform/clock.h"
#include "settings/settings.h"

namespace drivers {
namespace {

// The field lies inside the summed block, so it must be zero while the sum is formed; an old value
// there would change the result.
void StoreChecksum(uint8_t* block, int32_t len, uint8_t* field) {
  StoreBe16(field, 0);
  StoreBe16(field, ChkSum(block, len));
}

// The braces zero the whole request, so bytes that a builder does not set go out as 0. The kind is
// little-endian, unlike the fields that the builders add.
KsnRequest NewRequest(uint16_t kind) {
  KsnRequest request{};
  StoreLe16(request.data(), kind);
  return request;
}

// A temporary UDP socket that closes itself.
class UdpSocket {
 public:
  UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~UdpSocket() {
    if (fd_ >= 0) close(fd_);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  bool Valid() const { return fd_ >= 0; }
  bool EnableBroadcast() { return drivers::EnableBroadcast(fd_); }
  bool MakeNonBlocking() { return SetNonBlocking(fd_, true); }
  // To the discovery broadcast address and port of the settings.
  bool Broadcast(const KsnRequest& request) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(settings::Port(settings::Setting::KsnDiscoveryPort));
    // inet_pton gives 1 only for a well-formed IPv4 address, so a malformed setting ends here with
    // nothing sent.
    if (inet_pton(AF_INET, settings::Text(settings::Setting::BroadcastAddress).c_str(), &to.sin_addr) != 1)
      return false;
    return sendto(fd_, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(request.size());
  }
  // Calls accept(text) for each reply of `kind` that has arrived, in arrival order.
  template <typename Accept>
  void DrainReplies(uint16_t kind, Accept&& accept) {
    uint8_t datagram[kKsnReplayMax];
    for (;;) {
      // Relies on MakeNonBlocking: with no datagram left, recv then returns -1 instead of waiting,
      // and that ends the loop.
      const ssize_t got = recv(fd_, datagram, sizeof datagram, 0);
      if (got <= 0) return;
      // The text is a view and the next pass reuses the buffer, so accept must copy whatever it
      // wants to keep.
      if (const auto text = AcceptReplay(datagram, static_cast<size_t>(got), kind)) accept(*text);
    }
  }

 private:
  int fd_;
};

constexpr uint32_t kReplyWaitMs = 250;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

KsnRequest BuildRequestInfo() noexcept {
  KsnRequest request = NewRequest(kKindRequestInfo);
  StoreChecksum(request.data(), kKsnRequestSize, request.data() + 2);
  return request;
}

KsnRequest BuildRequestCfg1(uint32_t serial, uint32_t guardA, uint32_t guardB, uint32_t ip, uint8_t mac) noexcept {
  KsnRequest request = NewRequest(kKindRequestCfg);
  uint8_t* r = request.data();
  StoreBe32(r + 4, serial);
  StoreBe32(r + 8, guardA);
  StoreBe32(r + 14, guardB);
  StoreBe32(r + 18, ip);
  r[22] = mac;
  // The inner checksum covers the 11 bytes from 12 to 22 and sits at their start. It must be
  // stored before the outer one, whose block includes it; the other way round the outer sum would
  // no longer match.
  StoreChecksum(r + 12, 11, r + 12);
  StoreChecksum(r, kKsnRequestSize, r + 2);
  return request;
}

// The guard appears twice, at 8 and at 22. The inner checksum covers the 18 bytes from 8 to 25,
// thus both guards, the time and the address, with its own field at 12 in the middle; as in
// BuildRequestCfg1 it precedes the outer one.
KsnRequest BuildRequestCfg2(uint32_t serial, uint32_t guard, uint32_t unixTime, uint32_t ip) noexcept {
  KsnRequest request = NewRequest(kKindRequestCfg);
  uint8_t* r = request.data();
  StoreBe32(r + 4, serial);
  StoreBe32(r + 8, guard);
  StoreBe32(r + 14, unixTime);
  StoreBe32(r + 18, ip);
  StoreBe32(r + 22, guard);
  StoreChecksum(r + 8, 18, r + 12);
  StoreChecksum(r, kKsnRequestSize, r + 2);
  return request;
}

std::optional<std::string_view> AcceptReplay(const uint8_t* data, size_t len, uint16_t kind) noexcept {
  // The lower bound also keeps len - 4 below from wrapping around.
  if (len < 4 || len > kKsnReplayMax) return std::nullopt;
  if (ChkSum(data, static_cast<int32_t>(len)) != 0 || LoadLe16(data) != kind) return std::nullopt;
  const std::string_view text = IdentText(data + 4, len - 4);
  if (!KsnHasPrefix(text)) return std::nullopt;
  return text;
}

// Reads the form dddd-ddddd and returns 0 for anything else. "5414-12345" gives 541412345; the
// final range check means that the first four digits must be 5414. Nine digits stay below 2^32, so
// the sum cannot overflow.
uint32_t Ksn2SerialNumber(const std::optional<std::string>& Value) noexcept {
  if (!Value || Value->size() != 10 || (*Value)[4] != '-') return 0;
  uint32_t number = 0;
  for (size_t i = 0; i < Value->size(); ++i) {
    if (i == 4) continue;
    const char c = (*Value)[i];
    if (c < '0' || c > '9') return 0;
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return number >= 541400000u && number <= 541499999u ? number : 0;
}

// A missing value gives 0, but text that is present must be a decimal number: an empty or blank
// string, a lone sign or a stray character throws. Surrounding blanks and one sign are accepted,
// and a negative number comes back as its 32-bit two's complement, so " -1 " gives 4294967295.
uint32_t Ksn1SerialNumber(const std::optional<std::string>& Value) {
  if (!Value) return 0;
  const std::string& text = *Value;
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  size_t i = begin;
  bool negative = false;
  if (i < end && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == end) throw std::invalid_argument("serial number \"" + text + "\" is not a decimal number");
  int64_t magnitude = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9')
      throw std::invalid_argument("serial number \"" + text + "\" is not a decimal number");
    magnitude = magnitude * 10 + (text[i] - '0');
    // Allows 2147483648, one more than the largest int32_t, because -2147483648 is valid; the
    // positive case is refused after the loop. Testing at each digit keeps a long string from
    // overflowing the 64-bit magnitude.
    if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1)
      throw std::out_of_range("serial number \"" + text + "\" is outside the 32-bit range");
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int32_t>::max())
    throw std::out_of_range("serial number \"" + text + "\" is outside the 32-bit range");
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// No value means that the request could not be sent; an empty list means that it was sent and no
// acceptable reply came in time.
std::optional<KsnList> KsnSearch() {
  UdpSocket sock;
  if (!sock.Valid()) return std::nullopt;
  // Failures of these two settings are ignored: the send below tells.
  (void)sock.EnableBroadcast();
  (void)sock.MakeNonBlocking();
  if (!sock.Broadcast(BuildRequestInfo())) return std::nullopt;
  // Replies queue in the socket during the sleep. One that arrives after the drain is lost, since
  // the socket closes on return.
  platform::SleepMs(kReplyWaitMs);
  KsnList found;
  sock.DrainReplies(kKindReplayInfo, [&](std::string_view text) {
    auto ksn = Corvel::Brantel::Analyzer::Entitys::NewKsnEty();
    KsnFromBuffer(*ksn, text);
    found.push_back(std::move(ksn));
  });
  return found;
}

// Returns -1 when the hardware is neither V1 nor V2 or the request could not be sent, otherwise
// the number of accepted replies, where 0 means that no unit confirmed. Each accepted reply is
// also parsed into Ksn. An exception from Ksn1SerialNumber passes through to the caller.
int32_t KsnConfig(KsnEty& Ksn, uint32_t Ip, uint8_t Mac) {
  KsnRequest request;
  const auto& hardware = Ksn.Hardware();
  if (hardware == "V1") {
    // Parsed before any socket exists: a malformed serial number sends nothing.
    request = BuildRequestCfg1(Ksn1SerialNumber(Ksn.SerialNumber()), settings::Number(settings::Setting::Ksn1GuardA),
                               settings::Number(settings::Setting::Ksn1GuardB), Ip, Mac);
  } else if (hardware == "V2") {
    // This generation's request has no place for Mac, which is ignored here; it carries the
    // current Unix time instead.
    request = BuildRequestCfg2(Ksn2SerialNumber(Ksn.SerialNumber()), settings::Number(settings::Setting::Ksn2Guard),
                               static_cast<uint32_t>(std::time(nullptr)), Ip);
  } else {
    return -1;
  }
  UdpSocket sock;
  if (!sock.Valid() || !sock.EnableBroadcast() || !sock.MakeNonBlocking()) return -1;
  if (!sock.Broadcast(request)) return -1;
  platform::SleepMs(kReplyWaitMs);
  int32_t confirmed = 0;
  sock.DrainReplies(kKindReplayCfg, [&](std::string_view text) {
    KsnFromBuffer(Ksn, text);
    ++confirmed;
  });
  return confirmed;
}

}  // namespace drivers
