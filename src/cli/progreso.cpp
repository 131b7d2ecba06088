#include "cli/progreso.h"

#include <unistd.h>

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
      if (WaitForInterrupt(100) != 0) evento_->Cancel(true);
    }
  });
}

Progreso::~Progreso() {
  terminado_ = true;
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
