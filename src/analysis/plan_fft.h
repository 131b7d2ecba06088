// A real-to-complex FFT of a fixed length through FFTW, with its own aligned input and
// output buffers. Planning and destroying go through one lock, since FFTW's planner is
// not thread-safe; executing a plan is, so analyzers on different threads run freely.
// FFTW_ESTIMATE planning: the same length always gives the same arithmetic, so results
// do not change from run to run.
#pragma once

#include <fftw3.h>

#include <complex>
#include <cstddef>
#include <span>

namespace analysis {

class PlanFft {
 public:
  explicit PlanFft(size_t n);  // n ≥ 2
  ~PlanFft();
  PlanFft(const PlanFft&) = delete;
  PlanFft& operator=(const PlanFft&) = delete;

  size_t Puntos() const { return n_; }
  std::span<double> Entrada() { return {entrada_, n_}; }
  // n/2 + 1 bins, valid after Ejecutar.
  std::span<const std::complex<double>> Salida() const {
    return {reinterpret_cast<const std::complex<double>*>(salida_), n_ / 2 + 1};
  }
  void Ejecutar() { fftw_execute(plan_); }

 private:
  size_t n_;
  double* entrada_ = nullptr;
  fftw_complex* salida_ = nullptr;
  fftw_plan plan_ = nullptr;
};

}  // namespace analysis
