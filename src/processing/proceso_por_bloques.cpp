#include "processing/proceso_por_bloques.h"

#include <cstring>

namespace processing {
namespace {

template <typename T>
T Campo(const uint8_t* frame, int32_t offset) noexcept {
  T valor;
  std::memcpy(&valor, frame + offset, sizeof valor);  // frame fields are packed, unaligned
  return valor;
}

}  // namespace

void ProcesoPorBloques::Preparar(const Modelo& modelo, GrupoDeHilos* grupo) {
  grupo_ = grupo;
  const auto por = [](size_t objetos) { return objetos * kPaso; };
  trgRetardado_.assign(por(modelo.Trg.size()), 0);
  huecoRetardado_.assign(por(modelo.Trg.size()), 0);
  senalRetardada_.assign(por(modelo.Trg.size()), 0.0f);
  valor_.assign(por(modelo.Pnt.size()), 0.0);
  valorRetardado_.assign(por(modelo.Pnt.size()), 0.0);
  fdoValor_.assign(por(modelo.Fdo.size()), 0.0);
  fdoNueva_.assign(por(modelo.Fdo.size()), 0);
  const size_t hilos = grupo != nullptr ? static_cast<size_t>(grupo->Hilos()) : 1;
  while (borradores_.size() < hilos) borradores_.push_back(std::make_unique<BorradorDeFdo>());
}

void ProcesoPorBloques::Entradas(Modelo& modelo, const uint8_t* frames, size_t paso, const int32_t* campoTrg,
                                 const int32_t* campoPnt, int32_t n) noexcept {
  for (size_t i = 0; i < modelo.Trg.size(); ++i) {
    PTrigger& trg = modelo.Trg[i];
    const uint8_t* frame = frames;
    for (int32_t f = 0; f < n; ++f, frame += paso) {
      if (trg.Analogico) {
        trg.ProcesarAnl(Campo<float>(frame, campoTrg[i]));
      } else {
        trg.ProcesarDig(Campo<uint16_t>(frame, campoTrg[i]));
      }
      const size_t k = DeFrame(f, i, modelo.Trg.size());
      trgRetardado_[k] = trg.TrgRetardado;
      huecoRetardado_[k] = trg.HuecoRetardado;
      senalRetardada_[k] = trg.SenalRetardada;
    }
  }
  const uint8_t* frame = frames;
  for (int32_t f = 0; f < n; ++f, frame += paso) {
    for (size_t i = 0; i < modelo.Pnt.size(); ++i) modelo.Pnt[i].ProcesarMuestra(Campo<float>(frame, campoPnt[i]));
    for (size_t i = 0; i < modelo.Pnt.size(); ++i) {
      PPunto& pnt = modelo.Pnt[i];
      pnt.ProcesarPunto();
      valor_[En(i, f)] = pnt.Valor;
      valorRetardado_[DeFrame(f, i, modelo.Pnt.size())] = pnt.ValorRetardado;
    }
  }
}

void ProcesoPorBloques::Formas(Modelo& modelo, int32_t n) noexcept {
  static const double kSinPunto[kMaxBloque] = {};  // a waveform left without its point reads 0
  // Each chain reads only the points' arrays and writes only its own state and arrays.
  auto cadena = [&](int32_t w, int32_t hilo) {
    const auto i = static_cast<size_t>(w);
    PFdo& fdo = modelo.Fdo[i];
    const double* x = kSinPunto;
    if (fdo.Punto != nullptr) x = &valor_[En(static_cast<size_t>(fdo.Punto - modelo.Pnt.data()), 0)];
    fdo.ProcesarBloque(x, n, &fdoNueva_[En(i, 0)], &fdoValor_[En(i, 0)], *borradores_[static_cast<size_t>(hilo)]);
  };
  const auto cadenas = static_cast<int32_t>(modelo.Fdo.size());
  // Below this a hand-out's wake-ups cost about what the chains' work does.
  constexpr int32_t kMinFramesParaRepartir = 1024;
  if (grupo_ != nullptr && n >= kMinFramesParaRepartir) {
    grupo_->Repartir(cadenas, cadena);
  } else {
    for (int32_t w = 0; w < cadenas; ++w) cadena(w, 0);
  }
}

void ProcesoPorBloques::Publicar(Modelo& modelo, int32_t f) noexcept {
  for (size_t i = 0; i < modelo.Trg.size(); ++i) {
    const size_t k = DeFrame(f, i, modelo.Trg.size());
    modelo.Trg[i].TrgRetardado = trgRetardado_[k];
    modelo.Trg[i].HuecoRetardado = huecoRetardado_[k];
    modelo.Trg[i].SenalRetardada = senalRetardada_[k];
  }
  const double* retardados = &valorRetardado_[DeFrame(f, 0, modelo.Pnt.size())];
  for (size_t i = 0; i < modelo.Pnt.size(); ++i) modelo.Pnt[i].ValorRetardado = retardados[i];
  for (size_t w = 0; w < modelo.Fdo.size(); ++w) {
    modelo.Fdo[w].Valor = fdoValor_[En(w, f)];
    modelo.Fdo[w].NuevaMuestra = fdoNueva_[En(w, f)] != 0;
  }
}

}  // namespace processing
