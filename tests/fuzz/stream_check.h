// The stream decoders' fuzz targets: datagrams built or taken from the input, fed to a
// decoder whose frames go to a sink that checks what a decoder may never do. Frames
// come in the order of the datagram numbers they stand for: frame k stands for
// datagram first + k / P, and is either that datagram's set (k mod P) or all zeros. In
// built datagrams every slot of datagram q holds (q mod 2^22) + 1, so a frame from a
// wrong datagram, or a data frame where a zero frame belongs, is seen at once.
#pragma once

#include <cstring>
#include <vector>

#include "drivers/ksn/ksn_program.h"
#include "drivers/ksn/ksn_stream.h"
#include "drivers/quorra/qra_program.h"
#include "fuzz_input.h"

namespace fuzz {

inline constexpr uint32_t kRoom = 1u << 16;  // [frames] the sink takes before it reports a full ring

inline int32_t SlotValue(uint32_t q) { return static_cast<int32_t>(q & 0x3FFFFF) + 1; }

inline drivers::KsnEntradas OnePoint() {
  drivers::KsnEntradas e;
  e.Fs = 24000;
  e.Puntos.push_back({0, false});
  return e;
}

// A test of one point on channel 0, calibration offset 0 and gain 1: a frame is one
// float equal to the slot's count.
inline drivers::KsnTabla UnitGain(drivers::KsnTabla t) {
  t.Puntos[0].Cal = {0, 1.0f};
  return t;
}
inline drivers::KsnTabla OnePointTable(int generacion) {
  return UnitGain(generacion == 1 ? drivers::Ksn1Tabla(OnePoint(), drivers::tagStrCal{})
                                  : drivers::Ksn2Tabla(OnePoint(), drivers::strKsnSettings{}));
}
inline drivers::KsnTabla OnePointQraTable() { return UnitGain(drivers::QraTabla(OnePoint(), drivers::StrQraSettings{})); }

// A test of up to 16 points and 4 triggers on the channels and inputs the input names.
inline drivers::KsnEntradas EntradasFromInput(Input& in) {
  drivers::KsnEntradas e;
  e.Fs = 24000.0f / static_cast<float>(1u << in.Below(4));
  for (uint32_t i = 0, n = in.Below(17); i < n; ++i) e.Puntos.push_back({static_cast<int32_t>(in.Below(16)), false});
  for (uint32_t i = 0, n = in.Below(5); i < n; ++i)
    e.Triggers.push_back({in.Flag(), static_cast<int32_t>(in.Below(2)), static_cast<int32_t>(in.Below(16))});
  return e;
}

// Sets everything the input's tables could be, for a test from the input that the
// check accepts, with its calibration from the input.
inline bool TableFromInput(Input& in, int generacion, drivers::KsnTabla& t) {
  const drivers::KsnEntradas e = EntradasFromInput(in);
  if (drivers::KsnCheckProblem(e, generacion, 16, 2) || drivers::KsnSlotCount(drivers::KsnSlotMask(e, generacion)) == 0)
    return false;
  drivers::strKsnSettings sets;
  drivers::tagStrCal cal;
  const auto bytes = in.Bytes(160);
  std::memcpy(sets.Bytes, bytes.data(), bytes.size());
  std::memcpy(cal.Bytes, bytes.data(), std::min(bytes.size(), sizeof cal.Bytes));
  t = generacion == 1 ? drivers::Ksn1Tabla(e, cal) : drivers::Ksn2Tabla(e, sets);
  return true;
}

// The same for an 8-channel Quorra analyser running at the test's rate.
inline bool QraTableFromInput(Input& in, drivers::KsnTabla& t) {
  const drivers::KsnEntradas e = EntradasFromInput(in);
  if (drivers::QraCheckProblem(e, 8, 1, e.Fs, 24000) || drivers::KsnSlotCount(drivers::QraSlotMask(e)) == 0) return false;
  drivers::StrQraSettings sets;
  const auto bytes = in.Bytes(sizeof sets.Bytes);
  std::memcpy(sets.Bytes, bytes.data(), bytes.size());
  t = drivers::QraTabla(e, sets);
  return true;
}

class CheckingSink {
 public:
  CheckingSink(const drivers::KsnTabla& t, uint32_t first, bool built) : t_(t), first_(first), built_(built) {}

  bool HayLugar(uint32_t frames) const { return frames_ + frames <= kRoom; }
  uint8_t* Frame() {
    std::memset(frame_, 0xEE, sizeof frame_);
    return frame_;
  }
  void Commit() {
    FUZZ_CHECK(frames_ < kRoom);
    if (built_) {
      const uint32_t q = first_ + frames_ / static_cast<uint32_t>(t_.P);
      float value;
      std::memcpy(&value, frame_, 4);
      FUZZ_CHECK(value == 0.0f || value == static_cast<float>(SlotValue(q)));
      // A gap's announced zero frames come whole before any data frame.
      FUZZ_CHECK(gapLeft_ == 0 || value == 0.0f);
      if (value != 0.0f) highestData_ = q;
    }
    if (gapLeft_ > 0) --gapLeft_;
    ++frames_;
  }
  void MarcarHueco(uint32_t frames) {
    FUZZ_CHECK(gapLeft_ == 0);
    FUZZ_CHECK(frames % static_cast<uint32_t>(t_.P) == 0);  // whole datagrams
    gapLeft_ = frames;
    ++gaps_;
  }
  void Descartar() { ++dropped_; }
  void Retransmitir(uint32_t id) {
    // Only a datagram not yet handed on is asked for.
    FUZZ_CHECK(id - first_ >= frames_ / static_cast<uint32_t>(t_.P));
    ++requests_;
  }

  uint32_t Frames() const { return frames_; }

 private:
  const drivers::KsnTabla& t_;
  uint32_t first_;
  bool built_;
  uint8_t frame_[80];
  uint32_t frames_ = 0, gaps_ = 0, requests_ = 0, dropped_ = 0, highestData_ = 0;
  uint32_t gapLeft_ = 0;  // zero frames of the last gap still to come
};

// The datagram numbers the input names: a byte k gives the expected number plus
// (signed k) / 8, a small step back or forth; k = 0xFF is followed by any number.
class Numbers {
 public:
  explicit Numbers(Input& in) : in_(in) {}
  uint32_t Next(uint32_t expected) {
    const uint8_t kind = in_.Take<uint8_t>();
    if (kind != 0xFF) return expected + static_cast<uint32_t>(static_cast<int8_t>(kind) / 8);
    return in_.Take<uint32_t>();
  }

 private:
  Input& in_;
};

// A built datagram of table t with number q.
inline void BuildDatagram(const drivers::KsnTabla& t, uint32_t q, std::vector<uint8_t>& out) {
  out.assign(static_cast<size_t>(t.L), 0);
  drivers::StoreBe32(out.data(), q);
  const auto v = static_cast<uint32_t>(SlotValue(q));
  for (int i = 4; i + 3 <= t.L; i += 3) {
    out[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> 16);
    out[static_cast<size_t>(i) + 1] = static_cast<uint8_t>(v >> 8);
    out[static_cast<size_t>(i) + 2] = static_cast<uint8_t>(v);
  }
}

}  // namespace fuzz
