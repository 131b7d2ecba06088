// ParaCadaRegistro: accion(objeto) for every object of the offline model that records:
// its triggers, waveforms, variables (with conVariables) and tracking filters, in that
// order. Each writes only its own files, so on a pool every object is a task of its
// own; without one they go in turn. False when any call returned false (every object
// is still called).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "processing/grupo_de_hilos.h"
#include "processing/modelo.h"

namespace offline {

template <typename Accion>
bool ParaCadaRegistro(processing::GrupoDeHilos* grupo, bool conVariables, Accion&& accion) {
  using namespace processing;
  const size_t trg = n_Trg.size(), fdo = n_Fdo.size(), var = conVariables ? n_Var.size() : 0;
  std::atomic<bool> bien{true};
  auto tarea = [&](int32_t t, int32_t) {
    size_t i = static_cast<size_t>(t);
    bool hecho = false;
    if (i < trg) {
      hecho = accion(n_Trg[i]);
    } else if ((i -= trg) < fdo) {
      hecho = accion(n_Fdo[i]);
    } else if ((i -= fdo) < var) {
      hecho = accion(n_Var[i]);
    } else {
      hecho = accion(n_Trk[i - var]);
    }
    if (!hecho) bien.store(false, std::memory_order_relaxed);
  };
  const auto objetos = static_cast<int32_t>(trg + fdo + var + n_Trk.size());
  if (grupo != nullptr) {
    grupo->Repartir(objetos, tarea);
  } else {
    for (int32_t t = 0; t < objetos; ++t) tarea(t, 0);
  }
  return bien.load(std::memory_order_relaxed);
}

}  // namespace offline
