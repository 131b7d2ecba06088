// Test support for the Halden stream decoder: a sink that records frames and marks,
// stream builders that tag every frame, and a feeder that plays the motor's part
// (bytes arrive in chunks; it asks the decoder how much to take, as often as the
// decoder takes something, and waits for the next chunk when it takes nothing).
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "drivers/halden/hdn_stream.h"

namespace halden {

struct TestSink {
  int frameSize = 0;
  uint32_t room = 1u << 20;
  std::vector<uint8_t> frames;
  std::vector<uint32_t> marks;  // frame index at each gap mark
  std::vector<uint32_t> lengths;  // zero frames announced at each
  uint64_t completados = 0;     // bytes taken to complete frames
  std::vector<uint8_t> current;

  explicit TestSink(int size) : frameSize(size), current(static_cast<size_t>(size)) {}
  uint32_t Count() const { return static_cast<uint32_t>(frames.size() / static_cast<size_t>(frameSize)); }
  bool HayLugar(uint32_t n) const { return n <= room; }
  uint8_t* Frame() { return current.data(); }
  void Commit() {
    frames.insert(frames.end(), current.begin(), current.end());
    --room;
  }
  void MarcarHueco(uint32_t n) { marks.push_back(Count()); lengths.push_back(n); }
  void SumarRetransmision(uint32_t n) { completados += n; }

  float Field(uint32_t frame, int field) const {
    float v;
    std::memcpy(&v, frames.data() + frame * static_cast<size_t>(frameSize) + 4 * static_cast<size_t>(field), 4);
    return v;
  }
  bool IsZero(uint32_t frame) const {
    const auto* f = frames.data() + frame * static_cast<size_t>(frameSize);
    return std::all_of(f, f + frameSize, [](uint8_t b) { return b == 0; });
  }
  uint32_t ZeroFrames() const {
    uint32_t n = 0;
    for (uint32_t f = 0; f < Count(); ++f) n += IsZero(f) ? 1 : 0;
    return n;
  }
};

// Frame `tag` with counter `counter`: every slot holds the count 1000 + 2 * tag, so a
// decoded frame names its origin (with calibration {0, 1}) and is never all zero.
inline void AppendFrame(std::vector<uint8_t>& s, const HdnTabla& t, uint8_t counter, uint32_t tag) {
  s.push_back(counter);
  // Steps of 2: no slot byte may climb by 1 from frame to frame as a counter does.
  const uint32_t v = 1000 + 2 * tag;
  for (int i = 0; i < t.n; ++i) {
    s.push_back(static_cast<uint8_t>(v >> 16));
    s.push_back(static_cast<uint8_t>(v >> 8));
    s.push_back(static_cast<uint8_t>(v));
  }
}

// Frames with the given counters, tagged by position.
inline std::vector<uint8_t> StreamOf(const HdnTabla& t, const std::vector<uint8_t>& counters) {
  std::vector<uint8_t> s;
  for (size_t i = 0; i < counters.size(); ++i) AppendFrame(s, t, counters[i], static_cast<uint32_t>(i));
  return s;
}

inline std::vector<uint8_t> Counters(uint8_t first, size_t n) {
  std::vector<uint8_t> c(n);
  for (size_t i = 0; i < n; ++i) c[i] = static_cast<uint8_t>(first + i);
  return c;
}

struct FeedResult {
  HdnFin fin = HdnFin::Seguir;
  uint32_t shifts = 0;
};

// Plays the stream into the decoder in chunks of the given sizes (the last repeats).
template <typename Sink>
FeedResult Feed(HdnDecoder& dec, Sink& sink, const std::vector<uint8_t>& stream, const std::vector<size_t>& chunks) {
  size_t arrived = 0, taken = 0, c = 0;
  FeedResult r;
  while (r.fin == HdnFin::Seguir) {
    const uint32_t k = dec.Pedir(static_cast<uint32_t>(arrived - taken));
    if (k == 0) {
      if (arrived == stream.size()) break;
      arrived = std::min(stream.size(), arrived + chunks[std::min(c++, chunks.size() - 1)]);
      continue;
    }
    std::memcpy(dec.Destino(), stream.data() + taken, k);
    taken += k;
    r.fin = dec.Recibidos(k, sink);
  }
  r.shifts = dec.Corrimientos();
  return r;
}

}  // namespace halden
