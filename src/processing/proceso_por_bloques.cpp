#include "processing/proceso_por_bloques.h"

#include "processing/grupo_de_fdo.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace processing {
namespace {

// What an object left without a source reads: no edge, no gap, no sample, value 0.
const double kCeros[kMaxBloque] = {};
const uint16_t kCerosU16[kMaxBloque] = {};

// The position of `objeto` in `v`, −1 for none or an object outside it.
template <typename T, typename U>
int32_t Posicion(const U* objeto, const std::vector<T>& v) {
  for (size_t i = 0; i < v.size(); ++i) {
    if (static_cast<const void*>(objeto) == static_cast<const void*>(&v[i])) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t PosicionDeEscalado(const double* escalado, const std::vector<PPunto>& puntos) {
  for (size_t i = 0; i < puntos.size(); ++i) {
    if (escalado == &puntos[i].Escalado) return static_cast<int32_t>(i);
  }
  return -1;
}

}  // namespace

std::vector<ProcesoPorBloques::GrupoDeFdo> ProcesoPorBloques::GruposDeFdo(const Modelo& modelo, bool enCarriles) {
  // Waveforms of identical structure go in groups of up to four lanes, in their order:
  // envelope waveforms all together (their sections in lanes run at the acquisition
  // rate, whatever their own rate), the others by Modo and decimation factor. A group of
  // one runs alone, as does a waveform of any other Modo, and every one without lanes.
  std::vector<GrupoDeFdo> grupos;
  const auto clave = [&](int32_t w) {
    const PFdo& fdo = modelo.Fdo[static_cast<size_t>(w)];
    return std::pair{fdo.Modo, fdo.Modo == PFdo::kEnvolvente ? 0 : fdo.Decimador.GetFd()};
  };
  for (size_t i = 0; i < modelo.Fdo.size(); ++i) {
    const auto w = static_cast<int32_t>(i);
    const int32_t modo = modelo.Fdo[i].Modo;
    const auto abierto = std::find_if(grupos.begin(), grupos.end(), [&](const GrupoDeFdo& g) {
      return g.Cant < kMaxCarriles && clave(g.Miembros[0]) == clave(w);
    });
    if (!enCarriles || modo < PFdo::kPasaBanda || modo > PFdo::kEnvolvente || abierto == grupos.end()) {
      grupos.push_back({{w}, 1});
    } else {
      abierto->Miembros[static_cast<size_t>(abierto->Cant++)] = w;
    }
  }
  return grupos;
}

int32_t ProcesoPorBloques::TareasPorEtapa(const Modelo& modelo) {
  // The most tasks come without lanes: every point and every waveform alone.
  return static_cast<int32_t>(
      std::max({modelo.Trg.size() + modelo.Pnt.size(), modelo.Fdo.size(), modelo.Trk.size() + modelo.Var.size()}));
}

void ProcesoPorBloques::Preparar(const Modelo& modelo, GrupoDeHilos* grupo) {
  grupo_ = grupo;
  const auto por = [](size_t objetos) { return objetos * kPaso; };
  trgRetardado_.assign(por(modelo.Trg.size()), 0);
  huecoRetardado_.assign(por(modelo.Trg.size()), 0);
  senalRetardada_.assign(por(modelo.Trg.size()), 0.0f);
  escalado_.assign(por(modelo.Pnt.size()), 0.0);
  valor_.assign(por(modelo.Pnt.size()), 0.0);
  valorDe_.assign(modelo.Pnt.size(), nullptr);
  valorRetardado_.assign(por(modelo.Pnt.size()), 0.0);
  fdoMuestra_.assign(por(modelo.Fdo.size()), 0.0);
  fdoPosicion_.assign(por(modelo.Fdo.size()), 0);
  fdoCant_.assign(modelo.Fdo.size() * kMaxPartes, 0);
  fdoPrevio_.assign(modelo.Fdo.size() * kMaxPartes, 0.0);
  cursor_.assign(modelo.Fdo.size(), 0);
  incluido_.assign(kMaxBloque, 1);

  asociado_.clear();
  for (const PPunto& pnt : modelo.Pnt) {
    const bool rotado = pnt.RotacionVirtualHabilitada && pnt.PuntoAsociado != nullptr;
    asociado_.push_back(rotado ? PosicionDeEscalado(pnt.PuntoAsociado, modelo.Pnt) : -1);
  }
  hayRotados_ = std::any_of(asociado_.begin(), asociado_.end(), [](int32_t j) { return j >= 0; });
  // A rotated point's values are its own; the others' are their scaled samples.
  for (size_t i = 0; i < asociado_.size(); ++i) valorDe_[i] = asociado_[i] >= 0 ? En(valor_, i) : En(escalado_, i);
  puntoDeFdo_.clear();
  for (const PFdo& fdo : modelo.Fdo) puntoDeFdo_.push_back(Posicion(fdo.Punto, modelo.Pnt));
  // Lanes save work (the sections of a group run in one pass), but a group is one task
  // and holds its members' decimators in series: with threads to spare, each waveform
  // alone is the shorter path through a stage (measured: from four threads on).
  constexpr int32_t kHilosSinCarriles = 4;
  const bool enCarriles = grupo == nullptr || grupo->Hilos() < kHilosSinCarriles;
  gruposDeFdo_ = GruposDeFdo(modelo, enCarriles);
  // Likewise the points: side by side they share their frames' reads, but four in one
  // task were, with threads to spare, the longest task of a step in a fourth of the steps.
  puntosPorTarea_ = enCarriles ? kPuntosPorTarea : 1;
  trgDeTrk_.clear();
  fdoDeTrk_.clear();
  for (const TrkFilter& trk : modelo.Trk) {
    trgDeTrk_.push_back(Posicion(trk.Trg, modelo.Trg));
    fdoDeTrk_.push_back(Posicion(trk.Fdo, modelo.Fdo));
  }
  fdoDeVar_.clear();
  puntoDeVar_.clear();
  retardoLeido_.assign(modelo.Pnt.size(), false);
  for (const PVar& var : modelo.Var) {
    fdoDeVar_.push_back(Posicion(var.Fdo, modelo.Fdo));
    puntoDeVar_.push_back(Posicion(var.Punto, modelo.Pnt));
    // A variable of a point (and of no waveform) reads its delayed values.
    if (fdoDeVar_.back() < 0 && puntoDeVar_.back() >= 0) retardoLeido_[static_cast<size_t>(puntoDeVar_.back())] = true;
  }

  const size_t hilos = grupo != nullptr ? static_cast<size_t>(grupo->Hilos()) : 1;
  while (borradores_.size() < hilos) borradores_.push_back(std::make_unique<BorradorDeFdo>());
}

int32_t ProcesoPorBloques::Partes(int32_t n) const noexcept {
  if (grupo_ == nullptr) return 1;
  return std::max(1, n / kMinFramesPorParte);
}

ProcesoPorBloques::Parte ProcesoPorBloques::LaParte(int32_t n, int32_t partes, int32_t indice) noexcept {
  const auto borde = [&](int32_t k) { return static_cast<int32_t>(int64_t{n} * k / partes); };
  return {indice, borde(indice), borde(indice + 1) - borde(indice)};
}

void ProcesoPorBloques::Procesar(Modelo& modelo, const uint8_t* frames, size_t paso, const int32_t* campoTrg,
                                 const int32_t* campoPnt, int32_t n, bool hueco, uint64_t tick0,
                                 uint64_t pasoTick) noexcept {
  const Bloque bloque{frames, paso, campoTrg, campoPnt, n, hueco, tick0, pasoTick};
  const int32_t partes = Partes(n);
  if (partes == 1) {
    Entradas(modelo, bloque);
    Puntos(modelo, n);
    Formas(modelo, n);
    Derivados(modelo, bloque);
    return;
  }
  // Stage D takes a part two steps after A does (three with the points' second pass).
  const int32_t retraso = hayRotados_ ? 3 : 2;
  for (int32_t p = 0; p < partes + retraso; ++p) Paso(modelo, bloque, partes, p);
}

void ProcesoPorBloques::Entradas(Modelo& modelo, const Bloque& bloque) noexcept {
  const Parte todo{0, 0, bloque.n};
  auto tarea = [&](int32_t t, int32_t) { EntradaDe(modelo, bloque, t, todo); };
  Etapa(static_cast<int32_t>(modelo.Trg.size()) + GruposDePuntos(modelo), bloque.n, tarea);
}

void ProcesoPorBloques::Puntos(Modelo& modelo, int32_t n) noexcept {
  if (!hayRotados_) return;  // done with the first pass
  const Parte todo{0, 0, n};
  auto tarea = [&](int32_t p, int32_t) { SegundaPasada(modelo, static_cast<size_t>(p), todo); };
  Etapa(static_cast<int32_t>(modelo.Pnt.size()), n, tarea);
}

void ProcesoPorBloques::Formas(Modelo& modelo, int32_t n) noexcept {
  const Parte todo{0, 0, n};
  auto tarea = [&](int32_t g, int32_t hilo) { FormaDe(modelo, g, hilo, todo); };
  Etapa(static_cast<int32_t>(gruposDeFdo_.size()), n, tarea);
}

void ProcesoPorBloques::Derivados(Modelo& modelo, const Bloque& bloque) noexcept {
  const Parte todo{0, 0, bloque.n};
  MarcarIncluidos(modelo, bloque, todo);
  auto tarea = [&](int32_t t, int32_t) { DerivadoDe(modelo, bloque, t, todo); };
  Etapa(static_cast<int32_t>(modelo.Trk.size() + modelo.Var.size()), bloque.n, tarea);
}

void ProcesoPorBloques::Paso(Modelo& modelo, const Bloque& bloque, int32_t partes, int32_t paso) noexcept {
  // The stages' parts at this step; a stage whose part lies outside the block rests.
  const int32_t b = hayRotados_ ? 1 : 0;
  const auto activa = [&](int32_t parte) { return parte >= 0 && parte < partes; };
  const int32_t parteA = paso, parteB = paso - 1, parteC = paso - 1 - b, parteD = paso - 2 - b;
  const auto cuantos = [&](int32_t parte, size_t objetos) { return activa(parte) ? static_cast<int32_t>(objetos) : 0; };
  // The longest tasks first (waveform chains, triggers, tracking filters), so that the
  // short ones fill in behind them.
  const int32_t formas = cuantos(parteC, gruposDeFdo_.size());
  const int32_t triggers = cuantos(parteA, modelo.Trg.size());
  const int32_t derivados = cuantos(parteD, modelo.Trk.size() + modelo.Var.size());
  const int32_t puntos = cuantos(parteA, static_cast<size_t>(GruposDePuntos(modelo)));
  const int32_t segundas = hayRotados_ ? cuantos(parteB, modelo.Pnt.size()) : 0;
  // The gap follower is the model's alone and short: it marks A's part here, for D.
  if (activa(parteA)) MarcarIncluidos(modelo, bloque, LaParte(bloque.n, partes, parteA));
  auto tarea = [&](int32_t t, int32_t hilo) {
    if (t < formas) return FormaDe(modelo, t, hilo, LaParte(bloque.n, partes, parteC));
    if ((t -= formas) < triggers) return EntradaDe(modelo, bloque, t, LaParte(bloque.n, partes, parteA));
    if ((t -= triggers) < derivados) return DerivadoDe(modelo, bloque, t, LaParte(bloque.n, partes, parteD));
    if ((t -= derivados) < puntos) {
      return EntradaDe(modelo, bloque, static_cast<int32_t>(modelo.Trg.size()) + t, LaParte(bloque.n, partes, parteA));
    }
    SegundaPasada(modelo, static_cast<size_t>(t - puntos), LaParte(bloque.n, partes, parteB));
  };
  grupo_->Repartir(formas + triggers + derivados + puntos + segundas, tarea);
}

void ProcesoPorBloques::EntradaDe(Modelo& modelo, const Bloque& bloque, int32_t objeto, const Parte& parte) noexcept {
  const auto triggers = static_cast<int32_t>(modelo.Trg.size());
  const uint8_t* frame = bloque.frames + static_cast<size_t>(parte.desde) * bloque.paso;
  if (objeto < triggers) {
    const auto i = static_cast<size_t>(objeto);
    modelo.Trg[i].ProcesarBloque(frame, bloque.paso, bloque.campoTrg[i], parte.cant, En(trgRetardado_, i) + parte.desde,
                                 En(huecoRetardado_, i) + parte.desde, En(senalRetardada_, i) + parte.desde);
    return;
  }
  // A group of points: puntosPorTarea_ of them in order, the last group what is left.
  const int32_t desde = (objeto - triggers) * puntosPorTarea_;
  const int32_t cant = std::min(puntosPorTarea_, static_cast<int32_t>(modelo.Pnt.size()) - desde);
  PPunto* puntos[kPuntosPorTarea];
  int32_t campos[kPuntosPorTarea];
  double* escalado[kPuntosPorTarea];
  for (int32_t k = 0; k < cant; ++k) {
    const auto i = static_cast<size_t>(desde + k);
    puntos[k] = &modelo.Pnt[i];
    campos[k] = bloque.campoPnt[i];
    escalado[k] = En(escalado_, i) + parte.desde;
  }
  switch (cant) {
    case 1:
      PPunto::ProcesarMuestrasBloque<1>(puntos, frame, campos, bloque.paso, parte.cant, escalado);
      break;
    case 2:
      PPunto::ProcesarMuestrasBloque<2>(puntos, frame, campos, bloque.paso, parte.cant, escalado);
      break;
    case 3:
      PPunto::ProcesarMuestrasBloque<3>(puntos, frame, campos, bloque.paso, parte.cant, escalado);
      break;
    default:
      PPunto::ProcesarMuestrasBloque<kPuntosPorTarea>(puntos, frame, campos, bloque.paso, parte.cant, escalado);
      break;
  }
  // Without rotated points no point waits for another: both passes in one task.
  if (!hayRotados_) {
    for (int32_t k = 0; k < cant; ++k) SegundaPasada(modelo, static_cast<size_t>(desde + k), parte);
  }
}

void ProcesoPorBloques::SegundaPasada(Modelo& modelo, size_t i, const Parte& parte) noexcept {
  const int32_t j = asociado_[i];
  const double* asociado = j >= 0 ? En(escalado_, static_cast<size_t>(j)) + parte.desde : nullptr;
  // Its values land where Preparar said: in valor_ when rotated, else in escalado_.
  double* retardado = retardoLeido_[i] ? En(valorRetardado_, i) + parte.desde : nullptr;
  modelo.Pnt[i].ProcesarPuntoBloque(En(escalado_, i) + parte.desde, asociado, parte.cant, En(valor_, i) + parte.desde,
                                    retardado);
}

void ProcesoPorBloques::FormaDe(Modelo& modelo, int32_t g, int32_t hilo, const Parte& parte) noexcept {
  // Each chain reads only the points' arrays and writes only its own state and arrays.
  const GrupoDeFdo& grupo = gruposDeFdo_[static_cast<size_t>(g)];
  PFdo* fdo[kMaxCarriles];
  const double* x[kMaxCarriles];
  double* salida[kMaxCarriles];
  int32_t* posiciones[kMaxCarriles];
  int32_t salidas[kMaxCarriles];
  for (int32_t l = 0; l < grupo.Cant; ++l) {
    const auto i = static_cast<size_t>(grupo.Miembros[static_cast<size_t>(l)]);
    const int32_t p = puntoDeFdo_[i];
    fdo[l] = &modelo.Fdo[i];
    x[l] = (p >= 0 ? valorDe_[static_cast<size_t>(p)] : kCeros) + parte.desde;
    salida[l] = En(fdoMuestra_, i) + parte.desde;
    posiciones[l] = En(fdoPosicion_, i) + parte.desde;
    fdoPrevio_[DeParte(i, parte)] = fdo[l]->Valor;
  }
  BorradorDeFdo& b = *borradores_[static_cast<size_t>(hilo)];
  if (grupo.Cant == 1) {
    salidas[0] = fdo[0]->ProcesarBloque(x[0], parte.cant, salida[0], posiciones[0], b);
  } else {
    ProcesarGrupoDeFdo(fdo, x, grupo.Cant, parte.cant, salida, posiciones, salidas, b);
  }
  for (int32_t l = 0; l < grupo.Cant; ++l) {
    const auto i = static_cast<size_t>(grupo.Miembros[static_cast<size_t>(l)]);
    fdoCant_[DeParte(i, parte)] = salidas[l];
  }
}

MuestrasNuevas ProcesoPorBloques::MuestrasDe(int32_t w, const Parte& parte) const noexcept {
  if (w < 0) return {};
  const auto i = static_cast<size_t>(w);
  const size_t k = DeParte(i, parte);
  const size_t d = i * kPaso + static_cast<size_t>(parte.desde);
  return {fdoMuestra_.data() + d, fdoPosicion_.data() + d, fdoCant_[k], fdoPrevio_[k]};
}

void ProcesoPorBloques::MarcarIncluidos(Modelo& modelo, const Bloque& bloque, const Parte& parte) noexcept {
  todos_[static_cast<size_t>(parte.indice)] =
      MarcarFramesIncluidos(modelo, bloque.hueco, parte.cant, incluido_.data() + parte.desde);
}

void ProcesoPorBloques::DerivadoDe(Modelo& modelo, const Bloque& bloque, int32_t objeto, const Parte& parte) noexcept {
  const auto filtros = static_cast<int32_t>(modelo.Trk.size());
  const auto d = static_cast<size_t>(parte.desde);
  if (objeto < filtros) {
    const auto i = static_cast<size_t>(objeto);
    const int32_t g = trgDeTrk_[i], w = fdoDeTrk_[i];
    const uint16_t* trg = g >= 0 ? En(trgRetardado_, static_cast<size_t>(g)) + d : kCerosU16;
    const uint16_t* huecoTrg = g >= 0 ? En(huecoRetardado_, static_cast<size_t>(g)) + d : kCerosU16;
    const uint64_t tick0 = bloque.tick0 + static_cast<uint64_t>(parte.desde) * bloque.pasoTick;
    modelo.Trk[i].ProcesarBloque(trg, huecoTrg, MuestrasDe(w, parte), parte.cant, tick0, bloque.pasoTick);
    return;
  }
  // A variable reads its waveform's latest sample, else its point's delayed value.
  const auto i = static_cast<size_t>(objeto - filtros);
  const int32_t w = fdoDeVar_[i], p = puntoDeVar_[i];
  const uint8_t* incluido = todos_[static_cast<size_t>(parte.indice)] ? nullptr : incluido_.data() + d;
  if (w >= 0) return modelo.Var[i].ProcesarMuestras(MuestrasDe(w, parte), incluido, parte.cant);
  const double* x = p >= 0 ? En(valorRetardado_, static_cast<size_t>(p)) + d : kCeros;
  modelo.Var[i].ProcesarBloque(x, incluido, parte.cant);
}

void ProcesoPorBloques::Publicar(Modelo& modelo, int32_t f) noexcept {
  const auto k = static_cast<size_t>(f);
  for (size_t i = 0; i < modelo.Trg.size(); ++i) {
    modelo.Trg[i].TrgRetardado = En(trgRetardado_, i)[k];
    modelo.Trg[i].HuecoRetardado = En(huecoRetardado_, i)[k];
    modelo.Trg[i].SenalRetardada = En(senalRetardada_, i)[k];
  }
  const Parte todo{0, 0, 0};  // the whole block: its lists start at frame 0
  for (size_t w = 0; w < modelo.Fdo.size(); ++w) {
    const MuestrasNuevas m = MuestrasDe(static_cast<int32_t>(w), todo);
    int32_t& c = cursor_[w];
    const bool nueva = c < m.Cant && m.Posicion[c] == f;
    if (nueva) ++c;
    modelo.Fdo[w].Valor = c > 0 ? m.Valor[c - 1] : m.Previo;
    modelo.Fdo[w].NuevaMuestra = nueva;
  }
}

}  // namespace processing
