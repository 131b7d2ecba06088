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
  void Repartir(int32_t n, void* tarea, Llamada llamada);
  void Trabajar(int32_t hilo);
  // Runs tasks of hand-out `numero` until none is left or a later hand-out has begun.
  void Tomar(uint32_t numero, int32_t hilo);
  // Marks one task of an n-task hand-out done, and wakes a sleeping caller at the last.
  void Hecha(int32_t n);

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

  // The current hand-out, published without a lock, as a sequence lock: Repartir closes
  // the claims (siguiente_ takes the new number and kCerrada), writes the fields, then
  // opens the claims and publishes the number. A worker reads the fields after it has
  // seen the claims open, and claims a task by a compare-and-swap of siguiente_, which
  // fails once a later hand-out has closed them: fields read while a later hand-out
  // was writing them are never used. (A mutex here made every worker queue on it, at
  // every step of every block.)
  static constexpr uint32_t kCerrada = 0xffffffffu;
  std::atomic<void*> tarea_{nullptr};
  std::atomic<Llamada> llamada_{nullptr};
  std::atomic<int32_t> cantidad_{0};
  std::atomic<uint32_t> numero_{0};  // hand-outs so far, for the spinning workers
  // The hand-out's number in the high half, its next task in the low half.
  std::atomic<uint64_t> siguiente_{0};
  std::atomic<int32_t> hechas_{0};  // tasks of the current hand-out done

  // Sleeping, when a spin ran out: workers wait for a new hand-out, the caller for the
  // last task. Whoever would wake a sleeper looks at these counts after its own change,
  // and the sleeper sets them before it looks again, so no wake-up is missed.
  std::mutex seccion_;
  std::condition_variable hayTrabajo_, terminado_;
  std::atomic<int32_t> dormidos_{0};              // workers asleep or about to be
  std::atomic<bool> llamadorDormido_{false};      // the caller asleep or about to be
  bool salir_ = false;                            // under seccion_
  std::vector<std::thread> trabajadores_;
};

}  // namespace processing
