/*
 * Plays an instrument at the far end of a byte link. Write collects host bytes, Parse cuts them
 * into commands, and Command answers register reads and writes; once armed and started, StreamLoop
 * produces sample frames on its own thread between Open and Close. The program, statistics and
 * link are shared under mutex_, with wake_ signalling the stream thread. Replies, samples and the
 * vanish notice reach the link while mutex_ is held, so the link must not call back into methods
 * that take it.
 */
#include "sim/halden/halden_instrument.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "sim/wire/wire.h"

namespace sim {
namespace {

using namespace wire;
using Clock = std::chrono::steady_clock;

// Register map.
constexpr uint32_t kIdent = 1100, kFactory = 1200, kConfiguration = 1300;
constexpr uint32_t kIepe = 1400, kMask = 1500, kDivider = 1600, kArm = 1700;
constexpr uint16_t kIdentSize = 34, kFactorySize = 28, kConfigurationSize = 24;
constexpr uint8_t kStart = 0x5A, kStop = 0xA5, kArmValue = 0x55;
constexpr uint16_t kMaxCount = 1014;
constexpr uint8_t kGarbage = 0xEE;

constexpr uint32_t kChunkMs = 2;        // like the converter's latency timer
constexpr uint64_t kFastChunk = 1024;   // [frames] per chunk when not paced

uint16_t Sum(const uint8_t* p, size_t n) {
  uint32_t s = 0;
  for (size_t i = 0; i < n; ++i) s += p[i];
  return static_cast<uint16_t>(s);
}

// Saturates at the 24-bit limits, so an overlarge signal clips instead of wrapping to the opposite
// sign.
int32_t Clamp24(long long v) { return static_cast<int32_t>(std::clamp<long long>(v, -8388608, 8388607)); }

}  // namespace

HaldenInstrument::HaldenInstrument(HaldenConfig config) : config_(std::move(config)) {}

HaldenInstrument::~HaldenInstrument() { Close(); }

// Derives a repeatable calibration from the seed: an offset from -1500 to 1500 and a gain within 1
// % of 0.00291. Seed 1, channel 0 gives 7919 % 3001 - 1500 = 417 and 0.00291 * 0.992.
HaldenCal HaldenInstrument::ChannelCal(int channel) const {
  const uint32_t s = config_.calibrationSeed;
  const int32_t offset = static_cast<int32_t>((s * 7919u + static_cast<uint32_t>(channel) * 104729u) % 3001u) - 1500;
  const float gain =
      0.00291f * (1.0f + 0.002f * static_cast<float>(static_cast<int>((s + 13u * static_cast<uint32_t>(channel)) % 11u) - 5));
  return {offset, gain};
}

HaldenCal HaldenInstrument::TriggerCal() const {
  const HaldenCal c = ChannelCal(7);
  return {-c.offset / 3, c.gain * 1.013f};
}

HaldenProgram HaldenInstrument::Program() const {
  std::lock_guard lock(mutex_);
  return program_;
}

HaldenStats HaldenInstrument::Stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

bool HaldenInstrument::Open(HaldenLink* link) {
  {
    std::lock_guard lock(mutex_);
    // A vanished instrument cannot be opened again, since nothing clears that flag.
    if (stats_.open || stats_.vanished) return false;
    link_ = link;
    stats_.open = true;
    ++stats_.opens;
    program_ = {};
    // Cleared before the thread starts, which would otherwise leave at once after an earlier
    // Close.
    stopStream_ = false;
  }
  fromHost_.clear();
  stream_ = std::thread([this] { StreamLoop(); });
  return true;
}

void HaldenInstrument::Close() {
  {
    std::lock_guard lock(mutex_);
    if (!stats_.open) return;
    stats_.open = false;
    ++stats_.closes;
    link_ = nullptr;
    stopStream_ = true;
    program_.streaming = false;
    program_.armed = false;
  }
  wake_.notify_all();
  // Joined without the lock, because StreamLoop needs mutex_ to see stopStream_ and finish.
  if (stream_.joinable()) stream_.join();
}

void HaldenInstrument::CalledAfterClose() {
  std::lock_guard lock(mutex_);
  ++stats_.callsAfterClose;
}

bool HaldenInstrument::Setting(uint8_t which, uint32_t a, uint32_t b) {
  std::lock_guard lock(mutex_);
  if (!stats_.open) {
    ++stats_.callsAfterClose;
    return false;
  }
  // A refused setting leaves program_ unchanged. Numbers other than 1 to 3 are accepted without
  // effect.
  if (stats_.vanished || config_.faults.refuseSetting == which) return false;
  if (which == 1) program_.baud = a;
  if (which == 2) program_.wordLength = a;
  if (which == 3) program_.latencyMs = a;
  (void)b;
  return true;
}

void HaldenInstrument::Purge() {
  std::lock_guard lock(mutex_);
  if (!stats_.open) {
    ++stats_.callsAfterClose;
    return;
  }
  fromHost_.clear();
}

// True means the bytes were taken, not that they formed a valid command; an incomplete one waits
// in fromHost_ for the next call.
bool HaldenInstrument::Write(const uint8_t* data, size_t n) {
  std::unique_lock lock(mutex_);
  if (!stats_.open) {
    ++stats_.callsAfterClose;
    return false;
  }
  if (stats_.vanished) return false;
  fromHost_.insert(fromHost_.end(), data, data + n);
  Parse();
  const bool streaming = program_.streaming;
  lock.unlock();
  if (streaming) wake_.notify_all();
  return true;
}

void HaldenInstrument::Vanish() {
  std::lock_guard lock(mutex_);
  VanishLocked();
}

// The caller holds mutex_. Only the first call notifies the link, and stats_.open stays set, so
// Close still has to end the thread.
void HaldenInstrument::VanishLocked() {
  if (stats_.vanished) return;
  stats_.vanished = true;
  program_.streaming = false;
  if (link_) link_->Vanished();
}

// Takes whole commands off the front of fromHost_; a byte that starts nothing known is
// dropped, so the parser finds the next frame.
void HaldenInstrument::Parse() {
  size_t at = 0;
  while (at < fromHost_.size()) {
    const uint8_t* p = fromHost_.data() + at;
    const size_t left = fromHost_.size() - at;
    // Start and stop are single bytes, recognised only where a frame could begin. A frame's first
    // byte is 0 or 1, so the two cannot be confused, and the same values inside a frame are
    // skipped with it.
    if (p[0] == kStart || p[0] == kStop) {
      if (p[0] == kStop) {
        ++stats_.stops;
        program_.streaming = false;
        program_.armed = false;
      } else if (program_.streaming) {
        // Start has three outcomes: a keep-alive while streaming, the beginning of a stream when
        // armed with a mask and a divider, and otherwise nothing. StreamLoop divides by the
        // divider, hence the test for 0.
        ++stats_.keepAlives;
      } else if (program_.armed && program_.slotMask != 0 && program_.divider != 0) {
        program_.streaming = true;
      }
      ++at;
      continue;
    }
    if (left < 2) break;
    const uint16_t op = Le16(p);
    if (op > 1) {
      ++at;
      continue;
    }
    if (left < 8) break;
    const uint16_t count = Le16(p + 6);
    // An impossible count is not waited for; dropping one byte lets the search for a frame go on.
    if (count > kMaxCount) {
      ++at;
      continue;
    }
    // Ten bytes are operation, address, count and checksum. A read names a count but carries no
    // data; a 4-byte write is 14 bytes, with its checksum in the last two.
    const size_t total = 10u + (op == 1 ? count : 0u);
    if (left < total) break;
    if (Le16(p + total - 2) == Sum(p, total - 2)) Command(static_cast<uint8_t>(op), Le32(p + 2), count, p + 8);
    at += total;  // a frame with a bad checksum is ignored whole
  }
  fromHost_.erase(fromHost_.begin(), fromHost_.begin() + static_cast<std::ptrdiff_t>(at));
}

// Runs with mutex_ held, from Parse. Address and count must both match, and anything else gets no
// reply, so a refused arm looks to the host like an unknown register. `data` holds `count` bytes
// only for writes.
void HaldenInstrument::Command(uint8_t op, uint32_t address, uint16_t count, const uint8_t* data) {
  if (op == 0) {
    std::vector<uint8_t> block;
    if (address == kIdent && count == kIdentSize) {
      block.assign(kIdentSize, 0);
      // A short identification is padded with zeros and a long one cut at 34 bytes.
      std::memcpy(block.data(), config_.ident.data(), std::min<size_t>(config_.ident.size(), kIdentSize));
    } else if (address == kFactory && count == kFactorySize) {
      block = Factory();
    } else if (address == kConfiguration && count == kConfigurationSize) {
      block = Configuration();
    } else {
      return;  // nothing there: no reply
    }
    Reply(0, address, block, count);
    return;
  }
  if (address == kIepe && count == 1) program_.iepe = data[0];
  else if (address == kMask && count == 4) program_.slotMask = Le32(data);
  else if (address == kDivider && count == 4) program_.divider = Le32(data);
  else if (address == kArm && count == 1 && data[0] == kArmValue && !config_.faults.refuseArm) program_.armed = true;
  else return;
  Reply(1, address, {}, count);
}

// `count` is passed apart from the data because a write is acknowledged with its count but no
// data, in 10 bytes.
void HaldenInstrument::Reply(uint8_t op, uint32_t address, const std::vector<uint8_t>& data, uint16_t count) {
  std::vector<uint8_t> frame(10 + data.size());
  PutLe16(frame.data(), op);
  PutLe32(frame.data() + 2, address);
  PutLe16(frame.data() + 6, count);
  std::copy(data.begin(), data.end(), frame.begin() + 8);
  uint16_t sum = Sum(frame.data(), frame.size() - 2);
  // The fault spoils replies for this one address, to reads and writes alike.
  if (config_.faults.badChecksumAt == address) sum = static_cast<uint16_t>(sum + 1);
  PutLe16(frame.data() + frame.size() - 2, sum);
  Send(frame.data(), frame.size());
}

void HaldenInstrument::Send(const uint8_t* data, size_t n) {
  if (n > 0 && link_ && !stats_.vanished) link_->ToHost(data, n);
}

std::vector<uint8_t> HaldenInstrument::Factory() const {
  std::vector<uint8_t> b(kFactorySize);
  // The serial number takes bytes 0 to 3, followed by three 8-byte pairs of offset and gain at 4,
  // 12 and 20, which fill the 28 bytes. The gain travels as its raw float bits.
  PutLe32(b.data(), config_.serial);
  auto put = [&](size_t at, HaldenCal cal) {
    PutLe32(b.data() + at, static_cast<uint32_t>(cal.offset));
    uint32_t bits;
    std::memcpy(&bits, &cal.gain, 4);
    PutLe32(b.data() + at + 4, bits);
  };
  put(4, ChannelCal(0));
  put(12, ChannelCal(1));
  put(20, TriggerCal());
  return b;
}

std::vector<uint8_t> HaldenInstrument::Configuration() const {
  std::vector<uint8_t> b(kConfigurationSize);
  b[0] = 0x02;  // the block's own format number
  b[1] = static_cast<uint8_t>(config_.channels);
  for (size_t i = 2; i < b.size(); ++i) b[i] = static_cast<uint8_t>(0x30 + i);
  return b;
}

// Builds one counter byte plus three bytes per selected slot: mask 7 gives 10 bytes, mask 5 gives
// 7. The calibration is applied backwards, so the host recovers millivolts as (raw + offset) *
// gain; with offset 417, 0 mV is sent as -417, or FF FE 5F.
void HaldenInstrument::AppendFrame(std::vector<uint8_t>& out, uint64_t i, uint8_t counter, double fs, uint32_t mask) {
  uint8_t frame[16];
  size_t n = 0;
  frame[n++] = counter;
  for (int c = 0; c < 2; ++c) {
    if (!(mask & (1u << c))) continue;
    const HaldenCal cal = ChannelCal(c);
    const double mv = config_.model.ChannelMv(c, i, fs);
    PutBe24(frame + n, static_cast<uint32_t>(Clamp24(std::llround(mv / cal.gain) - cal.offset)) & 0xFFFFFF);
    n += 3;
  }
  if (mask & 4u) {
    const HaldenCal cal = TriggerCal();
    const double mv = config_.model.TachMv(0, static_cast<double>(i) / fs);
    PutBe24(frame + n, static_cast<uint32_t>(Clamp24(std::llround(mv / cal.gain) - cal.offset)) & 0xFFFFFF);
    n += 3;
  }
  for (const HaldenByteFault& f : config_.faults.bytes) {
    if (f.frame != i) continue;
    // Offset and drop are limited to the frame. In a 10-byte frame, offset 4, drop 2 and insert 1
    // leave 4 + 1 + 4 = 9 bytes. Only the first fault listed for a frame applies.
    const size_t at = std::min(static_cast<size_t>(std::max(f.offset, 0)), n);
    const size_t drop = std::min(static_cast<size_t>(std::max(f.drop, 0)), n - at);
    out.insert(out.end(), frame, frame + at);
    out.insert(out.end(), static_cast<size_t>(std::max(f.insert, 0)), kGarbage);
    out.insert(out.end(), frame + at + drop, frame + n);
    return;
  }
  out.insert(out.end(), frame, frame + n);
}

// Gives up the lock while waiting and returns true if the stream is to go on. With 0 ms there is
// no time limit.
bool HaldenInstrument::WaitWhileStreaming(std::unique_lock<std::mutex>& lock, uint32_t ms) {
  auto stopped = [&] { return stopStream_ || !program_.streaming; };
  if (ms == 0) wake_.wait(lock, stopped);
  else wake_.wait_for(lock, std::chrono::milliseconds(ms), stopped);
  return !stopped();
}

void HaldenInstrument::StreamLoop() {
  std::vector<uint8_t> out;
  out.reserve(64 * 1024);
  std::unique_lock lock(mutex_);
  while (!stopStream_) {
    wake_.wait(lock, [&] { return stopStream_ || program_.streaming; });
    if (stopStream_) break;
    // Mask and rate are read once on entering a run, so a register written during it does not
    // alter the frames under way.
    const uint32_t mask = program_.slotMask & 7u;
    const double fs = 24000.0 / program_.divider;
    uint64_t i = 0;  // the next frame of the model
    auto start = Clock::now();
    bool stalled = false;
    while (program_.streaming && !stopStream_) {
      // Paced output is computed from the time since `start`, so a late wake-up is made good by a
      // larger chunk. Divider 4 means 6000 frames per second, or 12 in 2 ms.
      uint64_t due = i + kFastChunk;
      if (config_.realTime)
        due = static_cast<uint64_t>(std::chrono::duration<double>(Clock::now() - start).count() * fs);
      out.clear();
      for (; i < due; ++i) {
        if (config_.faults.vanishAt == i) {
          Send(out.data(), out.size());  // what was sent before the cable went
          out.clear();
          VanishLocked();
          break;
        }
        // Stops ahead of the stalled frame, which is sent after the pause; `stalled` limits this
        // to once per run.
        if (config_.faults.stallAt == i && !stalled) break;
        bool skipped = false;
        // Skipped frames still advance i, so the host sees a gap in the counter: a jump at 100 of
        // 5 frames goes from 99 to 105.
        for (const HaldenJump& j : config_.faults.jumps) skipped |= i >= j.frame && i < j.frame + j.count;
        if (skipped) continue;
        AppendFrame(out, i, static_cast<uint8_t>(config_.faults.firstCounter + i), fs, mask);
        ++stats_.framesSent;
      }
      Send(out.data(), out.size());
      if (!program_.streaming || stopStream_) break;
      if (config_.faults.stallAt == i && !stalled) {
        stalled = true;
        if (!WaitWhileStreaming(lock, config_.faults.stallMs)) continue;
        // Pacing goes on from now: the stall is a pause, not lost frames.
        start = Clock::now() - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(i / fs));
        continue;
      }
      // Also waits when not paced, because this is where the lock is released and Write or Close
      // can get in.
      WaitWhileStreaming(lock, config_.realTime ? kChunkMs : 1);
    }
  }
}

}  // namespace sim
