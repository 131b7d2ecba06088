// Fixtures of the offline reader's tests: recording folders and raw files written byte
// by byte after the recording formats, test descriptions built in code, and instants
// that land exactly on a sample.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../recording/temp_folder.h"
#include "entities/ensayo.h"
#include "offline/plb_service.h"
#include "platform/datetime.h"
#include "processing/trk_filter.h"
#include "recording/ksn_file.h"

namespace offline_test {

namespace E = Corvel::Brantel::Analyzer::Entitys;
using Corvel::Brantel::Analyzer::Service::PLBService;
using Corvel::Brantel::Analyzer::Service::RProcces;
using platform::DateTime;

// A fixed local start for descriptions and recordings: 2024-03-18 09:30:00.
inline DateTime Inicio() {
  platform::DateParts p;
  p.year = 2024;
  p.month = 3;
  p.day = 18;
  p.hour = 9;
  p.minute = 30;
  return *DateTime::FromParts(p);
}

// The instant of sample `muestras` at rate fs [samples/s] after `origen`, rounded up to
// the next 100 ns so that truncating it back gives exactly that sample.
inline DateTime En(DateTime origen, int64_t muestras, double fs) {
  const double ticks = static_cast<double>(muestras) * 1e7 / fs;
  return origen.AddTicks(static_cast<int64_t>(std::ceil(ticks - 1e-6)));
}

template <typename T>
void Escribir(const std::filesystem::path& archivo, const std::vector<T>& entradas) {
  std::ofstream out(archivo, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(entradas.data()), static_cast<std::streamsize>(entradas.size() * sizeof(T)));
  ASSERT_TRUE(out.good()) << archivo;
}

template <typename T>
std::vector<T> Leer(const std::filesystem::path& archivo) {
  const auto bytes = testutil::ReadAll(archivo);
  std::vector<T> entradas(bytes.size() / sizeof(T));
  if (!entradas.empty()) std::memcpy(entradas.data(), bytes.data(), entradas.size() * sizeof(T));
  return entradas;
}

// A raw file: header, input words and packed frames.
struct Grabacion {
  recording::tagKSNFileHeader Encabezado{};
  std::vector<uint16_t> Triggers;
  std::vector<uint16_t> Canales;
  std::vector<uint8_t> Frames;

  Grabacion(DateTime inicioLocal, float fs, std::vector<uint16_t> triggers, std::vector<uint16_t> canales)
      : Encabezado(recording::NuevoEncabezado(inicioLocal.ToUtc(), fs, static_cast<uint16_t>(triggers.size()),
                                              static_cast<uint16_t>(canales.size()))),
        Triggers(std::move(triggers)),
        Canales(std::move(canales)) {}

  size_t BytesPorFrame() const {
    size_t bytes = 4 * Canales.size();
    for (uint16_t w : Triggers) bytes += static_cast<size_t>(recording::BytesDeCampoDeTrigger(w));
    return bytes;
  }
  template <typename T>
  void Agregar(T valor) {
    const size_t at = Frames.size();
    Frames.resize(at + sizeof valor);
    std::memcpy(Frames.data() + at, &valor, sizeof valor);
  }
  void Guardar(const std::filesystem::path& archivo) const {
    std::ofstream out(archivo, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(&Encabezado), sizeof Encabezado);
    out.write(reinterpret_cast<const char*>(Triggers.data()), static_cast<std::streamsize>(2 * Triggers.size()));
    out.write(reinterpret_cast<const char*>(Canales.data()), static_cast<std::streamsize>(2 * Canales.size()));
    out.write(reinterpret_cast<const char*>(Frames.data()), static_cast<std::streamsize>(Frames.size()));
    ASSERT_TRUE(out.good()) << archivo;
  }
};

// Description builders.
inline std::shared_ptr<E::Ensayo> Ensayo(float fs, int32_t tactMs, int32_t testS = 0) {
  auto esy = std::make_shared<E::Ensayo>();
  esy->Fs(fs);
  esy->TiempoDeActualizacion(tactMs);
  esy->TiempoDeMedicion(tactMs);
  esy->TiempoDeEstablecimiento(testS);
  esy->FechaInicial(Inicio());
  esy->ProcesarTodo(true);
  return esy;
}

inline std::shared_ptr<E::Punto> Punto(int32_t canal, std::shared_ptr<E::Trigger> trigger = nullptr) {
  auto p = std::make_shared<E::Punto>();
  p->Canal(canal);
  p->Sensibilidad(1);
  p->VdcCheck(false);
  p->Trigger(std::move(trigger));
  return p;
}

inline std::shared_ptr<E::Trigger> TriggerDigital(int32_t entrada) {
  auto t = std::make_shared<E::Trigger>();
  t->TriggerIndex(entrada);
  t->NivelDeDisparo(50);
  t->NivelDeHisteresis(25);
  t->TensionMinima(1);
  return t;
}

inline std::shared_ptr<E::FormaDeOnda> Forma(std::shared_ptr<E::Punto> punto, float fs, float fmin = 2, float fmax = 1000) {
  auto f = std::make_shared<E::FormaDeOnda>();
  f->Punto(std::move(punto));
  f->Fs(fs);
  f->Fmin(fmin);
  f->Fmax(fmax);
  return f;
}

inline std::shared_ptr<E::Variable> Variable(E::TipoDeVariable tipo) {
  auto v = std::make_shared<E::Variable>();
  v->Tipo(tipo);
  return v;
}

// A description with `triggers` triggers, `formas` waveforms of the given rates (all
// on one point) and `variables` plain variables: enough for the extraction operations,
// which only read lists and rates.
inline std::shared_ptr<E::Ensayo> EnsayoDeExtraccion(float fs, int32_t tactMs, int triggers,
                                                     const std::vector<float>& formas, int variables) {
  auto esy = Ensayo(fs, tactMs);
  E::Ensayo::ListaDeTriggers t;
  for (int i = 0; i < triggers; ++i) t.push_back(TriggerDigital(i + 1));
  auto punto = Punto(1, t.empty() ? nullptr : t[0]);
  E::Ensayo::ListaDeFormasDeOnda f;
  for (float r : formas) f.push_back(Forma(punto, r));
  E::Ensayo::ListaDeVariables v;
  for (int i = 0; i < variables; ++i) v.push_back(Variable(E::TipoDeVariable::Rms));
  esy->Puntos({punto});
  esy->Triggers(t);
  esy->FormasDeOnda(f);
  esy->Variables(v);
  return esy;
}

// Each test starts with no recording open and its own folder.
class Carpeta : public testing::Test {
 protected:
  void SetUp() override { PLBService::Close(); }
  void TearDown() override { PLBService::Close(); }
  std::filesystem::path Archivo(const std::string& nombre) const { return folder_ / nombre; }

  testutil::TempFolder folder_;
};

}  // namespace offline_test
