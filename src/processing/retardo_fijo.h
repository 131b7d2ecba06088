// RetardoFijo: the ring that Delay (analog values) and DelayTrg (edge words) are made
// of: a fixed delay of `Largo` samples, compare-and-wrap indexed. The ring is the only
// heap use among the primitives; it is allocated by Config, never per sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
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

  // Procesar of x[0 .. n−1] into y[0 .. n−1] (x, y and the ring apart) by copies: the
  // outputs are the ring's entries, oldest first, then the block's own inputs, and the
  // ring ends holding the last `Largo` inputs where the calls would have put them.
  // Lock- and allocation-free.
  void ProcesarBloque(const T* x, T* y, int32_t n) noexcept {
    static_assert(std::is_trivially_copyable_v<T>);
    if (n <= 0) return;
    if (Largo == 0) {
      Copiar(y, x, n);
      return;
    }
    T* ring = Buffer.data();
    const int32_t viejo = Pos + 1 == Largo ? 0 : Pos + 1;  // where the next call reads and writes
    const int32_t salen = n < Largo ? n : Largo;            // outputs taken from the ring
    const int32_t hastaElFin = Largo - viejo;
    if (salen <= hastaElFin) {
      Copiar(y, ring + viejo, salen);
    } else {
      Copiar(y, ring + viejo, hastaElFin);
      Copiar(y + hastaElFin, ring, salen - hastaElFin);
    }
    Copiar(y + salen, x, n - salen);
    Guardar(x, n, viejo);
  }

  // ProcesarBloque when nobody reads the outputs but the last: the ring ends as it
  // would, and the last output is returned. Lock- and allocation-free.
  T AvanzarBloque(const T* x, int32_t n) noexcept {
    if (n <= 0) return T{};
    if (Largo == 0) return x[n - 1];
    const int32_t viejo = Pos + 1 == Largo ? 0 : Pos + 1;
    const T ultima = n <= Largo ? Buffer[static_cast<size_t>((static_cast<int64_t>(viejo) + n - 1) % Largo)]
                                : x[n - 1 - Largo];
    Guardar(x, n, viejo);
    return ultima;
  }

  // Whether the next n calls (n ≤ Largo) all give `valor`: the entries they take out of
  // the ring.
  bool ProximasSalidasSon(T valor, int32_t n) const noexcept {
    if (n <= 0 || Largo == 0) return true;
    const int32_t viejo = Pos + 1 == Largo ? 0 : Pos + 1;
    const int32_t hastaElFin = n < Largo - viejo ? n : Largo - viejo;
    return Todas(Buffer.data() + viejo, hastaElFin, valor) && Todas(Buffer.data(), n - hastaElFin, valor);
  }

  // n calls of Procesar(valor) whose outputs nobody reads. Lock- and allocation-free.
  void AvanzarConstante(T valor, int32_t n) noexcept {
    if (n <= 0 || Largo == 0) return;
    // Only the last min(n, Largo) inputs remain, from (Pos + 1 + n − quedan) mod Largo on.
    const int32_t quedan = n < Largo ? n : Largo;
    int32_t donde = static_cast<int32_t>((static_cast<int64_t>(Pos) + 1 + n - quedan) % Largo);
    for (int32_t j = 0; j < quedan; ++j) {
      Buffer[static_cast<size_t>(donde)] = valor;
      if (++donde == Largo) donde = 0;
    }
    Pos = static_cast<int32_t>((static_cast<int64_t>(Pos) + n) % Largo);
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

 private:
  // The ring after x[0 .. n−1] went in, the first at `viejo`: input j goes to
  // (viejo + j) mod Largo, and only the last min(n, Largo) remain.
  void Guardar(const T* x, int32_t n, int32_t viejo) noexcept {
    T* ring = Buffer.data();
    const int32_t salen = n < Largo ? n : Largo;
    const int32_t primero = n - salen;
    const int32_t donde = static_cast<int32_t>((static_cast<int64_t>(viejo) + primero) % Largo);
    const int32_t caben = Largo - donde;
    if (salen <= caben) {
      Copiar(ring + donde, x + primero, salen);
    } else {
      Copiar(ring + donde, x + primero, caben);
      Copiar(ring, x + primero + caben, salen - caben);
    }
    Pos = static_cast<int32_t>((static_cast<int64_t>(Pos) + n) % Largo);
  }

  static bool Todas(const T* x, int32_t cantidad, T valor) noexcept {
    bool todas = true;
    for (int32_t i = 0; i < cantidad; ++i) todas &= x[i] == valor;  // no early exit: vectorises
    return todas;
  }

  static void Copiar(T* a, const T* de, int32_t cantidad) noexcept {
    if (cantidad > 0) std::memcpy(a, de, static_cast<size_t>(cantidad) * sizeof(T));
  }
};

}  // namespace processing
