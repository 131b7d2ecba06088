// HuecosPorIntervalo: which update intervals of a recording's derived files draw on a
// gap, from its gap record, by the rule the live model follows (Modelo::Hueco): a
// gap's frames reach the results with the latency of the waveforms and edges, and the
// band filters take Guarda frames after a gap's last frame to settle. Lets a reader of
// derived files give each value the status a live run gave it.
#pragma once

#include <cstdint>
#include <vector>

namespace processing {

class HuecosPorIntervalo {
 public:
  struct Hueco {
    int64_t Frame;   // first frame, counted from the recording's first frame
    int64_t Frames;  // frames it holds
  };

  // Fs: acquisition rate [samples/s]; tactMs: update interval [ms]; inicio: the
  // recording frame that derived entry 0's interval starts at; huecos in frame order.
  HuecosPorIntervalo(float Fs, int32_t tactMs, int64_t inicio, std::vector<Hueco> huecos);

  // Whether the results of derived interval k (entry k of a variable's file) draw on a gap.
  bool EnIntervalo(int64_t k) const;
  // Whether results worked out over processing frames [desde, hasta) of the recording
  // (counted as the gap record counts them) draw on a gap.
  bool EnTramo(int64_t desde, int64_t hasta) const;

 private:
  int64_t inicio_ = 0;
  int64_t framesPorIntervalo_ = 1;
  int64_t latencia_ = 0, guarda_ = 0;  // [frames]
  std::vector<Hueco> huecos_;
};

}  // namespace processing
