/*
 * Allocates the FFTW buffers and plans a transform over them, with creation and release under one
 * lock.
 */
#include "analysis/plan_fft.h"

#include <mutex>
#include <new>

namespace analysis {
namespace {
std::mutex planificador;
}  // namespace

PlanFft::PlanFft(size_t n) : n_(n) {
  std::lock_guard lock(planificador);
  entrada_ = fftw_alloc_real(n);
  salida_ = fftw_alloc_complex(n / 2 + 1);
  if (entrada_ != nullptr && salida_ != nullptr) {
    plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n), entrada_, salida_, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  }
  // A failed allocation also leaves plan_ null. The destructor does not run after a throwing
  // constructor, so the buffers are freed here.
  if (plan_ == nullptr) {
    fftw_free(entrada_);
    fftw_free(salida_);
    throw std::bad_alloc();
  }
}

PlanFft::~PlanFft() {
  std::lock_guard lock(planificador);
  fftw_destroy_plan(plan_);
  fftw_free(entrada_);
  fftw_free(salida_);
}

}  // namespace analysis
