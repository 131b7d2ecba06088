/*
 * Spreads the indices 0 to n − 1 of a task over a fixed set of threads, the caller included, and
 * returns from Repartir once all calls have finished. Threads claim indices from one atomic word,
 * with the hand-out number in its upper half and the next index in its lower half. Both sides spin
 * first and sleep only if that fails. Calls to Repartir must not overlap.
 */
#include "processing/grupo_de_hilos.h"

#include <algorithm>

namespace processing {

// Number 0 belongs to the caller: hilos = 4 starts three threads, and 1 or less starts none.
GrupoDeHilos::GrupoDeHilos(int32_t hilos) {
  for (int32_t h = 1; h < std::max(hilos, 1); ++h) trabajadores_.emplace_back([this, h] { Trabajar(h); });
}

GrupoDeHilos::~GrupoDeHilos() {
  {
    // Setting the flag under the mutex keeps a worker from missing it between its test and its
    // sleep.
    std::lock_guard guard(seccion_);
    salir_ = true;
  }
  hayTrabajo_.notify_all();
  for (std::thread& t : trabajadores_) t.join();
}

void GrupoDeHilos::Tomar(uint32_t numero, int32_t hilo) {
  uint64_t s = siguiente_.load(std::memory_order_acquire);
  if (s >> 32 != numero || static_cast<uint32_t>(s) == kCerrada) return;
  // The claims are open for `numero`: its fields are written (and stay so while every
  // claim below still finds `numero`).
  // Acquire: a field that a later hand-out has already rewritten brings its closing of
  // the claims along, and the claim below then fails.
  void* const tarea = tarea_.load(std::memory_order_acquire);
  const Llamada llamada = llamada_.load(std::memory_order_acquire);
  const int32_t n = cantidad_.load(std::memory_order_acquire);
  for (;;) {
    do {
      if (s >> 32 != numero || static_cast<int32_t>(s & 0xffffffffu) >= n) return;
    } while (!siguiente_.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_acquire));
    llamada(tarea, static_cast<int32_t>(s & 0xffffffffu), hilo);
    Hecha(n);
    // Guesses the word just written; if another thread has claimed since, the exchange fails and
    // reloads it.
    ++s;
  }
}

void GrupoDeHilos::Hecha(int32_t n) {
  if (hechas_.fetch_add(1, std::memory_order_seq_cst) + 1 != n) return;
  // The caller sets its flag before rechecking the count, and this side does the reverse, so at
  // least one sees the other and no wake-up is lost.
  if (llamadorDormido_.load(std::memory_order_seq_cst)) {
    std::lock_guard guard(seccion_);
    terminado_.notify_one();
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
  // Only the calling thread writes the hand-out.
  const uint32_t numero = numero_.load(std::memory_order_relaxed) + 1;
  // Closing the claims before rewriting the fields keeps a late worker from pairing an old index
  // with the new task.
  siguiente_.store(uint64_t{numero} << 32 | kCerrada, std::memory_order_relaxed);
  tarea_.store(tarea, std::memory_order_release);
  llamada_.store(llamada, std::memory_order_release);
  cantidad_.store(n, std::memory_order_release);
  hechas_.store(0, std::memory_order_relaxed);
  siguiente_.store(uint64_t{numero} << 32, std::memory_order_release);
  numero_.store(numero, std::memory_order_seq_cst);
  // A worker counts itself in dormidos_ before rechecking numero_, so it is either seen here or
  // sees the new number.
  if (dormidos_.load(std::memory_order_seq_cst) > 0) {
    std::lock_guard guard(seccion_);
    hayTrabajo_.notify_all();
  }
  Tomar(numero, 0);
  const auto faltan = [&] { return hechas_.load(std::memory_order_seq_cst) != n; };
  if (Girar(faltan)) return;
  std::unique_lock lock(seccion_);
  llamadorDormido_.store(true, std::memory_order_seq_cst);
  terminado_.wait(lock, [&] { return !faltan(); });
  llamadorDormido_.store(false, std::memory_order_relaxed);
}

void GrupoDeHilos::Trabajar(int32_t hilo) {
  uint32_t vista = 0;
  for (;;) {
    const auto igual = [&] { return numero_.load(std::memory_order_seq_cst) == vista; };
    if (!Girar(igual)) {
      std::unique_lock lock(seccion_);
      dormidos_.fetch_add(1, std::memory_order_seq_cst);
      hayTrabajo_.wait(lock, [&] { return salir_ || !igual(); });
      dormidos_.fetch_sub(1, std::memory_order_relaxed);
      if (salir_) return;
    }
    vista = numero_.load(std::memory_order_acquire);
    Tomar(vista, hilo);
  }
}

}  // namespace processing
