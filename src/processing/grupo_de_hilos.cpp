#include "processing/grupo_de_hilos.h"

#include <algorithm>

namespace processing {

GrupoDeHilos::GrupoDeHilos(int32_t hilos) {
  for (int32_t h = 1; h < std::max(hilos, 1); ++h) trabajadores_.emplace_back([this, h] { Trabajar(h); });
}

GrupoDeHilos::~GrupoDeHilos() {
  {
    std::lock_guard guard(seccion_);
    salir_ = true;
  }
  hayTrabajo_.notify_all();
  for (std::thread& t : trabajadores_) t.join();
}

void GrupoDeHilos::Tomar(const Tanda& tanda, int32_t hilo) {
  for (;;) {
    uint64_t s = siguiente_.load(std::memory_order_relaxed);
    do {
      if (s >> 32 != tanda.numero || static_cast<int32_t>(s & 0xffffffffu) >= tanda.cantidad) return;
    } while (!siguiente_.compare_exchange_weak(s, s + 1, std::memory_order_relaxed));
    tanda.llamada(tanda.tarea, static_cast<int32_t>(s & 0xffffffffu), hilo);
    std::lock_guard guard(seccion_);
    if (++hechas_ == tanda.cantidad) terminado_.notify_one();
  }
}

void GrupoDeHilos::Repartir(int32_t n, void* tarea, Llamada llamada) {
  if (trabajadores_.empty() || n <= 1) {
    for (int32_t i = 0; i < n; ++i) llamada(tarea, i, 0);
    return;
  }
  Tanda tanda;
  {
    std::lock_guard guard(seccion_);
    tanda = Tanda{tanda_.numero + 1, tarea, llamada, n};
    tanda_ = tanda;
    hechas_ = 0;
    siguiente_.store(uint64_t{tanda.numero} << 32, std::memory_order_relaxed);
  }
  // The caller takes one task itself: wake only as many workers as the others need.
  const auto despertar = std::min<size_t>(static_cast<size_t>(n - 1), trabajadores_.size());
  for (size_t k = 0; k < despertar; ++k) hayTrabajo_.notify_one();
  Tomar(tanda, 0);
  std::unique_lock lock(seccion_);
  terminado_.wait(lock, [&] { return hechas_ == n; });
}

void GrupoDeHilos::Trabajar(int32_t hilo) {
  uint32_t vista = 0;
  for (;;) {
    Tanda tanda;
    {
      std::unique_lock lock(seccion_);
      hayTrabajo_.wait(lock, [&] { return salir_ || tanda_.numero != vista; });
      if (salir_) return;
      tanda = tanda_;
      vista = tanda.numero;
    }
    Tomar(tanda, hilo);
  }
}

}  // namespace processing
