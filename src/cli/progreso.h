// Long offline operations from the command line: a progress bar on standard error when
// it is a terminal (a log gets none), and Ctrl-C or SIGTERM asks the operation to stop
// after the block in flight.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "offline/process_event.h"

namespace cli {

class Progreso {
 public:
  Progreso();
  ~Progreso();
  Progreso(const Progreso&) = delete;
  Progreso& operator=(const Progreso&) = delete;

  const std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::ProcessEvent>& Evento() const { return evento_; }

 private:
  void Dibujar(float v);

  std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::ProcessEvent> evento_;
  std::atomic<bool> terminado_{false};
  std::thread vigia_;
  const bool enTerminal_;
  int dibujado_ = -1;
};

// A bar of `porcentaje` on standard error, redrawn in place; nothing when standard error
// is not a terminal. Shared by every command that shows progress.
void BarraDeProgreso(int porcentaje);

}  // namespace cli
