// What a live measurement prints at every update interval: the values of each interval
// taken on the processing thread when they are published (so that none is skipped or
// read half-updated), and written in one of three formats:
// - table: the live table (redrawn in place on a terminal, one block per interval in a
//   log);
// - csv: a header line, then one row per interval: "time [s]", "instant", and per
//   variable i "value_i [unit]", "status_i" (tracked orders also "phase_i [deg]" and
//   "frequency_i [cpm]");
// - jsonl: one JSON object per interval: {"time", "instant", "variables": [{"index",
//   "name", "value", "unit", "status"[, "phase", "frequency"]}], "units"}.
// Keys and units are those of entities/quantities.h, statuses those of
// entities/value_status.h.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "entities/ensayo.h"
#include "entities/value_status.h"
#include "platform/datetime.h"

namespace cli {

enum class FormatoEnVivo { Tabla, Csv, Jsonl };

// "table", "csv" or "jsonl"; nothing for another text.
std::optional<FormatoEnVivo> FormatoDe(const std::string& texto);

// One update interval's results.
struct Intervalo {
  double Tiempo = 0;  // [s] of data since the run's first frame, at the interval's end
  platform::DateTime Instante;
  std::vector<float> Valor, Fase, Rpm;
  std::vector<entities::ValueStatus> Estado;
  std::vector<float> Vdc;             // per point [V]
  std::vector<int32_t> EstadoPunto;   // per point, PuntoStatus
  std::vector<float> RpmTrigger;      // per trigger [rev/min]
};

// The intervals published and not yet printed. Tomar runs on the processing thread (in
// OnVariableReady) and allocates nothing: the ring's slots are sized once for the test.
class Intervalos {
 public:
  explicit Intervalos(const Corvel::Brantel::Analyzer::Entitys::Ensayo& e);
  void Tomar();
  // Intervals taken since the last call, oldest first, and how many were overwritten
  // before they could be printed.
  std::vector<Intervalo> Sacar(uint64_t& perdidos);

 private:
  static constexpr size_t kRanura = 64;  // intervals kept for the printing thread
  std::mutex m_;
  std::vector<Intervalo> anillo_;
  uint64_t tomados_ = 0, sacados_ = 0;
  uint32_t ultimoFrame_ = 0;
  uint64_t vueltas_ = 0;  // of the 32-bit frame counter
  const double fs_;
};

// Prints intervals in one format to `out`.
class Impresor {
 public:
  Impresor(const Corvel::Brantel::Analyzer::Entitys::Ensayo& e, FormatoEnVivo formato, std::FILE* out, bool terminal);
  // `cabecera`: the first line of a table (instrument and address); `grabado`: the
  // seconds recorded so far, for the table.
  void Imprimir(const Intervalo& i, const std::string& cabecera, double grabado);

 private:
  void Tabla(const Intervalo& i, const std::string& cabecera, double grabado);
  void Csv(const Intervalo& i);
  void Jsonl(const Intervalo& i);

  const Corvel::Brantel::Analyzer::Entitys::Ensayo& e_;
  const FormatoEnVivo formato_;
  std::FILE* const out_;
  const bool terminal_;
  bool cabeceraCsv_ = false;
  std::vector<std::string> nombres_, unidades_;
};

}  // namespace cli
