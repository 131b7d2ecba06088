// GrupoDeHilos: a small pool for the independent chains of a block (offline processing):
// Repartir hands out tasks 0 .. n−1 to the pool's threads and the calling thread, and
// returns once all are done. Which thread runs a task never changes its result: tasks
// share nothing they write. One hand-out per block, never per frame; nothing is
// allocated after construction.
//
// The caller waits for the tasks, never for the workers: on a loaded machine a worker
// may be scheduled late, and then the caller (or another worker) simply runs its share,
// so a hand-out costs little more than running the tasks on one thread.
//
// A block's stages are handed out one right after the other, and the next block
// follows within a fraction of a millisecond: a worker that finds no task, and the
// caller waiting for the last ones, spin about half a millisecond before they sleep,
// so that most hand-outs cost no wake-up (measured: a wake-up per hand-out cost a
// third of the run's time). The default thread count takes idle cores only, so the
// spinning takes no core from other work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace processing {

class GrupoDeHilos {
 public:
  // hilos: threads that run tasks, the caller included (at least 1).
  explicit GrupoDeHilos(int32_t hilos);
  ~GrupoDeHilos();
  GrupoDeHilos(const GrupoDeHilos&) = delete;
  GrupoDeHilos& operator=(const GrupoDeHilos&) = delete;

  int32_t Hilos() const { return static_cast<int32_t>(trabajadores_.size()) + 1; }

  // Runs tarea(i, hilo) for every i in 0 .. n−1, hilo being the running thread's number
  // (0 the caller, up to Hilos() − 1), so that each thread can use its own working room.
  template <typename Tarea>
  void Repartir(int32_t n, Tarea& tarea) {
    Repartir(n, &tarea, [](void* t, int32_t i, int32_t hilo) { (*static_cast<Tarea*>(t))(i, hilo); });
  }

 private:
  using Llamada = void (*)(void*, int32_t, int32_t);
  struct Tanda {
    uint32_t numero = 0;  // hand-outs so far
    void* tarea = nullptr;
    Llamada llamada = nullptr;
    int32_t cantidad = 0;
  };
  void Repartir(int32_t n, void* tarea, Llamada llamada);
  void Trabajar(int32_t hilo);
  // Runs tasks of `tanda` until none is left or a later hand-out has begun.
  void Tomar(const Tanda& tanda, int32_t hilo);

  // Spins (with a pause) while espera() holds, at most kVueltas times; true when it
  // stopped holding.
  template <typename Espera>
  static bool Girar(Espera&& espera) {
    for (int32_t vuelta = 0; vuelta < kVueltas; ++vuelta) {
      if (!espera()) return true;
      Pausa();
    }
    return !espera();
  }
  static void Pausa() noexcept;
  static constexpr int32_t kVueltas = 20000;  // about half a millisecond

  std::mutex seccion_;
  std::condition_variable hayTrabajo_, terminado_;
  bool salir_ = false;
  Tanda tanda_;  // the current hand-out (under seccion_)
  std::atomic<uint32_t> numero_{0};  // tanda_.numero, for the spinning workers
  // Tasks of the current hand-out done; the one who completes it notifies under
  // seccion_, so a caller that went to sleep is always woken.
  std::atomic<int32_t> hechas_{0};
  // The hand-out's number in the high half, its next task in the low half: a worker
  // that took part late claims a task only while its hand-out is still the current one.
  std::atomic<uint64_t> siguiente_{0};
  std::vector<std::thread> trabajadores_;
};

}  // namespace processing
