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

void GrupoDeHilos::Tomar(int32_t hilo) {
  for (int32_t i = siguiente_.fetch_add(1, std::memory_order_relaxed); i < cantidad_;
       i = siguiente_.fetch_add(1, std::memory_order_relaxed)) {
    llamada_(tarea_, i, hilo);
  }
}

void GrupoDeHilos::Repartir(int32_t n, void* tarea, Llamada llamada) {
  if (trabajadores_.empty() || n <= 1) {
    for (int32_t i = 0; i < n; ++i) llamada(tarea, i, 0);
    return;
  }
  {
    std::lock_guard guard(seccion_);
    tarea_ = tarea;
    llamada_ = llamada;
    cantidad_ = n;
    siguiente_.store(0, std::memory_order_relaxed);
    ocupados_ = static_cast<int32_t>(trabajadores_.size());
    ++tanda_;
  }
  hayTrabajo_.notify_all();
  Tomar(0);
  std::unique_lock lock(seccion_);
  terminado_.wait(lock, [this] { return ocupados_ == 0; });
}

void GrupoDeHilos::Trabajar(int32_t hilo) {
  uint64_t vista = 0;
  for (;;) {
    {
      std::unique_lock lock(seccion_);
      hayTrabajo_.wait(lock, [&] { return salir_ || tanda_ != vista; });
      if (salir_) return;
      vista = tanda_;
    }
    Tomar(hilo);
    std::lock_guard guard(seccion_);
    if (--ocupados_ == 0) terminado_.notify_one();
  }
}

}  // namespace processing
