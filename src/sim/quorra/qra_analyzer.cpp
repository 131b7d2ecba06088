/*
 * Plays a network analyser on real sockets: it answers identification requests, serves registers
 * to one TCP host at a time, and streams numbered UDP datagrams of samples from a machine model.
 * The host writes port and mask before the run register, because the stream thread copies both
 * once as it starts; it sends to the address of the link's peer. When the link ends, the stream
 * ends too. Registers, counters and the write log are shared between threads under mutex_. Recent
 * datagrams, dropped ones included, stay in a ring for resending.
 */
#include "sim/quorra/qra_analyzer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "sim/wire/wire.h"

namespace sim {

using namespace wire;

namespace {

constexpr uint32_t kRequestFirma = 0x52575851, kReplyFirma = 0x52575852, kIdentCommand = 100;
constexpr size_t kDiscoveryHeader = 34;
// Bounds how long an idle loop takes to notice stopping_, and so how long Stop waits for it.
constexpr int kPollMs = 100;
constexpr uint32_t kTriggerBit = 1u << 23;

namespace reg {
constexpr uint32_t Probe = 16, Ident = 256, Settings = 0x1000, Port = 0x7000, Mask = 0x7100, Run = 0x7200,
                   Rate = 0x7300, MaxRate = 0x7400, KeepAlive = 0x7500;
}  // namespace reg

// The address is expected in network order, the port in host order.
sockaddr_in Address(uint32_t networkAddress, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = networkAddress;
  return a;
}

// Binds a new socket; returns it with its port, or -1 with `error` saying why.
int BindSocket(int type, uint32_t networkAddress, uint16_t& port, std::string* error, const char* what) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in a = Address(networkAddress, port);
  socklen_t len = sizeof a;
  const int on = 1;
  // SO_REUSEADDR has to be set before bind to have an effect there; on Linux it also lets several
  // UDP sockets share one port.
  if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    // Taken first, since later calls may overwrite errno.
    const std::string reason = std::strerror(errno);
    char dotted[INET_ADDRSTRLEN] = "?";
    in_addr in{networkAddress};
    inet_ntop(AF_INET, &in, dotted, sizeof dotted);
    if (error) *error = std::string("simulated Quorra analyser: cannot bind its ") + what + " socket to " + dotted +
                        ":" + std::to_string(port) + ": " + reason;
    if (fd >= 0) close(fd);
    return -1;
  }
  // For port 0 the system picks one; getsockname has fetched it, so the caller gets the real
  // number back through `port`.
  port = ntohs(a.sin_port);
  return fd;
}

// A partial send counts as failure. MSG_NOSIGNAL turns a closed peer into an error return instead
// of a SIGPIPE that would end the process.
bool SendAll(int fd, const uint8_t* data, size_t len) {
  return send(fd, data, len, MSG_NOSIGNAL) == static_cast<ssize_t>(len);
}

void PutFloatBe(uint8_t* p, float v) { PutBe32(p, std::bit_cast<uint32_t>(v)); }

// Saturates at the ends of the signed 24-bit range, as wrapping would flip the sign of an
// overdriven sample.
int32_t Clamp24(long long count) { return static_cast<int32_t>(std::clamp(count, -8388608LL, 8388607LL)); }

// Datagrams kept for resending: the driver asks for a missing one while it is fewer
// than W = 24576 div (P n) behind and gives it up beyond 2W, so 2W + 1 always suffice.
size_t HistoryFor(int P, int n) { return 2 * static_cast<size_t>(24576 / (P * n)) + 1; }

}  // namespace

QraAnalyzer::QraAnalyzer(QraAnalyzerConfig config) : config_(std::move(config)) {}

QraAnalyzer::~QraAnalyzer() { Stop(); }

int QraAnalyzer::Channels() const {
  const std::string& m = config_.model;
  return m == "QRA100" ? 1 : m == "QRA200" ? 2 : m == "QRA400" ? 4 : m == "QRA800" ? 8 : 0;
}

bool QraAnalyzer::Start(std::string* error) {
  in_addr self{};
  if (inet_pton(AF_INET, config_.address.c_str(), &self) != 1) {
    if (error) *error = "simulated Quorra analyser: \"" + config_.address + "\" is not an IPv4 address";
    return false;
  }
  streamPort_ = config_.streamPort;
  controlPort_ = config_.controlPort;
  discoveryPort_ = config_.discoveryPort;
  streamFd_ = BindSocket(SOCK_DGRAM, self.s_addr, streamPort_, error, "stream");
  // Skipped when the stream socket failed, so that `error` keeps the first reason; the test below
  // then covers both sockets.
  listenFd_ = streamFd_ < 0 ? -1 : BindSocket(SOCK_STREAM, self.s_addr, controlPort_, error, "register link");
  if (listenFd_ < 0) {
    Stop();
    return false;
  }
  if (listen(listenFd_, 4) != 0) {
    if (error) *error = "simulated Quorra analyser: cannot listen on " + config_.address + ":" +
                        std::to_string(controlPort_) + ": " + std::strerror(errno);
    Stop();
    return false;
  }
  if (config_.discovery) {
    // Bound to every interface address, because on Linux a socket bound to one unicast address
    // does not receive broadcasts.
    discoveryFd_ = BindSocket(SOCK_DGRAM, htonl(INADDR_ANY), discoveryPort_, error, "discovery");
    if (discoveryFd_ < 0) {
      Stop();
      return false;
    }
    const int on = 1;
    setsockopt(discoveryFd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    discoveryThread_ = std::thread([this] { DiscoveryLoop(); });
  }
  controlThread_ = std::thread([this] { ControlLoop(); });
  return true;
}

// The order matters: the shutdown wakes a recv blocked in Serve, the joins end the threads, and
// only then are the sockets closed that they were using. The stream is stopped after the control
// thread is joined, since that thread could start it again. It also cleans up after a Start that
// failed halfway. Start does not clear stopping_, so loops started after a Stop would end at once.
void QraAnalyzer::Stop() {
  stopping_ = true;
  const int conn = connFd_.load();
  if (conn >= 0) shutdown(conn, SHUT_RDWR);
  if (discoveryThread_.joinable()) discoveryThread_.join();
  if (controlThread_.joinable()) controlThread_.join();
  StopStream();
  for (int* fd : {&listenFd_, &streamFd_, &discoveryFd_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

std::string QraAnalyzer::IdentText() const {
  return "Marca:\tCORVEL\nEquipo:\t" + config_.model + "\nVersion de Hardware:\t" +
         std::to_string(config_.hardwareVersion) + "\nFirmware:\t" + config_.firmware + "\nVersion de Firmware:\t" +
         config_.firmwareVersion + "\nNumero de Serie:\t" + std::to_string(config_.serial) + "\nIp:\t" +
         config_.address + "\nNombre:\t" + config_.name + "\nEstado:\t" + config_.state + "\nKsn:\t" +
         config_.analysis + "\n";
}

// Derived from seed and channel alone, so a caller can work out the same calibration the stream
// uses. Offsets run from -3000 to 3000 and gains stay within 1.5 % of 0.0019: seed 1, channel 0
// gives offset 6 - 3000 = -2994 and gain 0.0019 · 0.9865.
QraAnalyzerCal QraAnalyzer::ChannelCal(int channel) const {
  const uint32_t s = config_.calibrationSeed, c = static_cast<uint32_t>(channel);
  const int32_t offset = static_cast<int32_t>((s * 6007u + c * 130363u) % 6001u) - 3000;
  const float gain = 0.0019f * (1.0f + 0.0015f * static_cast<float>(static_cast<int>((s + 13u * c) % 21u) - 10));
  return {offset, gain};
}

QraAnalyzerCal QraAnalyzer::TriggerCal() const {
  // Index 11 lies outside the streamed channels 0 to 7.
  const QraAnalyzerCal c = ChannelCal(11);
  return {c.offset / 3 + 77, c.gain * 0.97f};
}

uint32_t QraAnalyzer::SlotMask() const {
  std::lock_guard lock(mutex_);
  return regMask_;
}

uint16_t QraAnalyzer::HostPort() const {
  std::lock_guard lock(mutex_);
  return regPort_;
}

std::vector<uint32_t> QraAnalyzer::Writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

QraAnalyzerStats QraAnalyzer::Stats() const {
  std::lock_guard lock(mutex_);
  QraAnalyzerStats s = stats_;
  // The run state lives in streaming_, not in stats_, and is filled into the copy here.
  s.running = streaming_;
  return s;
}

std::vector<uint8_t> QraAnalyzer::SettingsBlock() const {
  // 46 bytes of its own, then 8 bytes of calibration for the trigger input and for each of eight
  // channels: 46 + 8 + 64 = 118. Channel 7 sits at 110 to 117. All eight are filled in whatever
  // the model.
  std::vector<uint8_t> b(118, 0);
  // Its own business: the serial number, the model name, a production mark.
  PutBe32(b.data(), static_cast<uint32_t>(config_.serial));
  std::memcpy(b.data() + 4, config_.model.data(), std::min<size_t>(config_.model.size(), 16));
  for (size_t i = 20; i < 46; ++i) b[i] = static_cast<uint8_t>(0x5A ^ i);
  auto put = [&](size_t at, QraAnalyzerCal cal) {
    PutBe32(b.data() + at, static_cast<uint32_t>(cal.offset));
    PutFloatBe(b.data() + at + 4, cal.gain);
  };
  put(46, TriggerCal());
  for (int c = 0; c < 8; ++c) put(54 + 8 * static_cast<size_t>(c), ChannelCal(c));
  return b;
}

// --- discovery ---

void QraAnalyzer::DiscoveryLoop() {
  uint8_t d[1100];
  while (!stopping_) {
    pollfd watch{discoveryFd_, POLLIN, 0};
    if (poll(&watch, 1, kPollMs) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t got = recvfrom(discoveryFd_, d, sizeof d, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // A request is exactly one header long, and the checksum taken over it, its own checksum field
    // included, must come out as 0.
    if (got != static_cast<ssize_t>(kDiscoveryHeader) || Checksum(d, kDiscoveryHeader) != 0) continue;
    // A serial number, or all ones to address every analyser.
    const uint32_t wanted = Be32(d + 4);
    if (Be32(d) != kRequestFirma || Be32(d + 8) != kIdentCommand ||
        (wanted != 0xFFFFFFFFu && wanted != static_cast<uint32_t>(config_.serial)))
      continue;
    const std::string text = IdentText();
    std::vector<uint8_t> reply(kDiscoveryHeader + text.size(), 0);
    PutBe32(reply.data(), kReplyFirma);
    PutBe32(reply.data() + 4, static_cast<uint32_t>(config_.serial));
    PutBe32(reply.data() + 8, kIdentCommand);
    PutBe32(reply.data() + 16, Be32(d + 12));  // the token
    PutBe32(reply.data() + 24, static_cast<uint32_t>(text.size()));
    // Computed last, over the 32 header bytes already filled in; the text is not covered.
    PutBe16(reply.data() + 32, Checksum(reply.data(), 32));
    std::memcpy(reply.data() + kDiscoveryHeader, text.data(), text.size());
    sendto(discoveryFd_, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fromLen);
  }
}

// --- register link ---

void QraAnalyzer::ControlLoop() {
  while (!stopping_) {
    pollfd watch{listenFd_, POLLIN, 0};
    if (poll(&watch, 1, kPollMs) <= 0) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int conn = accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (conn < 0) continue;
    {
      // The stream goes to this address; only the port comes from a register.
      std::lock_guard lock(mutex_);
      hostAddress_ = peer.sin_addr.s_addr;
    }
    connFd_ = conn;
    // Stop may have read connFd_ before it was set and so shut nothing down; having stored conn
    // first, this second look at stopping_ catches that case, and Serve returns at once.
    if (stopping_) shutdown(conn, SHUT_RDWR);
    Serve(conn);
    // Cleared before the close, since the system may give the same descriptor number to another
    // socket afterwards.
    connFd_ = -1;
    close(conn);
    StopStream();  // no host, no stream
  }
}

void QraAnalyzer::Serve(int conn) {
  for (;;) {
    uint8_t header[8];
    // TCP may deliver the 8 bytes in pieces, so MSG_WAITALL gathers them; anything less means that
    // the peer has gone or the link failed.
    if (recv(conn, header, sizeof header, MSG_WAITALL) != static_cast<ssize_t>(sizeof header)) return;
    const uint16_t op = Be16(header);
    const uint32_t address = Be32(header + 2);
    const uint16_t count = Be16(header + 6);
    if (op == 0x0000) {
      std::vector<uint8_t> data;
      if (!Read(address, count, data)) return;
      // A read of 0 bytes also yields no data but is still answered, with the bare header.
      if (data.empty() && count > 0) continue;  // an unanswered poll
      std::vector<uint8_t> reply(header, header + 8);
      reply.insert(reply.end(), data.begin(), data.end());
      if (!SendAll(conn, reply.data(), reply.size())) return;
    } else if (op == 0xFFFF) {
      std::vector<uint8_t> data(count);
      if (count > 0 && recv(conn, data.data(), count, MSG_WAITALL) != static_cast<ssize_t>(count)) return;
      if (!Write(address, data)) header[0] ^= 0xFF;  // refused: the echo differs
      if (!SendAll(conn, header, sizeof header)) return;
    } else {
      return;  // not a register exchange: hang up
    }
  }
}

// The value of `count` bytes at `address` (unknown registers read as zeros); empty for
// a poll left unanswered; false when the read drops the link.
bool QraAnalyzer::Read(uint32_t address, uint16_t count, std::vector<uint8_t>& out) {
  const QraFaults& f = config_.faults;
  // Returning false makes Serve return, and ControlLoop then closes the link and stops the stream.
  if (f.dropLinkOnRead && *f.dropLinkOnRead == address) return false;
  std::vector<uint8_t> value;
  if (address == reg::Probe) {
    value.assign(4, 0);
    // The low byte carries the channel count, so a QRA400 adds 4.
    PutBe32(value.data(), 0x51524100u | static_cast<uint32_t>(Channels()));
  } else if (address == reg::Ident) {
    // The override changes this register only; discovery goes on answering with IdentText.
    const std::string text = config_.identText ? *config_.identText : IdentText();
    value.assign(text.begin(), text.end());
  } else if (address == reg::Settings) {
    value = SettingsBlock();
  } else if (address == reg::Rate || address == reg::MaxRate) {
    value.assign(4, 0);
    PutFloatBe(value.data(), address == reg::Rate ? config_.fs : config_.maxFs);
  } else if (address == reg::KeepAlive) {
    std::lock_guard lock(mutex_);
    // Silence depends on the stream's progress, not on time: it begins once nextSequence has
    // reached the configured number.
    if (f.silentKeepAliveFrom && stats_.nextSequence >= *f.silentKeepAliveFrom) {
      out.clear();
      return true;
    }
    ++stats_.keepAlives;
    value.assign(4, 0);
    PutBe32(value.data(), stats_.nextSequence);
  }
  // The host always gets the length it asked for: a longer value is cut, a shorter one filled with
  // zeros.
  value.resize(count, 0);
  out = std::move(value);
  return true;
}

// False when the analyser refuses the write.
bool QraAnalyzer::Write(uint32_t address, const std::vector<uint8_t>& d) {
  // Only noted under the lock and acted on after it is released: starting and stopping may join
  // the stream thread, which takes mutex_ itself and would otherwise deadlock.
  bool start = false, stop = false;
  {
    std::lock_guard lock(mutex_);
    // Logged before anything is checked, so refused and unknown writes appear too.
    writes_.push_back(address);
    // Data too short for the register leaves its old value in place.
    if (address == reg::Port && d.size() >= 2) regPort_ = Be16(d.data());
    if (address == reg::Mask && d.size() >= 4) regMask_ = Be32(d.data());
    if (address == reg::Run && !d.empty()) (d[0] == 0xFF ? start : stop) = true;
  }
  if (start && config_.faults.refuseStart) return false;
  if (start) StartStream();
  if (stop) StopStream();
  return true;
}

// --- the stream ---

void QraAnalyzer::StartStream() {
  // A start while running changes nothing. A thread that ended by itself must still be joined
  // before the assignment, because assigning to a joinable std::thread terminates the process.
  if (streaming_.exchange(true)) return;
  if (streamThread_.joinable()) streamThread_.join();
  streamThread_ = std::thread([this] { StreamLoop(); });
}

void QraAnalyzer::StopStream() {
  streaming_ = false;
  // The thread check keeps the stream thread from joining itself.
  if (streamThread_.joinable() && streamThread_.get_id() != std::this_thread::get_id()) streamThread_.join();
}

void QraAnalyzer::StreamLoop() {
  // Slots: the trigger input first (-1), then the channels in ascending order.
  std::vector<int> slots;
  sockaddr_in host{};
  {
    std::lock_guard lock(mutex_);
    if (regMask_ & kTriggerBit) slots.push_back(-1);
    for (int c = 0; c < 8; ++c)
      if (regMask_ & (1u << c)) slots.push_back(c);
    host = Address(hostAddress_, regPort_);
    // Numbering restarts with each stream, while the other counters run on.
    stats_.nextSequence = 0;
  }
  if (slots.empty()) {
    // Lets a later start through, which the exchange in StartStream would otherwise turn away.
    streaming_ = false;
    return;
  }
  const int n = static_cast<int>(slots.size());
  // Up to 486 values of 3 bytes per datagram, in whole sample sets. Three slots give P = 162 and L
  // = 1462; four give P = 121 and L = 1456.
  const int P = 486 / n;
  const size_t L = 4 + static_cast<size_t>(P) * 3 * static_cast<size_t>(n);
  const double fs = config_.fs;
  // With eight slots P is 60, 24576 div 480 is 51, and 103 datagrams are kept.
  const size_t kept = HistoryFor(P, n);
  std::vector<uint8_t> history(kept * L);
  std::vector<uint32_t> historyId(kept, 0xFFFFFFFFu);
  std::vector<QraAnalyzerCal> cal;
  for (int s : slots) cal.push_back(s < 0 ? TriggerCal() : ChannelCal(s));

  const QraFaults& f = config_.faults;
  // Drawn from in a fixed order by this thread alone, so a seed repeats its fault pattern.
  std::mt19937_64 random(f.seed);
  std::uniform_real_distribution<double> chance(0, 1);
  std::vector<std::vector<uint8_t>> afterNext;  // held datagrams and copies: out after the next one
  uint64_t sample = 0;
  uint32_t seq = 0;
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
      const uint32_t wanted = Be32(request);
      const size_t at = wanted % kept;
      std::lock_guard lock(mutex_);
      ++stats_.requests;
      // The slot may hold a newer number by now: with 101 slots, 104 and 205 both fall on slot 3.
      // Such a request is counted but gets no answer.
      if (historyId[at] != wanted) continue;
      sendTo(history.data() + at * L, L);
      ++stats_.resent;
      // After a resend, further requests are taken without waiting.
      waitMs = 0;
    }
  };
  auto sleepServing = [&](uint32_t ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (streaming_ && !stopping_ && std::chrono::steady_clock::now() < until) serveRequests(5);
  };

  while (streaming_ && !stopping_) {
    if (f.stallAt && seq == *f.stallAt) {
      // Zero stalls until the stream is stopped; requests are still answered meanwhile.
      if (f.stallMs == 0) {
        while (streaming_ && !stopping_) sleepServing(50);
        break;
      }
      sleepServing(f.stallMs);
      // Shifts the time base by the pause, so the stream resumes at its normal pace instead of
      // sending the missed datagrams in a burst.
      t0 += std::chrono::milliseconds(f.stallMs);
    }
    if (config_.realTime) {
      // Due when the period its P sets span is over, hence seq + 1. Counting from t0 rather than
      // from the previous datagram keeps delays from adding up.
      const auto due = t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(static_cast<double>(seq + 1) * P / fs));
      for (auto now = std::chrono::steady_clock::now(); now < due; now = std::chrono::steady_clock::now())
        serveRequests(static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count()));
    } else {
      serveRequests(0);
    }

    const size_t at = seq % kept;
    // Built in place over the oldest entry. Its old number stays in historyId until the end, but
    // requests are served by this same thread and so cannot fall in between.
    uint8_t* d = history.data() + at * L;
    PutBe32(d, seq);
    for (int p = 0; p < P; ++p, ++sample) {
      uint8_t* set = d + 4 + static_cast<size_t>(p) * 3 * static_cast<size_t>(n);
      for (size_t s = 0; s < slots.size(); ++s) {
        const double mv = slots[s] < 0 ? config_.machine.TachMv(0, static_cast<double>(sample) / fs)
                                       : config_.machine.ChannelMv(slots[s], sample, fs);
        // Inverts mV = (offset + count) · gain: with gain 0.002 and offset 500, 10 mV becomes 5000
        // - 500 = 4500.
        const long long count = std::llround(mv / cal[s].gain) - cal[s].offset;
        PutBe24(set + 3 * s, static_cast<uint32_t>(Clamp24(count)) & 0xFFFFFFu);
      }
    }

    const bool faulty = seq >= f.firstFaulty && seq <= f.lastFaulty;
    const bool drop = faulty && chance(random) < f.loss;
    {
      std::lock_guard lock(mutex_);
      // Recorded for a dropped datagram as well, so that the host can still ask for it.
      historyId[at] = seq;
      ++(drop ? stats_.lost : stats_.sent);
    }
    if (!drop) {
      std::vector<std::vector<uint8_t>> due;  // what waited for this datagram
      // Emptied before this datagram can be held itself, so nothing waits and leaves in the same
      // pass. If 5 is held and 6 goes out, the order is 6, 5; if 6 is lost, 5 waits for 7.
      due.swap(afterNext);
      if (faulty && chance(random) < f.reorder) {
        afterNext.emplace_back(d, d + L);
        std::lock_guard lock(mutex_);
        ++stats_.reordered;
      } else {
        sendTo(d, L);
        if (faulty && chance(random) < f.duplicate) {
          afterNext.emplace_back(d, d + L);
          std::lock_guard lock(mutex_);
          ++stats_.duplicated;
        }
      }
      for (const auto& w : due) sendTo(w.data(), w.size());
    }
    ++seq;
    std::lock_guard lock(mutex_);
    stats_.nextSequence = seq;
  }
}

}  // namespace sim
