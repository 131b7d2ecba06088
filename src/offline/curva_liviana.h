// CurvaLiviana: a light curve for plotting a long range of a recording. Either the
// values themselves (`Valores`, a short range) or a min/max envelope of fixed bins
// (`Maximo` and `Minimo` together, a long range); a range too short for either has no
// array at all. Created with all three absent.
#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace Corvel::Brantel::Analyzer::Entitys {

class CurvaLiviana {
 public:
  using Serie = std::optional<std::vector<float>>;

  const Serie& Valores() const { return valores_; }
  void Valores(Serie value) { valores_ = std::move(value); }

  // Per-bin maxima of the envelope [the curve's units].
  const Serie& Maximo() const { return maximo_; }
  void Maximo(Serie value) { maximo_ = std::move(value); }

  // Per-bin minima, the same bins as `Maximo`.
  const Serie& Minimo() const { return minimo_; }
  void Minimo(Serie value) { minimo_ = std::move(value); }

 private:
  Serie valores_;
  Serie maximo_;
  Serie minimo_;
};

}  // namespace Corvel::Brantel::Analyzer::Entitys
