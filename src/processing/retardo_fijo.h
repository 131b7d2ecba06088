// RetardoFijo: the ring that Delay (analog values) and DelayTrg (edge words) are made
// of: a fixed delay of `Largo` samples, compare-and-wrap indexed. The ring is the only
// heap use among the primitives; it is allocated by Config, never per sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace processing {

template <typename T>
class RetardoFijo {
 public:
  // Len: delay [samples]; ≤ 0 disables the delay. Clears the ring (frees the old one).
  // Allocation failure propagates as std::bad_alloc.
  void Config(int32_t Len) {
    Largo = 0;
    Pos = 0;
    std::vector<T>().swap(Buffer);
    if (Len > 0) {
      Buffer.assign(static_cast<size_t>(Len), T{});
      Largo = Len;
    }
  }

  // The input of exactly `Largo` calls earlier (0 during the first `Largo` calls).
  T Procesar(T X) noexcept {
    if (Largo == 0) return X;
    if (++Pos == Largo) Pos = 0;
    const T salida = Buffer[static_cast<size_t>(Pos)];
    Buffer[static_cast<size_t>(Pos)] = X;
    return salida;
  }

  // Procesar of x[0 .. n−1] into y[0 .. n−1] (x and y apart), the ring copied in runs
  // up to its end rather than entry by entry. Lock- and allocation-free.
  void ProcesarBloque(const T* x, T* y, int32_t n) noexcept {
    if (Largo == 0) {
      for (int32_t f = 0; f < n; ++f) y[f] = x[f];
      return;
    }
    T* ring = Buffer.data();
    for (int32_t f = 0; f < n;) {
      const int32_t pos = Pos + 1 == Largo ? 0 : Pos + 1;
      const int32_t k = n - f < Largo - pos ? n - f : Largo - pos;
      for (int32_t i = 0; i < k; ++i) {
        y[f + i] = ring[pos + i];
        ring[pos + i] = x[f + i];
      }
      Pos = pos + k - 1;
      f += k;
    }
  }

  // The entry of the input `atras` calls back (0: the latest), while it is still in the
  // line, to read or change before it comes out; none once it is out of reach.
  T* Atras(int32_t atras) noexcept {
    if (atras < 0 || atras >= Largo) return nullptr;
    const int32_t pos = Pos >= atras ? Pos - atras : Pos - atras + Largo;
    return &Buffer[static_cast<size_t>(pos)];
  }

  int32_t Largo = 0;      // delay [samples], 0 = none
  int32_t Pos = 0;        // ring position
  std::vector<T> Buffer;  // `Largo` entries, empty when disabled
};

}  // namespace processing
