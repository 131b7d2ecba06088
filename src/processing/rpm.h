// Rpm: revolution counter from edge words. It counts edges over windows just longer
// than half a second, measures from first to last edge with tick resolution (1/24000 s)
// and drops to 0 when no edge comes within the silence limit. PTrigger runs the same
// counter (ContarFlancos) on its own fields, with a silence limit of one second.
#pragma once

#include <cstdint>

namespace processing {

// One edge word through the counter. trg: 0 = no edge, 1..ticksPorMuestra = an edge,
// one more than the whole ticks by which it precedes the sample instant (larger words
// are invalid and read as 0). ticksMax: silence limit [ticks]. `valor` [rev/min] is
// written only when a window closes or the counter falls silent.
template <typename Valor>
void ContarFlancos(uint16_t trg, int32_t ticksPorMuestra, uint32_t ticksMax, uint32_t& flancos,
                   uint32_t& ticks, uint32_t& ticksUltimoFlanco, Valor& valor) noexcept {
  constexpr uint32_t kMedioSegundo = 12000;  // [ticks]
  if (trg > ticksPorMuestra) trg = 0;
  if (flancos > 0) {
    ticks += static_cast<uint32_t>(ticksPorMuestra);
    if (ticks - ticksUltimoFlanco > ticksMax) {
      flancos = 0;
      valor = 0.0f;
    }
  }
  if (trg == 0) return;
  if (flancos == 0) {
    flancos = 1;
    ticks = trg;
  } else {
    const uint32_t d = ticks - trg;  // from the window's first edge to this one [ticks]
    if (d <= kMedioSegundo) {
      ++flancos;
    } else {
      valor = static_cast<float>(static_cast<double>(static_cast<float>(flancos)) * 1440000.0 /
                                 static_cast<float>(d));
      flancos = 1;
      ticks = trg;
    }
  }
  ticksUltimoFlanco = ticks;
}

class Rpm {
 public:
  // FsMuestras: rate of the edge words [samples/s]; RpmMin: sets the silence limit,
  // (int)(RpmMin × 24000 / 60) [ticks].
  void Init(float FsMuestras, float RpmMin) noexcept;

  // One edge word (see ContarFlancos). Lock- and allocation-free.
  void Procesar(uint16_t trg) noexcept {
    ContarFlancos(trg, TicksPorMuestra, TicksMax, Flancos, Ticks, TicksUltimoFlanco, Valor);
  }

  float GetRpm() const noexcept { return Valor; }

  float Fs = 0;                    // [samples/s]
  int32_t TicksPorMuestra = 1;
  uint32_t Flancos = 0;            // edges in the current window
  uint32_t Ticks = 0;              // tick accumulator
  uint32_t TicksUltimoFlanco = 0;  // `Ticks` at the last edge
  uint32_t TicksMax = 0;           // silence limit [ticks]
  float Valor = 0;                 // [rev/min]
};

}  // namespace processing
