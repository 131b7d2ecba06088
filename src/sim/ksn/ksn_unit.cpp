/*
 * Simulates a networked measuring unit of either of two generations on real sockets: UDP
 * discovery, a TCP register link and a UDP sample stream. The control thread serves one host
 * connection at a time; register writes store settings under mutex_, and a write to the run
 * register starts or stops the stream thread. That thread copies the settings once, then builds
 * numbered datagrams from the machine model, applies the configured faults and answers resend
 * requests from a history ring. Stop raises stopping_, shuts the connection down and joins the
 * threads before it closes the shared descriptors.
 */
#include "sim/ksn/ksn_unit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "sim/wire/wire.h"

namespace sim {

using namespace wire;

namespace {

// Datagram kinds (little-endian on the wire).
constexpr uint16_t kSearch = 0xAD51, kSearchReply = 0xAD52, kAssign = 0xADBA, kAssignReply = 0xADBB;
constexpr size_t kAssignSize = 30;
constexpr int kHistory = 1024;  // datagrams kept for resending
constexpr uint32_t kSettingsId = 541400002;
constexpr int kPollMs = 100;

// Registers (see the register maps of the unit's manual).
namespace v1 {
constexpr uint32_t KeepAlive = 5, Ident = 10, Run = 20, Iepe = 30, Cal = 100, Slots = 200, Port = 300;
constexpr uint32_t Mask = 0x100000, Divider = 0x100003, SlotsU24 = 0x100006;
}  // namespace v1
namespace v2 {
constexpr uint32_t Ident = 10, Settings = 0x1000, Port = 0x7000, Mask = 0x7100, Iepe = 0x7110, Run = 0x7200,
                   Rate = 0x7300, KeepAlive = 0x7500;
}  // namespace v2

bool SetReuse(int fd) {
  const int on = 1;
  // SO_REUSEADDR lets a new unit bind a port on which connections of an earlier one still linger
  // in TIME_WAIT.
  return setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

sockaddr_in Address(uint32_t networkAddress, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = networkAddress;
  return a;
}

// Takes host byte order, unlike Address, which wants the address in network order; 0x7F000001
// gives 127.0.0.1.
std::string Dotted(uint32_t hostOrder) {
  in_addr a{htonl(hostOrder)};
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// Binds a new socket; returns it with its port, or -1.
int BindSocket(int type, uint32_t networkAddress, uint16_t& port, std::string* error, const char* what) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a = Address(networkAddress, port);
  socklen_t len = sizeof a;
  if (fd < 0 || !SetReuse(fd) || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // The reason is taken first, because building the message or calling close may overwrite
    // errno.
    const std::string reason = std::strerror(errno);
    if (error) *error = std::string("simulated KSN unit: cannot bind its ") + what + " socket to " +
                        Dotted(ntohl(networkAddress)) + ":" + std::to_string(port) + ": " + reason;
    if (fd >= 0) close(fd);
    return -1;
  }
  // With port 0 the kernel picks a free port, and getsockname has read it back, so the caller
  // learns the real number through the reference.
  port = ntohs(a.sin_port);
  return fd;
}

bool SendAll(int fd, const uint8_t* data, size_t len) {
  return send(fd, data, len, MSG_NOSIGNAL) == static_cast<ssize_t>(len);
}

// A reply datagram: kind, checksum, text with its NUL.
std::vector<uint8_t> Reply(uint16_t kind, const std::string& text) {
  std::vector<uint8_t> d(4 + text.size() + 1, 0);
  PutLe16(d.data(), kind);
  std::memcpy(d.data() + 4, text.data(), text.size());
  // The checksum field is still zero while the sum is taken; the receiver then sums the datagram
  // with the field filled in.
  PutBe16(d.data() + 2, Checksum(d.data(), d.size()));
  return d;
}

// Skips everything but digits, so "KSN-0042" gives 42 and "V2-0042" gives 20042. No digits give 0,
// and a number too large for 32 bits wraps.
uint32_t DigitsOf(const std::string& text) {
  uint32_t n = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') n = n * 10 + static_cast<uint32_t>(c - '0');
  return n;
}

// Saturates at the signed 24-bit limits, so an overdriven input sticks at full scale instead of
// wrapping to the opposite sign.
int32_t Clamp24(long long count) { return static_cast<int32_t>(std::clamp(count, -8388608LL, 8388607LL)); }

// One slot of a sample set: a channel, a trigger input, or (first generation) both
// trigger inputs' edge words.
struct Slot {
  enum class Kind { Channel, TriggerInput, EdgeWords } kind;
  int index;
};

}  // namespace

KsnUnit::KsnUnit(KsnUnitConfig config) : config_(std::move(config)), announcedIp_(config_.address) {}

KsnUnit::~KsnUnit() { Stop(); }

bool KsnUnit::Start(std::string* error) {
  in_addr unit{};
  if (inet_pton(AF_INET, config_.address.c_str(), &unit) != 1) {
    if (error) *error = "simulated KSN unit: \"" + config_.address + "\" is not an IPv4 address";
    return false;
  }
  streamPort_ = config_.streamPort;
  controlPort_ = config_.controlPort;
  discoveryPort_ = config_.discoveryPort;
  // This one UDP socket both sends the samples and receives the resend requests. When its bind
  // fails nothing else is open yet, so the plain return suffices; the later failures go through
  // Stop to release what was opened.
  streamFd_ = BindSocket(SOCK_DGRAM, unit.s_addr, streamPort_, error, "stream");
  if (streamFd_ < 0) return false;
  listenFd_ = BindSocket(SOCK_STREAM, unit.s_addr, controlPort_, error, "register link");
  if (listenFd_ < 0) {
    Stop();
    return false;
  }
  if (listen(listenFd_, 4) != 0) {
    if (error) *error = "simulated KSN unit: cannot listen on " + config_.address + ":" +
                        std::to_string(controlPort_) + ": " + std::strerror(errno);
    Stop();
    return false;
  }
  if (config_.discovery) {
    in_addr escucha{};
    if (inet_pton(AF_INET, config_.discoveryAddress.c_str(), &escucha) != 1) {
      if (error) *error = "simulated KSN unit: \"" + config_.discoveryAddress + "\" is not an IPv4 address to discover on";
      Stop();
      return false;
    }
    discoveryFd_ = BindSocket(SOCK_DGRAM, escucha.s_addr, discoveryPort_, error, "discovery");
    if (discoveryFd_ < 0) {
      Stop();
      return false;
    }
    const int on = 1;
    setsockopt(discoveryFd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Threads start after the sockets they poll are bound, and no later step of Start returns
    // false, so an error path never has to deal with a running thread.
    discoveryThread_ = std::thread([this] { DiscoveryLoop(); });
  }
  controlThread_ = std::thread([this] { ControlLoop(); });
  return true;
}

void KsnUnit::Stop() {
  // The order matters: the flag ends the polling loops within about kPollMs, and DropLink wakes a
  // register link blocked in recv. The stream is stopped after the control thread has been joined,
  // since that thread could otherwise start it again. Descriptors close last, when no loop uses
  // them.
  stopping_ = true;
  DropLink();
  if (discoveryThread_.joinable()) discoveryThread_.join();
  if (controlThread_.joinable()) controlThread_.join();
  StopStream();
  for (int* fd : {&listenFd_, &streamFd_, &discoveryFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void KsnUnit::DropLink() {
  const int conn = connFd_.load();
  // Only shuts the connection down; ControlLoop keeps the descriptor and closes it after Serve has
  // returned.
  if (conn >= 0) shutdown(conn, SHUT_RDWR);
}

std::string KsnUnit::AnnouncedIp() const {
  std::lock_guard lock(mutex_);
  return announcedIp_;
}

KsnUnitCal KsnUnit::ChannelCal(int channel) const {
  // Derives a repeatable calibration from the seed: offsets from -2000 to 2000 counts, gains
  // within 0.8 % of 0.00286 mV per count. Seed 1, channel 0: 7919 % 4001 = 3918, so the offset is
  // 1918; 1 % 17 - 8 = -7, so the gain factor is 0.993.
  const uint32_t s = config_.calibrationSeed;
  const int32_t offset = static_cast<int32_t>((s * 7919u + static_cast<uint32_t>(channel) * 104729u) % 4001u) - 2000;
  const float gain = 0.00286f * (1.0f + 0.001f * static_cast<float>(static_cast<int>((s + 31u * static_cast<uint32_t>(channel)) % 17u) - 8));
  return {offset, gain};
}

KsnUnitCal KsnUnit::TriggerCal(int input) const {
  // Built from channels 15 and 14 with sign, size and gain altered, so a host that applies a
  // channel's calibration to a trigger input gets visibly different values. Seed 1, input 0:
  // channel 15 has offset 460, which gives -230.
  const KsnUnitCal c = ChannelCal(15 - input);
  return {-c.offset / 2, c.gain * 1.01f};
}

KsnUnitProgram KsnUnit::Program() const {
  std::lock_guard lock(mutex_);
  KsnUnitProgram p;
  p.slotMask = regSlotMask_;
  p.iepeMask = regIepe_;
  p.slots = static_cast<int>(regSlots_);
  // The first generation divides by the register value, the second by a power of two: divider 8
  // and rate code 3 both give 3000 Hz.
  p.fs = config_.generation == 1 ? 24000.0 / std::max<uint32_t>(regDivider_, 1) : 24000.0 / std::exp2(regRateCode_);
  p.hostPort = regPort_;
  p.running = streaming_;
  return p;
}

KsnUnitStats KsnUnit::Stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

std::vector<uint32_t> KsnUnit::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

// --- identification and calibration ---

std::string KsnUnit::IdentText() const {
  // The lock is for announcedIp_, which an address assignment can rewrite on the discovery thread
  // while the control thread reads the identification.
  std::lock_guard lock(mutex_);
  return "Marca:\tCORVEL\nModelo:\tKSN\nHardWare:\tV" + std::to_string(config_.generation) + "\nFirmWare:\t" +
         config_.firmware + "\nCanales:\t" + std::to_string(config_.channels) + "\nTriggers:\t" +
         std::to_string(config_.triggers) + "\nNumero de Serie:\t" + config_.serial + "\nIp:\t" + announcedIp_ +
         "\nMac:\t" + config_.mac + "\n";
}

// First generation, little-endian: 16 offsets, 16 gains, 9 bytes of its own.
std::vector<uint8_t> KsnUnit::CalibrationBlock() const {
  std::vector<uint8_t> b(137, 0);
  for (int c = 0; c < 16; ++c) {
    const KsnUnitCal cal = ChannelCal(c);
    PutLe32(b.data() + 4 * c, static_cast<uint32_t>(cal.offset));
    uint32_t bits;
    std::memcpy(&bits, &cal.gain, 4);
    PutLe32(b.data() + 64 + 4 * c, bits);
  }
  for (int i = 128; i < 137; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(0xC0 + i);
  return b;
}

// Second generation, big-endian: identifier, checksum, a manufacturing mark, then the
// trigger-input and channel calibrations.
std::vector<uint8_t> KsnUnit::SettingsBlock() const {
  std::vector<uint8_t> b(160, 0);
  PutBe32(b.data(), config_.settingsFault == KsnSettingsFault::WrongId ? kSettingsId + 1 : kSettingsId);
  uint32_t mark = 0x20240318u ^ config_.calibrationSeed;
  if (config_.settingsFault == KsnSettingsFault::MarkZero) mark = 0;
  if (config_.settingsFault == KsnSettingsFault::MarkOnes) mark = 0xFFFFFFFFu;
  PutBe32(b.data() + 6, mark);
  for (int i = 10; i < 16; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 3);
  auto put = [&](size_t at, KsnUnitCal cal) {
    PutBe32(b.data() + at, static_cast<uint32_t>(cal.offset));
    uint32_t bits;
    std::memcpy(&bits, &cal.gain, 4);
    PutBe32(b.data() + at + 4, bits);
  };
  // Each calibration takes 8 bytes, offset then gain bits: trigger inputs at 16 and 24, channels
  // from 32 on, which ends exactly at 160.
  for (int i = 0; i < 2; ++i) put(16 + 8 * static_cast<size_t>(i), TriggerCal(i));
  for (int c = 0; c < 16; ++c) put(32 + 8 * static_cast<size_t>(c), ChannelCal(c));
  // Summed last, over the finished block with its own field still zero, so a wrong identifier or
  // mark still comes with a matching checksum and the host has to catch it by value.
  PutBe16(b.data() + 4, Checksum(b.data(), b.size()));
  // Changed after the sum, so the block no longer matches it; byte 100 is the first gain byte of
  // channel 8.
  if (config_.settingsFault == KsnSettingsFault::WrongChecksum) b[100] ^= 0x40;
  return b;
}

// --- discovery and address assignment ---

void KsnUnit::DiscoveryLoop() {
  uint8_t d[600];
  while (!stopping_) {
    pollfd watch{discoveryFd_, POLLIN, 0};
    if (poll(&watch, 1, kPollMs) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t got = recvfrom(discoveryFd_, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // The sum over a whole datagram, its checksum field included, must come to zero. The length
    // test comes first, which also keeps a failed recvfrom from being used as a size.
    if (got < 4 || Checksum(d, static_cast<size_t>(got)) != 0) continue;
    std::vector<uint8_t> reply;
    const uint16_t kind = Le16(d);
    if (kind == kSearch) {
      reply = Reply(kSearchReply, IdentText());
    } else if (kind == kAssign && static_cast<size_t>(got) == kAssignSize) {
      const bool v1 = config_.generation == 1;
      // An assignment carries a second checksum over an inner part: bytes 12 to 22 in the first
      // generation, 8 to 25 in the second. Both ranges cover the new address at 18 to 21.
      const bool inner = v1 ? Checksum(d + 12, 11) == 0 : Checksum(d + 8, 18) == 0;
      // The generations read the serial text differently: atoi stops at the first character that
      // is not a digit, while DigitsOf gathers digits from the whole text. "12-34" is 12 for the
      // first and 1234 for the second.
      const uint32_t serial = v1 ? static_cast<uint32_t>(std::atoi(config_.serial.c_str())) : DigitsOf(config_.serial);
      const bool guards = v1 ? Be32(d + 8) == config_.guardA && Be32(d + 14) == config_.guardB
                             : Be32(d + 8) == config_.guard2 && Be32(d + 22) == config_.guard2;
      if (!inner || !guards || Be32(d + 4) != serial) continue;  // not for this unit
      {
        // Changes only the address the unit reports; its sockets stay bound to the configured one.
        // The lock ends before IdentText, which takes mutex_ itself and already puts the new
        // address into the reply.
        std::lock_guard lock(mutex_);
        announcedIp_ = Dotted(Be32(d + 18));
      }
      reply = Reply(kAssignReply, IdentText());
    } else {
      continue;
    }
    sendto(discoveryFd_, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fromLen);
  }
}

// --- register link ---

void KsnUnit::ControlLoop() {
  while (!stopping_) {
    pollfd watch{listenFd_, POLLIN, 0};
    if (poll(&watch, 1, kPollMs) <= 0) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int conn = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (conn < 0) continue;
    {
      std::lock_guard lock(mutex_);
      // The stream goes to the address the register link came from, with the port taken from the
      // port register.
      hostAddress_ = peer.sin_addr.s_addr;
    }
    connFd_ = conn;
    // Stop may have run DropLink between accept4 and the store to connFd_ and found no connection.
    // Checking the flag after the store closes that gap; otherwise Serve could block in recv and
    // Stop would wait for it.
    if (stopping_) DropLink();
    Serve(conn);
    connFd_ = -1;
    close(conn);
    StopStream();  // no host, no stream
  }
}

void KsnUnit::Serve(int conn) {
  for (;;) {
    uint8_t header[8];
    // MSG_WAITALL gathers a header that arrives in pieces; a closed or shut down connection gives
    // fewer than 8 bytes and ends the session.
    if (recv(conn, header, sizeof header, MSG_WAITALL) != static_cast<ssize_t>(sizeof header)) return;
    const uint16_t op = Le16(header);
    const uint32_t address = Le32(header + 2);
    const uint16_t count = Le16(header + 6);
    if (op == 0x0000) {
      std::vector<uint8_t> reply(header, header + 8);
      std::vector<uint8_t> data;
      Read(address, count, data);
      size_t keep = data.size();
      // The echoed header still announces the full count, so the host is left waiting for the
      // missing half.
      if (config_.faults.shortReplyAt && *config_.faults.shortReplyAt == address) keep /= 2;
      reply.insert(reply.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(keep));
      if (!SendAll(conn, reply.data(), reply.size())) return;
    } else if (op == 0xFFFF) {
      std::vector<uint8_t> data(count);
      if (count > 0 && recv(conn, data.data(), count, MSG_WAITALL) != static_cast<ssize_t>(count)) return;
      Write(address, data);
      // The acknowledgement follows the action: a stop write has joined the stream thread by now,
      // so once the host sees this reply no more samples are sent.
      if (!SendAll(conn, header, sizeof header)) return;
    } else {
      return;  // not a register exchange: hang up
    }
  }
}

// Registers hold their value in the bytes read; a register the unit does not have
// reads as zeros.
void KsnUnit::Read(uint32_t address, uint16_t count, std::vector<uint8_t>& out) {
  std::vector<uint8_t> value;
  const bool v1 = config_.generation == 1;
  if (address == (v1 ? v1::Ident : v2::Ident)) {
    const std::string text = config_.identText ? *config_.identText : IdentText();
    value.assign(text.begin(), text.end());
  } else if (v1 && address == v1::Cal) {
    value = CalibrationBlock();
  } else if (!v1 && address == v2::Settings) {
    value = SettingsBlock();
  } else if (address == (v1 ? v1::KeepAlive : v2::KeepAlive)) {
    value.assign(v1 ? 10 : 4, 0);
    // The first four bytes carry the number of the next datagram, big-endian in both generations,
    // so a host can tell how far the stream has come.
    PutBe32(value.data(), Stats().nextSequence);
  }
  // The reply has exactly the length asked for: a longer value is cut, a shorter one padded with
  // zeros. Reading 64 bytes of the 137-byte calibration block gives just the offsets.
  value.resize(count, 0);
  out = std::move(value);
}

void KsnUnit::Write(uint32_t address, const std::vector<uint8_t>& d) {
  const bool v1 = config_.generation == 1;
  const size_t n = d.size();
  bool start = false, stop = false;
  {
    std::lock_guard lock(mutex_);
    if (v1) {
      // 0xFF starts and any other first byte stops. Writes too short for their register change
      // nothing but are still acknowledged by Serve.
      if (address == v1::Run && n >= 1) (d[0] == 0xFF ? start : stop) = true;
      if (address == v1::Iepe && n >= 2) regIepe_ = Le16(d.data());
      if (address == v1::Slots && n >= 2) regSlots_ = Le16(d.data());
      if (address == v1::Port && n >= 2) regPort_ = Le16(d.data());
      if (address == v1::Mask && n >= 3) regSlotMask_ = Be24(d.data());
      // A divider of 0 is stored as 1, because StreamLoop divides 24000 by it. The registers from
      // 0x100000 up are big-endian, the low-numbered ones little-endian.
      if (address == v1::Divider && n >= 3) regDivider_ = std::max<uint32_t>(Be24(d.data()), 1);
      if (address == v1::SlotsU24 && n >= 3) regSlots_ = Be24(d.data());
    } else {
      if (address == v2::Run && n >= 1) (d[0] == 0xFF ? start : stop) = true;
      if (address == v2::Port && n >= 2) regPort_ = Be16(d.data());
      if (address == v2::Mask && n >= 4) regSlotMask_ = Be32(d.data());
      if (address == v2::Iepe && n >= 4) regIepe_ = Be32(d.data());
      if (address == v2::Rate && n >= 4) regRateCode_ = std::min<uint32_t>(Be32(d.data()), 31);
    }
  }
  // Done after the lock is released: StopStream joins the stream thread, which itself takes
  // mutex_, so joining under the lock would deadlock.
  if (start) StartStream();
  if (stop) StopStream();
}

// --- the stream ---

void KsnUnit::StartStream() {
  // A start while streaming changes nothing; new settings take effect at the next stop and start.
  if (streaming_.exchange(true)) return;
  // A stream that ended by itself, such as one with an empty slot mask, leaves a finished but
  // joinable thread, and assigning over a joinable std::thread terminates the process.
  if (streamThread_.joinable()) streamThread_.join();
  streamThread_ = std::thread([this] { StreamLoop(); });
}

void KsnUnit::StopStream() {
  streaming_ = false;
  // A thread cannot join itself, so a call from the stream thread would just clear the flag.
  if (streamThread_.joinable() && streamThread_.get_id() != std::this_thread::get_id()) streamThread_.join();
}

void KsnUnit::StreamLoop() {
  const bool v1 = config_.generation == 1;
  std::vector<Slot> slots;
  double fs;
  sockaddr_in host{};
  {
    // Settings are copied once here, so a register write during the stream cannot change the
    // datagram layout or the buffer sizes derived from it.
    std::lock_guard lock(mutex_);
    // First generation: the trigger inputs' slot first; second: channels first.
    if (v1 && (regSlotMask_ & 0x10000)) slots.push_back({Slot::Kind::EdgeWords, 0});
    for (int c = 0; c < 16; ++c)
      if (regSlotMask_ & (1u << c)) slots.push_back({Slot::Kind::Channel, c});
    if (!v1)
      for (int i = 0; i < 2; ++i)
        if (regSlotMask_ & (1u << (16 + i))) slots.push_back({Slot::Kind::TriggerInput, i});
    fs = v1 ? 24000.0 / regDivider_ : 24000.0 / std::exp2(regRateCode_);
    host = Address(hostAddress_, regPort_);
    stats_.nextSequence = v1 ? 1 : 0;
  }
  if (slots.empty()) {
    streaming_ = false;
    return;
  }
  const int n = static_cast<int>(slots.size());
  // Sample sets per datagram. The second generation also keeps the total number of 24-bit values
  // even: 5 slots give 486 / 5 = 97 sets, 485 values, so P drops to 96 and L is 4 + 96 * 3 * 5 =
  // 1444 bytes. With 2 slots P stays 243 and L is 1462.
  int P = v1 ? 256 / n : 486 / n;
  if (!v1 && (P * n) % 2) --P;
  const size_t L = 4 + static_cast<size_t>(P) * 3 * static_cast<size_t>(n);

  std::vector<uint8_t> history(kHistory * L);
  std::vector<uint32_t> historyId(kHistory, 0xFFFFFFFFu);
  std::vector<bool> historyForgotten(kHistory, false);
  const KsnFaults& f = config_.faults;
  // A fixed seed makes the random faults repeat from run to run.
  std::mt19937_64 random(f.seed);
  std::uniform_real_distribution<double> chance(0, 1);
  std::vector<std::vector<uint8_t>> afterNext;  // held datagrams and copies: out after the next one
  bool loseNext = false, lastDropped = false;
  uint64_t sample = 0;
  uint32_t seq = v1 ? 1 : 0;
  uint64_t sentCount = 0;
  auto t0 = std::chrono::steady_clock::now();

  auto sendTo = [&](const uint8_t* data, size_t len) {
    sendto(streamFd_, data, len, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&host), sizeof host);
  };
  // Retransmission requests: 4 bytes, the wanted number big-endian.
  auto serveRequests = [&](int waitMs) {
    pollfd watch{streamFd_, POLLIN, 0};
    while (poll(&watch, 1, waitMs) > 0) {
      uint8_t request[16];
      const ssize_t got = recv(streamFd_, request, sizeof request, MSG_DONTWAIT);
      if (got != 4) break;
      // First-generation requests are read and discarded, which keeps them from piling up in the
      // socket.
      if (v1) continue;
      const uint32_t wanted = Be32(request);
      // Datagram 1500 sits in slot 476 until 2524 overwrites it; after that the stored number
      // differs and the request is counted but gets no answer.
      const size_t slot = wanted % kHistory;
      std::lock_guard lock(mutex_);
      ++stats_.requests;
      if (historyId[slot] != wanted || historyForgotten[slot]) continue;
      sendTo(history.data() + slot * L, L);
      ++stats_.resent;
      // After one answer the rest of the queue is drained without waiting, and control returns to
      // the caller, which works out its remaining time anew.
      waitMs = 0;
    }
  };
  auto sleepServing = [&](uint32_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (streaming_ && !stopping_ && std::chrono::steady_clock::now() < until) serveRequests(5);
  };

  while (streaming_ && !stopping_) {
    if (f.dropLinkAt && seq == *f.dropLinkAt) {
      // The shutdown makes Serve return on the control thread, which then calls StopStream, clears
      // streaming_ and joins this thread.
      DropLink();
      break;
    }
    if (f.stallAt && seq == *f.stallAt) {
      if (f.stallMs == 0) {
        while (streaming_ && !stopping_) sleepServing(50);
        break;
      }
      sleepServing(f.stallMs);
      // Moves the time base along with the pause; otherwise the datagrams that fell due meanwhile
      // would go out in one burst.
      t0 += std::chrono::milliseconds(f.stallMs);
    }
    if (config_.realTime) {
      // Due times count from t0 rather than from the last send, so small delays do not add up.
      // Each datagram is due when its last set is complete: with P = 243 at 24000 Hz the first
      // goes out after 10.125 ms.
      const auto due = t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(static_cast<double>(sentCount + 1) * P / fs));
      for (auto now = std::chrono::steady_clock::now(); now < due; now = std::chrono::steady_clock::now())
        serveRequests(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
    } else {
      serveRequests(0);
    }

    // Build datagram `seq` from P sample sets.
    const size_t slot = seq % kHistory;
    // Built in place in the history ring, so a datagram that is then dropped can still be resent
    // on request.
    uint8_t* d = history.data() + slot * L;
    PutBe32(d, seq);
    for (int p = 0; p < P; ++p, ++sample) {
      const double t = static_cast<double>(sample) / fs;
      uint8_t* set = d + 4 + static_cast<size_t>(p) * 3 * static_cast<size_t>(n);
      for (int s = 0; s < n; ++s) {
        uint32_t raw;
        const Slot& sl = slots[static_cast<size_t>(s)];
        if (sl.kind == Slot::Kind::EdgeWords) {
          // Packs two 12-bit edge words into one slot, input 0 in the upper half: 0x012 and 0x345
          // become 0x012345.
          raw = static_cast<uint32_t>(config_.model.EdgeWord(0, sample, fs) & 0xFFF) << 12 |
                (config_.model.EdgeWord(1, sample, fs) & 0xFFF);
        } else {
          const bool channel = sl.kind == Slot::Kind::Channel;
          const KsnUnitCal cal = channel ? ChannelCal(sl.index) : TriggerCal(sl.index);
          const double mv = channel ? config_.model.ChannelMv(sl.index, sample, fs) : config_.model.TachMv(sl.index, t);
          // Inverts mV = (offset + count) * gain. With offset 1918 and gain 0.00284, 10 mV is 3521
          // counts in all, so 1603 is sent.
          raw = static_cast<uint32_t>(Clamp24(std::llround(mv / cal.gain) - cal.offset)) & 0xFFFFFF;
        }
        PutBe24(set + 3 * s, raw);
      }
    }

    // Faults, then out.
    const bool forgotten = std::find(f.forget.begin(), f.forget.end(), seq) != f.forget.end();
    const bool faulty = seq >= f.firstFaulty && seq <= f.lastFaulty;
    bool drop = forgotten || loseNext;
    loseNext = false;
    if (!drop && faulty && chance(random) < f.loss) {
      drop = true;
      // Decides whether the following datagram is lost too. That one skips the loss draw, so a
      // pair does not extend itself, and it is dropped even if it lies past lastFaulty.
      loseNext = chance(random) < f.pairLoss;
    }
    {
      std::lock_guard lock(mutex_);
      historyId[slot] = seq;
      historyForgotten[slot] = forgotten;
      if (drop) {
        ++stats_.lost;
        // Counts runs, not datagrams: losing 5, 6 and 9 gives three lost and two gaps.
        if (!lastDropped) ++stats_.gaps;
        dropped_.push_back(seq);
      } else {
        ++stats_.sent;
      }
      lastDropped = drop;
    }
    if (!drop) {
      const size_t len = f.truncate && *f.truncate == seq ? L - 1 : L;
      std::vector<std::vector<uint8_t>> due;  // what waited for this datagram
      // Taken out before the current datagram can be held, so that one waits for a later pass. If
      // 7 is held and 8 goes out normally, the host sees 8, 7. A dropped datagram releases
      // nothing, so held ones wait for the next that is not dropped.
      due.swap(afterNext);
      if (faulty && chance(random) < f.reorder) {
        afterNext.emplace_back(d, d + len);
        std::lock_guard lock(mutex_);
        ++stats_.reordered;
      } else {
        sendTo(d, len);
        if (faulty && chance(random) < f.duplicate) {
          afterNext.emplace_back(d, d + len);
          std::lock_guard lock(mutex_);
          ++stats_.duplicated;
        }
      }
      for (const auto& w : due) sendTo(w.data(), w.size());
    }
    ++seq;
    // Advances for dropped datagrams as well, so a loss leaves a hole in the numbers without
    // shifting the timing of what follows.
    ++sentCount;
    std::lock_guard lock(mutex_);
    stats_.nextSequence = seq;
  }
}

}  // namespace sim
