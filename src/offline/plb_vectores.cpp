// Vector analysis of the tracking filters' record files ("<N>.vc", one tagVector per
// published revolution, in increasing Tick order): the record nearest to an instant,
// and Bode data thinned by speed step and time step.
#include <algorithm>
#include <cmath>

#include "offline/archivos_derivados.h"
#include "offline/plb_estado.h"
#include "offline/plb_service.h"
#include "offline/registros_de_vectores.h"
#include "processing/trk_filter.h"

namespace offline {

using processing::tagVector;

namespace {

constexpr int64_t kBytesDeVector = sizeof(tagVector);

bool VariableValida(int32_t Var) {
  const auto& lista = m_Esy->Variables();
  return Var >= 0 && static_cast<size_t>(Var) < lista.size() && lista[static_cast<size_t>(Var)];
}

// The vector file of tracking variable Var, opened, with its record count; nothing
// when the variable, the file or the count is missing.
struct Vectores {
  platform::File Archivo;
  int64_t Cantidad = 0;

  // Record k; nothing on a failed seek or read.
  std::optional<tagVector> Leer(int64_t k) {
    tagVector r{};
    if (!IrAEntrada(Archivo, k, kBytesDeVector) || !LeerExacto(Archivo, &r, 1, kBytesDeVector)) return std::nullopt;
    return r;
  }
  // A record's time [ticks]. A damaged Tick at or above 2^62 (no recording lasts those
  // six billion years) counts as 2^62, so that no distance between two times overflows.
  int64_t Tick(const tagVector& r) const {
    const uint64_t tick = r.Tick;  // a copy: the field is not aligned
    return static_cast<int64_t>(std::min(tick, kTickMaximo));
  }
  static constexpr uint64_t kTickMaximo = uint64_t{1} << 62;
};

std::optional<Vectores> AbrirVectores(int32_t Var) {
  Vectores v;
  if (!VariableValida(Var) || !AbrirDerivado(v.Archivo, ArchivoDerivado(Var, ".vc"))) return std::nullopt;
  v.Cantidad = EntradasEnArchivo(v.Archivo, kBytesDeVector);
  if (v.Cantidad <= 0) return std::nullopt;
  return v;
}

// First record with Tick ≥ t, or the last record when there is none.
std::optional<int64_t> PrimeroDesde(Vectores& v, int64_t t) {
  int64_t lo = 0, hi = v.Cantidad - 1;
  while (lo < hi) {
    const int64_t mid = (lo + hi) / 2;
    const auto r = v.Leer(mid);
    if (!r) return std::nullopt;
    if (v.Tick(*r) < t) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return hi;
}

// Last record with Tick ≤ t, or the first record when there is none.
std::optional<int64_t> UltimoHasta(Vectores& v, int64_t t) {
  int64_t lo = 0, hi = v.Cantidad - 1;
  while (lo < hi) {
    const int64_t mid = (lo + hi + 1) / 2;
    const auto r = v.Leer(mid);
    if (!r) return std::nullopt;
    if (v.Tick(*r) > t) {
      hi = mid - 1;
    } else {
      lo = mid;
    }
  }
  return lo;
}

}  // namespace

std::optional<tagVector> VectorCercano(int32_t Var, platform::DateTime Fecha) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref || ref->Tact <= 0) return std::nullopt;
  auto v = AbrirVectores(Var);
  if (!v) return std::nullopt;
  const int64_t x = ref->Tick(Fecha);
  const auto primero = v->Leer(0);
  const auto ultimo = v->Leer(v->Cantidad - 1);
  if (!primero || !ultimo) return std::nullopt;
  // One update interval [ticks]: the acceptance distance on either side of a record.
  const int64_t intervalo = int64_t{ref->Tact} * 24;
  if (x < v->Tick(*primero) - intervalo || x > v->Tick(*ultimo) + intervalo) return std::nullopt;
  int64_t lo = 0, hi = v->Cantidad - 1;
  std::optional<tagVector> rLo = primero, rHi = ultimo;
  while (hi - lo > 1) {
    const int64_t mid = (lo + hi) / 2;
    const auto r = v->Leer(mid);
    if (!r) return std::nullopt;
    if (v->Tick(*r) == x) {
      lo = hi = mid;
      rLo = rHi = r;
    } else if (v->Tick(*r) < x) {
      lo = mid;
      rLo = r;
    } else {
      hi = mid;
      rHi = r;
    }
  }
  // A tie goes to the earlier record.
  const tagVector& r = (v->Tick(*rHi) - x) < (x - v->Tick(*rLo)) ? *rHi : *rLo;
  if (std::llabs(v->Tick(r) - x) > intervalo) return std::nullopt;
  return r;
}

std::optional<std::vector<tagVector>> RegistrosDeBode(int32_t Var, platform::DateTime Desde, platform::DateTime Hasta,
                                                      float DeltaRpm, int32_t DeltaTiempo) {
  const auto ref = Referencia::DelEnsayo();
  if (!ref) return std::nullopt;
  auto v = AbrirVectores(Var);
  if (!v) return std::nullopt;
  const int64_t tDesde = ref->Tick(Desde), tHasta = ref->Tick(Hasta);
  const int64_t dT = int64_t{DeltaTiempo} * 24000 / 1000;
  const auto primero = PrimeroDesde(*v, tDesde);
  const auto ultimo = UltimoHasta(*v, tHasta);
  if (!primero || !ultimo) return std::nullopt;
  const int64_t fin = *ultimo + 1;
  if (fin <= *primero || !IrAEntrada(v->Archivo, *primero, kBytesDeVector)) return std::nullopt;

  std::vector<tagVector> guardados;
  float rpmGuardada = -DeltaRpm;
  int64_t tickGuardado = -dT;
  std::vector<tagVector> bloque(static_cast<size_t>(std::min(kBloque, fin - *primero)));
  for (int64_t k = *primero; k < fin;) {
    const int64_t n = std::min(kBloque, fin - k);
    if (!LeerExacto(v->Archivo, bloque.data(), n, kBytesDeVector)) return std::nullopt;
    for (int64_t i = 0; i < n; ++i, ++k) {
      const tagVector& r = bloque[static_cast<size_t>(i)];
      const int64_t tick = v->Tick(r);
      if (tick < tDesde || tick > tHasta) continue;
      if (!(std::fabs(r.Rpm - rpmGuardada) >= DeltaRpm || tick - tickGuardado >= dT)) continue;
      guardados.push_back(r);
      rpmGuardada = r.Rpm;
      tickGuardado = tick;
    }
  }
  if (guardados.empty()) return std::nullopt;
  return guardados;
}

}  // namespace offline

namespace Corvel::Brantel::Analyzer::Service {

bool PLBService::GetVector(int32_t Var, DateTime Fecha, float& Amp, float& Fase, float& Rpm) {
  const auto r = offline::VectorCercano(Var, Fecha);
  if (!r) return false;
  Amp = r->Amp;
  Fase = r->Fase;
  Rpm = r->Rpm;
  return true;
}

bool PLBService::GetBode(std::vector<float>& Amp, std::vector<float>& Fase, std::vector<float>& Rpm, int32_t Var,
                         DateTime Desde, DateTime Hasta, float DeltaRpm, int32_t DeltaTiempo) {
  const auto registros = offline::RegistrosDeBode(Var, Desde, Hasta, DeltaRpm, DeltaTiempo);
  if (!registros) return false;
  Amp.clear();
  Fase.clear();
  Rpm.clear();
  for (const processing::tagVector& r : *registros) {
    Amp.push_back(r.Amp);
    Fase.push_back(r.Fase);
    Rpm.push_back(r.Rpm);
  }
  return true;
}

}  // namespace Corvel::Brantel::Analyzer::Service
