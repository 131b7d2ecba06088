// Extraction of waveforms and variables from the derived files: blocks at an instant
// (by revolutions or by time, optionally averaged synchronously over later
// revolutions), trends, min/max envelopes and raw samples.
#include <algorithm>
#include <array>
#include <limits>

#include "offline/archivos_derivados.h"
#include "offline/plb_estado.h"
#include "offline/plb_service.h"

namespace Corvel::Brantel::Analyzer::Service {

using namespace offline;
using Serie = PLBService::Serie;

namespace {

constexpr int32_t kBinsDeEnvolvente = 2000;
// Above 4000 entries each of the 2000 bins receives at least two entries, so no envelope bin can
// end up empty.
constexpr int64_t kMaxValoresSinEnvolvente = 4000;
constexpr int64_t kSilencioDeVariable = 131072;  // update intervals without an edge

// Indices are zero-based. A negative index, one past the end and an empty slot in the list all
// count as absent.
template <typename Lista>
bool EnLista(const Lista& lista, int32_t indice) {
  return indice >= 0 && static_cast<size_t>(indice) < lista.size() && lista[static_cast<size_t>(indice)];
}

// The result is a non-owning pointer into the description held by m_Esy, which must be set; the
// public methods obtain their Referencia before they reach this.
const Entitys::FormaDeOnda* FormaDe(int32_t Fdo) {
  return EnLista(m_Esy->FormasDeOnda(), Fdo) ? m_Esy->FormasDeOnda()[static_cast<size_t>(Fdo)].get() : nullptr;
}

bool TriggerValido(int32_t Trg) { return EnLista(m_Esy->Triggers(), Trg); }
bool VariableValida(int32_t Var) { return EnLista(m_Esy->Variables(), Var); }

// What the waveform and the variable forms of one extraction differ in: the file read
// and how its entries relate to acquisition samples.
struct Entradas {
  std::filesystem::path Archivo;
  int64_t Paso = 0;        // acquisition samples per entry (R or Q)
  double Periodo = 0;      // [s] per entry
  // Turns on the test for about ten values per revolution and, in PorTiempo, a silence limit that
  // follows the length of the block.
  bool EsVariable = false;
};

// The description and the entries of waveform Fdo; nothing when either is unusable.
std::optional<Entradas> EntradasDeFdo(const Referencia& ref, int32_t Fdo) {
  const Entitys::FormaDeOnda* forma = FormaDe(Fdo);
  // Written as a negated comparison so that a NaN rate is refused along with zero and negative
  // ones.
  if (forma == nullptr || !(forma->Fs() > 0.0f)) return std::nullopt;
  // With acquisition at 24000 samples/s and a waveform at 8000, each entry stands for 3
  // acquisition samples. A waveform rate above the acquisition rate gives 0 and is refused on the
  // next line.
  const int64_t R = Truncar(static_cast<double>(ref.Fs) / forma->Fs());
  if (R < 1) return std::nullopt;
  return Entradas{ArchivoDerivado(Fdo, ".wf"), R, 1.0 / forma->Fs(), false};
}

// Here an entry is one update interval: Q acquisition samples long, and Tact / 1000 seconds, so a
// Tact of 100 ms gives a period of 0.1 s. The extension selects which of the variable's files is
// read; both use the same entry numbering.
std::optional<Entradas> EntradasDeVariable(const Referencia& ref, int32_t Var, const char* extension = ".vr") {
  const int64_t Q = ref.MuestrasPorIntervalo();
  if (!VariableValida(Var) || Q < 1) return std::nullopt;
  return Entradas{ArchivoDerivado(Var, extension), Q, ref.Tact / 1000.0, true};
}

// Two seconds of acquisition samples: a machine slower than 30 rpm gives no edges.
int64_t DosSegundos(const Referencia& ref) { return Truncar(static_cast<double>(ref.Fs) * 60 / 30); }

// `primero` averaged with the `N`-entry blocks at `inicios` (entry indices): sums in
// double precision, divided by the number of blocks.
std::optional<Serie> Promediar(platform::File& archivo, Serie primero, const std::vector<int64_t>& inicios) {
  std::vector<double> suma(primero.begin(), primero.end());
  const auto N = static_cast<int64_t>(primero.size());
  for (const int64_t inicio : inicios) {
    const auto bloque = LeerFloats(archivo, inicio, N);
    if (!bloque) return std::nullopt;
    for (size_t i = 0; i < suma.size(); ++i) suma[i] += (*bloque)[i];
  }
  // The first block was already in the sum, hence the + 1: three averages arrive as `primero` and
  // two starts, and are divided by 3.
  const auto bloques = static_cast<double>(inicios.size() + 1);
  for (size_t i = 0; i < suma.size(); ++i) primero[i] = static_cast<float>(suma[i] / bloques);
  return primero;
}

// Cuts the block between trigger edge 0 and edge Ciclos, searching from acquisition sample S.
// Averaged block p starts at edge p, one revolution later each time, so blocks overlap when Ciclos
// is above 1. Xmin, Xmax and Xint are set before the file is opened, so they may have changed even
// when nothing is returned.
std::optional<Serie> PorCiclos(const Referencia& ref, const Entradas& e, int32_t Trg, int32_t Ciclos,
                               int32_t Promedios, int64_t S, int64_t Silencio, float& Xmin, float& Xmax,
                               float& Xint) {
  // The last averaged block starts at edge Promedios - 1 and ends Ciclos edges later, at index
  // Ciclos + Promedios - 1, which is the last of the edges requested.
  const auto flancos = BuscarFlancos(Trg, S, int64_t{Ciclos} + Promedios, Silencio);
  if (!flancos) return std::nullopt;
  const Flanco& f0 = (*flancos)[0];
  const Flanco& fC = (*flancos)[static_cast<size_t>(Ciclos)];
  // The 4 extra entries make the block reach past both edges. With edges at samples 1000 and 1960
  // and 8 samples per entry, N is 124 and k0 is 125: entries 124 to 247 are read, while the edges
  // fall in entries 125 and 245.
  const int64_t N = (fC.Muestra - f0.Muestra) / e.Paso + 4;
  if (e.EsVariable && N < 10 * int64_t{Ciclos}) return std::nullopt;  // under ~10 values per revolution
  const int64_t k0 = f0.Muestra / e.Paso;
  // Where entry k0 - 1 stands relative to the exact instant of edge 0 [ticks], never after it.
  const int64_t D = (f0.Palabra - 1) + ((k0 - 1) * e.Paso - f0.Muestra) * ref.T;
  // An edge lies Palabra - 1 ticks before its sample, so the exact length corrects both ends.
  // Samples 1000 and 1960 with 3 ticks per sample and words 1 and 3 give 2880 - 2 + 0 = 2878
  // ticks, about 0.1199 s.
  const int64_t L = (fC.Muestra - f0.Muestra) * ref.T - (fC.Palabra - 1) + (f0.Palabra - 1);
  if (L < 10) return std::nullopt;
  // Zero on the time axis is the exact instant of edge 0, so Xmin is negative or zero; 24000 ticks
  // make one second.
  Xmin = static_cast<float>(static_cast<double>(D) / 24000.0);
  Xmax = static_cast<float>(Xmin + static_cast<double>(N - 1) * e.Periodo);
  Xint = static_cast<float>(static_cast<double>(L) / 24000.0);

  platform::File archivo;
  if (!AbrirDerivado(archivo, e.Archivo)) return std::nullopt;
  auto primero = LeerFloats(archivo, k0 - 1, N);
  if (!primero || Promedios <= 1) return primero;
  std::vector<int64_t> inicios;
  // Every later block starts one entry before its edge, as the first does, so that equal positions
  // in the blocks correspond. The alignment is to whole entries; the ticks within an entry are not
  // corrected for.
  for (int32_t p = 1; p < Promedios; ++p) inicios.push_back((*flancos)[static_cast<size_t>(p)].Muestra / e.Paso - 1);
  return Promediar(archivo, std::move(*primero), inicios);
}

// Reads N entries from the one that contains Fecha. The trigger matters only for averaging: with
// Promedios at 1 or less, Trg is not even checked. Xmin and Xmax are set before the file is
// opened, so they may have changed when nothing is returned.
std::optional<Serie> PorTiempo(const Referencia& ref, const Entradas& e, int32_t Trg, int64_t N, int32_t Promedios,
                               platform::DateTime Fecha, float& Xmin, float& Xmax) {
  const int64_t a = ref.Muestra(Fecha);
  if (a < 0 || N <= 0) return std::nullopt;  // an instant before the first entry
  const int64_t k = a / e.Paso;
  const int64_t b = e.Paso * k;
  // Zero on the time axis is Fecha's sample, and the block starts at or just before it. With a =
  // 1003 and 8 samples per entry, k is 125, b is 1000 and Xmin is -3 / Fs.
  Xmin = static_cast<float>(static_cast<double>(b - a) / ref.Fs);
  Xmax = static_cast<float>(Xmin + static_cast<double>(N - 1) * e.Periodo);

  platform::File archivo;
  if (!AbrirDerivado(archivo, e.Archivo)) return std::nullopt;
  auto primero = LeerFloats(archivo, k, N);
  if (!primero || Promedios <= 1) return primero;
  if (!TriggerValido(Trg)) return std::nullopt;
  const int64_t silencio = e.EsVariable ? 2 * N * e.Paso : DosSegundos(ref);
  const auto flancos = BuscarFlancos(Trg, b, int64_t{Promedios} + 1, silencio);
  if (!flancos) return std::nullopt;
  const int64_t s0 = (*flancos)[0].Muestra;
  // The edge at index Promedios serves only this test. With 4 averages, the stretch from edge 0 to
  // edge 4 must span at least 50 entries.
  if (e.EsVariable &&
      ((*flancos)[static_cast<size_t>(Promedios)].Muestra - s0) / e.Paso + 1 < 10 * (int64_t{Promedios} + 1)) {
    return std::nullopt;  // under ~10 values per revolution
  }
  std::vector<int64_t> inicios;
  for (int32_t p = 1; p < Promedios; ++p) {
    // Later blocks keep the first block's position within the revolution: they move by the
    // distance from edge 0 to edge p, not onto the edge itself. With b = 1000, edges at 1200 and
    // 1680 and 8 samples per entry, the next block starts at (480 + 1000) / 8 = 185.
    inicios.push_back(((*flancos)[static_cast<size_t>(p)].Muestra - s0 + b) / e.Paso);
  }
  return Promediar(archivo, std::move(*primero), inicios);
}

// The curve of `n` entries from entry i0 of `nombre`: 2000 min/max bins above 4000
// entries, the values from `minimoDeValores` entries on, else no array.
PLBService::CurvaPtr Envolvente(const std::filesystem::path& nombre, int64_t i0, int64_t n, int64_t minimoDeValores,
                                const PLBService::EventoPtr& Pe) {
  platform::File archivo;
  if (!AbrirDerivado(archivo, nombre) || !IrAEntrada(archivo, i0, 4)) return nullptr;
  auto curva = std::make_shared<CurvaLiviana>();
  if (n > kMaxValoresSinEnvolvente) {
    std::vector<float> maximo(kBinsDeEnvolvente), minimo(kBinsDeEnvolvente);
    std::array<float, kBloque> bloque;
    int64_t leidos = 0;
    for (int32_t bin = 0; bin < kBinsDeEnvolvente; ++bin) {
      // Computing each end from the bin number keeps rounding from accumulating and makes the last
      // bin end exactly at n. For n = 5000 the ends are 2, 5, 7, 10 and so on, so bins alternate
      // between 2 and 3 entries.
      const int64_t fin = (int64_t{bin} + 1) * n / kBinsDeEnvolvente;
      // A bin holding nothing but NaN keeps these starting values, so its maximum is then below
      // its minimum.
      float mayor = -std::numeric_limits<float>::max(), menor = std::numeric_limits<float>::max();
      while (leidos < fin) {
        // A read stops at the bin's end, so a block never mixes two bins; a bin longer than
        // kBloque takes several reads.
        const int64_t m = std::min(kBloque, fin - leidos);
        if (!LeerExacto(archivo, bloque.data(), m, 4)) return nullptr;
        for (int64_t i = 0; i < m; ++i) {
          const float x = bloque[static_cast<size_t>(i)];
          if (x < menor) menor = x;  // a NaN changes neither
          if (x > mayor) mayor = x;
        }
        leidos += m;
        if (Pe) {
          Pe->RaiseOnAdvance(static_cast<float>(static_cast<double>(leidos) * 100.0 / static_cast<double>(n)));
          // Cancelling gives the same null result as a failed read, and the partial envelope is
          // dropped.
          if (Pe->Cancel()) return nullptr;
        }
      }
      maximo[static_cast<size_t>(bin)] = mayor;
      minimo[static_cast<size_t>(bin)] = menor;
    }
    curva->Maximo(std::move(maximo));
    curva->Minimo(std::move(minimo));
  } else if (n >= minimoDeValores) {
    std::vector<float> valores(static_cast<size_t>(n));
    if (!LeerExacto(archivo, valores.data(), n, 4)) return nullptr;
    curva->Valores(std::move(valores));
  }
  // With fewer than minimoDeValores entries the curve is returned without arrays; null is kept for
  // failure and cancellation.
  return curva;
}

PLBService::CurvaPtr EnvolventeDeVariable(int32_t Var, const char* extension, DateTime Desde, DateTime Hasta,
                                          const PLBService::EventoPtr& Pe) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref) return nullptr;
  const auto e = EntradasDeVariable(*ref, Var, extension);
  if (!e) return nullptr;
  const int64_t i0 = ref->Intervalo(Desde);
  // The range runs from the interval of Desde up to, but not including, that of Hasta.
  return Envolvente(e->Archivo, i0, ref->Intervalo(Hasta) - i0, 10, Pe);
}

// Means of `MaxValores` bins over the n values from the current position.
std::optional<Serie> Medias(platform::File& archivo, int64_t n, int32_t MaxValores) {
  Serie medias(static_cast<size_t>(MaxValores));
  std::array<float, kBloque> bloque;
  int64_t leidos = 0;
  for (int32_t bin = 0; bin < MaxValores; ++bin) {
    const int64_t fin = (int64_t{bin} + 1) * n / MaxValores;
    // Taken before the loop advances `leidos`. The caller comes here only with n above 2 *
    // MaxValores, so every bin holds at least two values and the division is never by zero.
    const int64_t cuenta = fin - leidos;
    double suma = 0;
    while (leidos < fin) {
      const int64_t m = std::min(kBloque, fin - leidos);
      if (!LeerExacto(archivo, bloque.data(), m, 4)) return std::nullopt;
      // Unlike in the envelope, one NaN makes the mean of its whole bin NaN.
      for (int64_t i = 0; i < m; ++i) suma += bloque[static_cast<size_t>(i)];
      leidos += m;
    }
    medias[static_cast<size_t>(bin)] = static_cast<float>(suma / static_cast<double>(cuenta));
  }
  return medias;
}

}  // namespace

std::optional<Serie> PLBService::GetFormaDeOnda(int32_t Fdo, int32_t Trg, int32_t Ciclos, int32_t Promedios,
                                                DateTime Fecha, float& Xmin, float& Xmax, float& Xint) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref || Ciclos < 1 || Promedios < 1 || !TriggerValido(Trg)) return std::nullopt;
  const auto e = EntradasDeFdo(*ref, Fdo);
  if (!e) return std::nullopt;
  // The edge search starts at the first acquisition sample of the waveform entry for Fecha.
  // FormaDe cannot be null here, since EntradasDeFdo has already accepted Fdo.
  const int64_t S = e->Paso * ref->MuestraFdo(Fecha, FormaDe(Fdo)->Fs());
  return PorCiclos(*ref, *e, Trg, Ciclos, Promedios, S, DosSegundos(*ref), Xmin, Xmax, Xint);
}

std::optional<Serie> PLBService::GetFormaDeOnda(int32_t Fdo, int32_t Trg, float Tiempo, int32_t Promedios,
                                                DateTime Fecha, float& Xmin, float& Xmax) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref) return std::nullopt;
  const auto e = EntradasDeFdo(*ref, Fdo);
  if (!e) return std::nullopt;
  // The block may start up to one entry before Fecha; the 2 extra entries make it still cover the
  // whole of Tiempo. At 8000 entries/s, 0.5 s gives 4002 entries.
  const int64_t N = Truncar(static_cast<double>(FormaDe(Fdo)->Fs()) * Tiempo) + 2;
  return PorTiempo(*ref, *e, Trg, N, Promedios, Fecha, Xmin, Xmax);
}

PLBService::CurvaPtr PLBService::GetFormaDeOnda(int32_t Fdo, DateTime Desde, DateTime Hasta, const EventoPtr& Pe) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref) return nullptr;
  const auto e = EntradasDeFdo(*ref, Fdo);
  if (!e) return nullptr;
  const float fs = FormaDe(Fdo)->Fs();
  const int64_t i0 = ref->MuestraFdo(Desde, fs);
  // The count stops one short of the difference: entries 100 and 5101 give 5000 entries, the last
  // being 5099, and so an envelope. Below 11 entries the curve has no arrays.
  return Envolvente(e->Archivo, i0, ref->MuestraFdo(Hasta, fs) - i0 - 1, 11, Pe);
}

std::optional<Serie> PLBService::GetVariable(int32_t Var, int32_t Trg, int32_t Ciclos, int32_t Promedios,
                                             DateTime Fecha, float& Xmin, float& Xmax, float& Xint) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref || Ciclos < 1 || Promedios < 1 || !TriggerValido(Trg)) return std::nullopt;
  const auto e = EntradasDeVariable(*ref, Var);
  if (!e) return std::nullopt;
  const int64_t S = e->Paso * ref->Intervalo(Fecha);
  // The silence limit is counted in update intervals and converted to acquisition samples, so it
  // grows with Tact; at 10 ms it is about 1311 s.
  return PorCiclos(*ref, *e, Trg, Ciclos, Promedios, S, e->Paso * kSilencioDeVariable, Xmin, Xmax, Xint);
}

std::optional<Serie> PLBService::GetVariable(int32_t Var, int32_t Trg, float Tiempo, int32_t Promedios,
                                             DateTime Fecha, float& Xmin, float& Xmax) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref) return std::nullopt;
  const auto e = EntradasDeVariable(*ref, Var);
  if (!e) return std::nullopt;
  // At a Tact of 100 ms, 2 s gives 20 intervals plus the 4 extra, 24 entries.
  const int64_t N = 4 + Truncar(static_cast<double>(Tiempo) * 1000 / ref->Tact);
  return PorTiempo(*ref, *e, Trg, N, Promedios, Fecha, Xmin, Xmax);
}

std::optional<Serie> PLBService::GetVariable(int32_t Var, bool Fase, DateTime Desde, int32_t Cantidad) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref) return std::nullopt;
  const auto e = EntradasDeVariable(*ref, Var, Fase ? "f.vr" : ".vr");
  platform::File archivo;
  if (!e || !AbrirDerivado(archivo, e->Archivo)) return std::nullopt;
  return LeerFloats(archivo, ref->Intervalo(Desde), Cantidad);
}

std::optional<Serie> PLBService::GetVariable(int32_t Var, DateTime Desde, DateTime Hasta, int32_t MaxValores) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref || MaxValores < 1) return std::nullopt;
  const auto e = EntradasDeVariable(*ref, Var);
  if (!e) return std::nullopt;
  const int64_t u0 = ref->Intervalo(Desde);
  const int64_t n = ref->Intervalo(Hasta) - u0;
  platform::File archivo;
  if (!AbrirDerivado(archivo, e->Archivo) || !IrAEntrada(archivo, u0, 4)) return std::nullopt;
  // The result can hold up to twice MaxValores values: with a limit of 500, 1000 intervals come
  // back as they are, while 1001 are reduced to 500 means. Medias reads from the position that
  // IrAEntrada set above.
  if (n > 2 * int64_t{MaxValores}) return Medias(archivo, n, MaxValores);
  if (n < 10) return std::nullopt;
  return LeerFloats(archivo, u0, n);
}

PLBService::CurvaPtr PLBService::GetVariable(int32_t Var, DateTime Desde, DateTime Hasta, const EventoPtr& Pe) {
  return EnvolventeDeVariable(Var, ".vr", Desde, Hasta, Pe);
}

PLBService::CurvaPtr PLBService::GetFase(int32_t Var, DateTime Desde, DateTime Hasta, const EventoPtr& Pe) {
  return EnvolventeDeVariable(Var, "f.vr", Desde, Hasta, Pe);
}

// Works on the file alone: Fdo is checked only for being negative, not against the description,
// and MuestraInicial counts entries of the waveform file, not acquisition samples.
std::optional<Serie> PLBService::GetFdo(int32_t Fdo, int32_t MuestraInicial, int32_t Cantidad) {
  platform::File archivo;
  if (Fdo < 0 || !AbrirDerivado(archivo, ArchivoDerivado(Fdo, ".wf"))) return std::nullopt;
  return LeerFloats(archivo, MuestraInicial, Cantidad);
}

std::optional<Serie> PLBService::GetTrgAnalogSignal(int32_t Trg, float Tiempo, DateTime Fecha, float& Xmin,
                                                    float& Xmax) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref || !TriggerValido(Trg)) return std::nullopt;
  const int64_t a = ref->Muestra(Fecha);
  // This file has one entry per acquisition sample, so `a` is used directly as the entry index.
  // The extra entry includes both ends: 0.5 s at 24000 samples/s gives 12001 values and an Xmax of
  // exactly 0.5.
  const int64_t N = Truncar(static_cast<double>(ref->Fs) * Tiempo) + 1;
  if (a < 0 || N <= 0) return std::nullopt;
  platform::File archivo;
  if (!AbrirDerivado(archivo, ArchivoDerivado(Trg, ".trv"))) return std::nullopt;
  auto senal = LeerFloats(archivo, a, N);
  if (!senal) return std::nullopt;
  // The block starts at Fecha's own sample, so there is no offset to report. Here the limits are
  // set only once the read has succeeded.
  Xmin = 0;
  Xmax = static_cast<float>(static_cast<double>(N - 1) / ref->Fs);
  return senal;
}

}  // namespace Corvel::Brantel::Analyzer::Service
