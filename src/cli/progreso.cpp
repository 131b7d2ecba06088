#include "cli/progreso.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "cli/commands.h"

namespace cli {

void BarraDeProgreso(int porcentaje) {
  if (isatty(STDERR_FILENO) == 0) return;
  constexpr int kAncho = 40;
  const int lleno = porcentaje * kAncho / 100;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%%", lleno, "########################################", kAncho - lleno, "",
               porcentaje);
  std::fflush(stderr);
}

Progreso::Progreso()
    : evento_(std::make_shared<Corvel::Brantel::Analyzer::Entitys::ProcessEvent>()),
      enTerminal_(isatty(STDERR_FILENO) != 0) {
  BlockInterrupts();
  evento_->AddOnAdvance([this](float v) { Dibujar(v); });
  vigia_ = std::thread([this] {
    while (!terminado_.load()) {
      if (WaitForInterrupt(100) != 0 && !terminado_.load()) evento_->Cancel(true);
    }
  });
}

Progreso::~Progreso() {
  terminado_ = true;
  // Wakes the watcher now rather than at the end of its wait, which every command
  // would otherwise pay (up to 0.1 s). The signal goes to that thread alone and is
  // taken by its wait; a user's signal to the process stays pending.
  pthread_kill(vigia_.native_handle(), SIGTERM);
  vigia_.join();
  if (dibujado_ >= 0) std::fputc('\n', stderr);
}

void Progreso::Dibujar(float v) {
  const int porcentaje = static_cast<int>(v);
  if (!enTerminal_ || porcentaje == dibujado_) return;
  dibujado_ = porcentaje;
  BarraDeProgreso(porcentaje);
}

}  // namespace cli
