// The Halden stream decoder: counter-tagged stream frames in, engine frames out. Pure
// over the bytes handed to it, with its state carried explicitly, so it can be fed any
// split, shifted or damaged stream without a device; HdnFdoMotor drives it (wait, ask
// how much to read, read into Destino(), hand over).
//
// The receive buffer holds bytes [0, Len) and the decoder sits at p. Decoding: while
// p < Len, a frame whose counter byte is the expected C is decoded and p += F;
// otherwise the decoder resynchronises:
//   Alinear    until 32 whole frames are buffered from p, take more bytes; p is
//              aligned when the counter bytes at p + kF (k = 1 ... 31) continue the one
//              at p; else one shift (p + 1), and the 64th shift ends the run (Secuencia).
//   aligned    one gap mark, even when no frame is missing; then zero frames while C
//              differs from the counter at p (a counter one behind gives 255: the
//              stream cannot tell that from 255 lost frames).
//   Completar  bytes until (Len - p) is whole frames; each byte taken so is counted
//              (SumarRetransmision).
// When p reaches Len the buffer starts again at 0.
//
// Bounds: outside a resynchronisation it takes at most the whole frames that fit the
// buffer; in one it takes what fits, and when the buffer is full it moves the bytes
// from p to its start to make room. Only a buffer full from p on that still lacks what
// the resynchronisation needs ends the run with Secuencia (with a buffer of at least
// 32 frames, only when its size is not a whole number of frames and the last frame
// cannot be completed).
//
// The Sink is a small class with
//   bool HayLugar(uint32_t frames)        room in the ring for that many more frames?
//   uint8_t* Frame()                      where the next engine frame is written
//   void Commit()                         that frame is complete (publish it)
//   void MarcarHueco(uint32_t n)          a gap of n zero frames starts at the next frame
//   void SumarRetransmision(uint32_t n)   n bytes taken to complete a frame
// Nothing here allocates, locks or calls the system.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "drivers/link/byte_order.h"
#include "drivers/halden/hdn_program.h"

namespace halden {

enum class HdnFin {
  Seguir,     // keep reading
  Secuencia,  // no alignment within 64 shifts, or the buffer is full
  OverRun,    // the frame ring has no room
};

// Calibrated value of the 24-bit count at `slot` [mV]; the sum is formed in 64 bits
// so that no Offset can overflow it.
inline float HdnMilivoltios(const uint8_t* slot, const HdnCalibracion& cal) noexcept {
  const int64_t count = drivers::SignExtend24(drivers::LoadBe24(slot));
  return static_cast<float>(int64_t{cal.Offset} + count) * cal.Ganancia;
}

// Writes the engine frame of the stream frame at `f`.
inline void HdnDecodificarFrame(const HdnTabla& t, const uint8_t* f, uint8_t* frame) noexcept {
  for (int i = 0; i < t.CantTriggers; ++i, frame += 4) {
    const float mv = HdnMilivoltios(f + t.Triggers[i].Desplazamiento, t.Triggers[i].Cal);
    std::memcpy(frame, &mv, 4);
  }
  for (int i = 0; i < t.CantPuntos; ++i, frame += 4) {
    const float mv = HdnMilivoltios(f + t.Puntos[i].Desplazamiento, t.Puntos[i].Cal);
    std::memcpy(frame, &mv, 4);
  }
}

class HdnDecoder {
 public:
  static constexpr int kVistaPrevia = 32;      // [frames] buffered to test an alignment
  static constexpr int kMaxCorrimientos = 64;  // [bytes] of shifts before Secuencia

  // `buffer` of `capacidad` bytes (at least 32 frames) is the decoder's for the run.
  HdnDecoder(const HdnTabla& tabla, uint8_t* buffer, size_t capacidad) noexcept
      : t_(tabla), F_(static_cast<size_t>(tabla.F)), buf_(buffer), cap_(capacidad) {}

  // Of the R bytes waiting, how many to read now into Destino(); 0: wait for more.
  uint32_t Pedir(uint32_t R) const noexcept {
    switch (estado_) {
      case Estado::Normal: return static_cast<uint32_t>(std::min<size_t>(R, cap_ - len_) / F_ * F_);
      case Estado::Alinear: return static_cast<uint32_t>(std::min<size_t>(R, cap_ - len_));
      case Estado::Completar: return R >= Faltan() ? static_cast<uint32_t>(Faltan()) : 0;
    }
    return 0;
  }

  uint8_t* Destino() noexcept { return buf_ + len_; }

  // `k` bytes (as Pedir allowed) landed at Destino(): decode as far as they go.
  template <typename Sink>
  HdnFin Recibidos(uint32_t k, Sink& sink) noexcept {
    if (estado_ == Estado::Completar) sink.SumarRetransmision(k);
    len_ += k;
    const HdnFin fin = Decodificar(sink);
    if (fin == HdnFin::Seguir && estado_ == Estado::Normal && p_ == len_) p_ = len_ = 0;
    return fin;
  }

  uint32_t Corrimientos() const noexcept { return corrimientosTotales_; }  // shifts in all

 private:
  enum class Estado { Normal, Alinear, Completar };

  size_t Faltan() const noexcept { return F_ - (len_ - p_) % F_; }

  bool Alineado() const noexcept {
    for (int k = 1; k < kVistaPrevia; ++k)
      if (buf_[p_ + static_cast<size_t>(k) * F_] != static_cast<uint8_t>(buf_[p_] + k)) return false;
    return true;
  }

  // More bytes are needed: when the buffer has no room for them, the bytes from p move
  // to its start; a buffer already full from its start is truly full.
  HdnFin HacerLugar() noexcept {
    if (!SinLugar()) return HdnFin::Seguir;
    std::memmove(buf_, buf_ + p_, len_ - p_);
    len_ -= p_;
    p_ = 0;
    return SinLugar() ? HdnFin::Secuencia : HdnFin::Seguir;
  }
  bool SinLugar() const noexcept { return estado_ == Estado::Completar ? len_ + Faltan() > cap_ : len_ == cap_; }

  template <typename Sink>
  HdnFin Decodificar(Sink& sink) noexcept {
    while (p_ < len_) {
      if (estado_ == Estado::Normal && buf_[p_] != C_) {
        estado_ = Estado::Alinear;
        corrimientos_ = 0;
      }
      if (estado_ == Estado::Alinear) {
        if (len_ < p_ + kVistaPrevia * F_) return HacerLugar();
        if (!Alineado()) {
          ++p_;
          ++corrimientosTotales_;
          if (++corrimientos_ == kMaxCorrimientos) return HdnFin::Secuencia;
          continue;
        }
        // The frames the counter skipped (none where only bytes were lost).
        sink.MarcarHueco(static_cast<uint8_t>(buf_[p_] - C_));
        for (; C_ != buf_[p_]; ++C_) {
          if (!sink.HayLugar(1)) return HdnFin::OverRun;
          std::memset(sink.Frame(), 0, static_cast<size_t>(t_.FrameSize));
          sink.Commit();
        }
        estado_ = Estado::Completar;
      }
      if (estado_ == Estado::Completar) {
        if ((len_ - p_) % F_ != 0) return HacerLugar();
        estado_ = Estado::Normal;
      }
      if (!sink.HayLugar(1)) return HdnFin::OverRun;
      HdnDecodificarFrame(t_, buf_ + p_, sink.Frame());
      sink.Commit();
      ++C_;
      p_ += F_;
    }
    return HdnFin::Seguir;
  }

  const HdnTabla& t_;
  size_t F_;
  uint8_t* buf_;
  size_t cap_;
  size_t len_ = 0, p_ = 0;
  uint8_t C_ = 0;  // the expected counter
  Estado estado_ = Estado::Normal;
  int corrimientos_ = 0;
  uint32_t corrimientosTotales_ = 0;
};

}  // namespace halden
