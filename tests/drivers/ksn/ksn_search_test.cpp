// KsnSearch against a scripted responder on loopback: which replies it keeps, and in
// what order.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "drivers/ksn/ksn_discovery.h"
#include "drivers/link/byte_order.h"
#include "drivers/link/link_helpers.h"
#include "settings/settings.h"

namespace drivers {
namespace {

// Runs KsnSearch against a UDP responder on its own thread and checks which replies come back as
// units. The responder is built first, because the system picks its port and the test then writes
// that port and the loopback address into the settings the search uses. It waits for one request,
// notes its size and kind, and sends the scripted datagrams to the sender in order.
std::vector<uint8_t> Reply(uint16_t kind, const std::string& text, bool damage = false) {
  std::vector<uint8_t> d(4 + text.size());
  StoreLe16(d.data(), kind);
  std::copy(text.begin(), text.end(), d.begin() + 4);
  StoreBe16(d.data() + 2, ChkSum(d.data(), static_cast<int32_t>(d.size())));
  // Flipping a bit after the checksum is stored makes the two disagree. The text must have at
  // least three bytes for index 6 to exist.
  if (damage) d[6] ^= 1;
  return d;
}

std::string Unit(const std::string& serial) {
  return "Marca:\tCORVEL\nModelo:\tKSN\nHardWare:\tV2\nNumero de Serie:\t" + serial + "\n";
}

// Answers one request from 127.0.0.1 with the given datagrams, in order.
class Responder {
 public:
  explicit Responder(std::vector<std::vector<uint8_t>> replies) : replies_(std::move(replies)) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is still 0 here, so the system assigns a free one and getsockname reads it back.
    // Binding before the thread starts means an early request waits in the socket's queue.
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      uint8_t request[64];
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      const ssize_t got = recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      requestSize_ = got;
      if (got > 0) requestKind_ = LoadLe16(request);
      for (const auto& r : replies_) sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    });
  }
  ~Responder() {
    // Wakes a recvfrom that is still waiting, so join can return even if no request came. The
    // descriptor is closed only after the thread has ended.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  uint16_t Port() const { return port_; }
  // Both fields are filled in before the first reply goes out, so they are set once the search has
  // kept a reply.
  ssize_t requestSize_ = 0;
  uint16_t requestKind_ = 0;

 private:
  std::vector<std::vector<uint8_t>> replies_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// Serial 00004 is sent before 00003, so a list sorted by serial would fail. The two-byte text has
// a right kind and checksum and is dropped for its content.
TEST(KsnSearch, KeepsValidRepliesInArrivalOrder) {
  Responder responder({
      Reply(kKindReplayInfo, Unit("5414-00001"), true),              // bad checksum
      Reply(kKindReplayCfg, Unit("5414-00002")),                     // another kind
      Reply(kKindReplayInfo, "Marca:\tCORVEL\nModelo:\tQRA\n"),       // another model
      Reply(kKindReplayInfo, Unit("5414-00004")),
      Reply(kKindReplayInfo, std::string("\x01\x02", 2)),             // short garbage
      Reply(kKindReplayInfo, Unit("5414-00003")),
  });
  ASSERT_TRUE(settings::Set(settings::Setting::BroadcastAddress, "127.0.0.1"));
  ASSERT_TRUE(settings::Set(settings::Setting::KsnDiscoveryPort, std::to_string(responder.Port())));
  const auto found = KsnSearch();
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0]->SerialNumber(), "5414-00004");
  EXPECT_EQ((*found)[1]->SerialNumber(), "5414-00003");
  EXPECT_EQ(responder.requestSize_, 30);
  EXPECT_EQ(responder.requestKind_, kKindRequestInfo);
}

TEST(KsnSearch, NoReplyIsAnEmptyList) {
  Responder responder({});
  ASSERT_TRUE(settings::Set(settings::Setting::BroadcastAddress, "127.0.0.1"));
  ASSERT_TRUE(settings::Set(settings::Setting::KsnDiscoveryPort, std::to_string(responder.Port())));
  const auto found = KsnSearch();
  // Silence is still a result: the optional holds a list, and that list is empty.
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

}  // namespace
}  // namespace drivers
