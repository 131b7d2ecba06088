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
    if (hechas_.fetch_add(1, std::memory_order_acq_rel) + 1 == tanda.cantidad) {
      std::lock_guard guard(seccion_);
      terminado_.notify_one();
    }
  }
}

void GrupoDeHilos::Pausa() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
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
    hechas_.store(0, std::memory_order_relaxed);
    siguiente_.store(uint64_t{tanda.numero} << 32, std::memory_order_relaxed);
    numero_.store(tanda.numero, std::memory_order_release);
  }
  // The caller takes one task itself: wake only as many workers as the others need.
  const auto despertar = std::min<size_t>(static_cast<size_t>(n - 1), trabajadores_.size());
  for (size_t k = 0; k < despertar; ++k) hayTrabajo_.notify_one();
  Tomar(tanda, 0);
  const auto faltan = [&] { return hechas_.load(std::memory_order_acquire) != n; };
  if (Girar(faltan)) return;
  std::unique_lock lock(seccion_);
  terminado_.wait(lock, [&] { return !faltan(); });
}

void GrupoDeHilos::Trabajar(int32_t hilo) {
  uint32_t vista = 0;
  for (;;) {
    Girar([&] { return numero_.load(std::memory_order_acquire) == vista; });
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
