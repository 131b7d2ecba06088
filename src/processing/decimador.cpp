#include "processing/decimador.h"

#include "processing/ticks.h"

namespace processing {

void Decimador::Config(float Fin, float Fout) noexcept {
  Fd = TruncarEntero(Fin / Fout);  // single precision, as the rates are
}

}  // namespace processing
