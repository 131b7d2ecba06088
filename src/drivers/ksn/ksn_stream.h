// The KSN unit's stream decoders: sample datagrams in, frames out. They are pure over
// the bytes handed to them, with their sequencing state carried explicitly, so they can
// be fed any split, duplicated, reordered or damaged input without a unit or a socket.
//
// Where the frames go is the Sink, a small class with
//   bool HayLugar(uint32_t frames)  room for that many more frames in the ring?
//   uint8_t* Frame()                where the next frame is written
//   void Commit()                   that frame is complete (publish it)
//   void MarcarHueco(uint32_t n)    a gap of n zero frames starts at the next frame
//   void Retransmitir(uint32_t id)  ask the unit for datagram id again (second generation)
//   void Descartar()                a datagram was dropped (a late duplicate, or a number
//                                   too far ahead to be real): count it
// All of it runs per frame or per datagram: nothing here allocates, locks or calls the
// system.
//
// First generation: datagrams arrive in order or not at all; a gap of up to 4096
// datagrams becomes one gap mark and P zero frames per missing datagram. A late
// duplicate is dropped.
// Second generation: datagrams are parked in the receive stack and consumed in order;
// a missing one is asked for again, waited for, and finally given up for zero frames.
// A number further ahead than the frame ring holds is believed only when the next
// datagram follows it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "drivers/ksn/ksn_program.h"
#include "drivers/link/byte_order.h"
#include "drivers/link/receive_stack.h"
#include "engine/frame_ring.h"

namespace drivers {

enum class KsnFin {
  Seguir,     // keep receiving
  Longitud,   // a datagram of the wrong length: ends the run like a failed receive
  Secuencia,  // a sequence jump out of bounds, or the receive stack is exhausted
  OverRun,    // the frame ring has no room
};

// Calibrated value of the 24-bit count at `slot` [mV].
inline float KsnMilivoltios(const uint8_t* slot, const KsnCalibracion& cal) noexcept {
  const int64_t count = SignExtend24(LoadBe24(slot));
  return static_cast<float>(cal.Offset + count) * cal.Ganancia;
}

// Writes the frame of one sample set.
inline void KsnDecodificarSet(const KsnTabla& t, const uint8_t* set, uint8_t* frame) noexcept {
  for (int i = 0; i < t.CantTriggers; ++i) {
    const KsnCampo& c = t.Triggers[i];
    if (c.Analogico) {
      const float mv = KsnMilivoltios(set + c.Desplazamiento, c.Cal);
      std::memcpy(frame, &mv, 4);
      frame += 4;
    } else {
      // The first-generation trigger slot: input 0 in bits 12-23, input 1 in bits 0-11.
      const uint32_t both = LoadBe24(set);
      const auto word = static_cast<uint16_t>(c.Desplazamiento == 0 ? both >> 12 : both & 0xFFFu);
      std::memcpy(frame, &word, 2);
      frame += 2;
    }
  }
  for (int i = 0; i < t.CantPuntos; ++i) {
    const float mv = KsnMilivoltios(set + t.Puntos[i].Desplazamiento, t.Puntos[i].Cal);
    std::memcpy(frame, &mv, 4);
    frame += 4;
  }
}

// P frames from the sets of one datagram, or P zero frames for a missing one.
template <typename Sink>
bool KsnProducir(const KsnTabla& t, const uint8_t* sets, Sink& sink) noexcept {
  if (!sink.HayLugar(static_cast<uint32_t>(t.P))) return false;
  for (int p = 0; p < t.P; ++p) {
    KsnDecodificarSet(t, sets + p * t.S, sink.Frame());
    sink.Commit();
  }
  return true;
}

template <typename Sink>
bool KsnProducirCeros(const KsnTabla& t, Sink& sink) noexcept {
  if (!sink.HayLugar(static_cast<uint32_t>(t.P))) return false;
  for (int p = 0; p < t.P; ++p) {
    std::memset(sink.Frame(), 0, static_cast<size_t>(t.FrameSize));
    sink.Commit();
  }
  return true;
}

// First generation: no reordering, gaps filled. The unit numbers its first datagram 1.
class Ksn1Decoder {
 public:
  static constexpr int32_t kMaxSalto = 4096;  // [datagrams] of a gap that can be filled

  explicit Ksn1Decoder(const KsnTabla& tabla) noexcept : t_(tabla) {}

  template <typename Sink>
  KsnFin Datagrama(const uint8_t* d, size_t len, Sink& sink) noexcept {
    if (len != static_cast<size_t>(t_.L)) return KsnFin::Longitud;
    const uint32_t q = LoadBe32(d);
    // A datagram at or behind the last one handled is a late duplicate, an ordinary
    // network event: dropped, where the plain rule ended the whole run with Secuencia.
    // The very first datagram keeps that rule (numbered 0 it still ends the run).
    if (recibido_ && static_cast<int32_t>(q - E_) <= 0) {
      sink.Descartar();
      return KsnFin::Seguir;
    }
    recibido_ = true;
    ++E_;
    if (q != E_) {
      const auto salto = static_cast<int32_t>(q - E_);
      if (salto < 0 || salto > kMaxSalto) return KsnFin::Secuencia;
      sink.MarcarHueco(static_cast<uint32_t>(salto) * static_cast<uint32_t>(t_.P));
      for (; E_ != q; ++E_)
        if (!KsnProducirCeros(t_, sink)) return KsnFin::OverRun;
    }
    return KsnProducir(t_, d + 4, sink) ? KsnFin::Seguir : KsnFin::OverRun;
  }

 private:
  const KsnTabla& t_;
  uint32_t E_ = 0;  // number of the last datagram handled
  bool recibido_ = false;
};

// Second generation (and the Quorra analyser): reordering with retransmission, over the
// receive stack. The window W, the patience and the number of the first datagram come
// with the table (FormatoReordenado).
//
// Two faults of the plain algorithm are mended here. After a datagram that is not ahead
// of the expected number E (a late duplicate, or a retransmission just consumed), the
// distance to E wrapped to a huge value and E was given up at once although the unit
// still held it: two consecutive losses, or one duplicate during a wait, lost data. The
// distance is now measured from the newest parked datagram in that case.
// And one datagram whose number was damaged to lie far ahead made the decoder give up
// everything up to it, filling the ring with zeros until OverRun. A datagram further
// ahead than the ring holds (kRingFrames div P datagrams) is now held back and dropped,
// unless the next datagram confirms it by following it within W; then the rule goes on
// as written, so a real outage still ends as it did.
class Ksn2Decoder {
 public:
  explicit Ksn2Decoder(const KsnTabla& tabla) noexcept : t_(tabla) {}

  // Start of a run: empty stack, E = the first number, the first receive buffer.
  void Iniciar() noexcept {
    Ksn2StackInit();
    E_ = t_.PrimerSeq;
    B_ = Ksn2StackAlloc();
    retenido_ = false;
  }

  // Where the next datagram is received (kRcvStackBufferSize bytes); null when the
  // stack is exhausted, which ends the run with Secuencia.
  uint8_t* Buffer() const noexcept { return B_; }

  // The datagram of `len` bytes now in Buffer().
  template <typename Sink>
  KsnFin Recibido(size_t len, Sink& sink) noexcept {
    if (len != static_cast<size_t>(t_.L)) return KsnFin::Longitud;
    const uint32_t q = LoadBe32(B_);
    if (retenido_) {
      retenido_ = false;
      if (q - idRetenido_ - 1 < t_.W) {
        // Confirmed: the held datagram takes its place in the order it came.
        uint8_t* parked = Ksn2StackAlloc();
        if (!parked) return KsnFin::Secuencia;
        std::memcpy(parked, retenido_buf_, static_cast<size_t>(t_.L));
        if (!Regla(idRetenido_, sink)) return KsnFin::OverRun;
      } else {
        sink.Descartar();
      }
    }
    if (static_cast<int32_t>(q - E_) > 0 && q - E_ > engine::kRingFrames / static_cast<uint32_t>(t_.P)) {
      // Held back, out of the stack: B_ takes the next datagram.
      std::memcpy(retenido_buf_, B_, static_cast<size_t>(t_.L));
      idRetenido_ = q;
      retenido_ = true;
      return KsnFin::Seguir;
    }
    if (!Regla(q, sink)) return KsnFin::OverRun;
    B_ = Ksn2StackAlloc();
    return B_ ? KsnFin::Seguir : KsnFin::Secuencia;
  }

  uint32_t W() const noexcept { return t_.W; }  // [datagrams]

 private:
  // Steps of the rule after datagram q is parked: consume in order, release what is
  // done, and ask for, wait for or give up the missing one.
  template <typename Sink>
  bool Regla(uint32_t q, Sink& sink) noexcept {
    if (!ConsumirEnOrden(sink)) return false;
    Ksn2StackFree(E_);
    return m_RcvStackCount <= 0 || Reclamar(q, sink);
  }

  template <typename Sink>
  bool ConsumirEnOrden(Sink& sink) noexcept {
    while (const uint8_t* parked = Ksn2StackGetById(E_)) {
      if (!KsnProducir(t_, parked + 4, sink)) return false;
      ++E_;
    }
    return true;
  }

  // Datagrams are parked behind the missing E: ask again, wait, or give E up.
  template <typename Sink>
  bool Reclamar(uint32_t q, Sink& sink) noexcept {
    const bool adelante = static_cast<int32_t>(q - E_) > 0;
    const uint32_t d = (adelante ? q : Ksn2StackNewestId(E_)) - E_;
    if (d < t_.W) {
      sink.Retransmitir(E_);
    } else if (d > t_.Paciencia) {
      // Given up up to the next datagram parked (the filling ends at the ring's room
      // long before a far one).
      const auto P = static_cast<uint64_t>(t_.P);
      const uint64_t perdidos = std::min<uint64_t>(Ksn2StackOldestIdAfter(E_) - E_, UINT32_MAX / P);
      sink.MarcarHueco(static_cast<uint32_t>(perdidos * P));
      do {
        if (!KsnProducirCeros(t_, sink)) return false;
        ++E_;
      } while (!Ksn2StackGetById(E_));
    }
    return true;
  }

  const KsnTabla& t_;
  uint32_t E_ = 0;
  uint8_t* B_ = nullptr;
  // A datagram too far ahead, held until the next one confirms or refutes it.
  bool retenido_ = false;
  uint32_t idRetenido_ = 0;
  uint8_t retenido_buf_[kRcvStackBufferSize];
};

}  // namespace drivers
