// GrupoDeHilos: a small pool for the independent chains of a block (offline processing):
// Repartir hands out tasks 0 .. n−1 to the pool's threads and the calling thread, and
// returns once all are done. Which thread runs a task never changes its result: tasks
// share nothing they write. One hand-out per block, never per frame; nothing is
// allocated after construction.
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
  void Tomar(int32_t hilo);

  std::mutex seccion_;
  std::condition_variable hayTrabajo_, terminado_;
  uint64_t tanda_ = 0;  // hand-outs so far; a worker runs each one once
  int32_t ocupados_ = 0;  // workers still in the current hand-out
  bool salir_ = false;
  void* tarea_ = nullptr;
  Llamada llamada_ = nullptr;
  int32_t cantidad_ = 0;
  std::atomic<int32_t> siguiente_{0};
  std::vector<std::thread> trabajadores_;
};

}  // namespace processing
