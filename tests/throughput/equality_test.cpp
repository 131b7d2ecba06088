// Throughput work must not change a single bit: the derived files of a recording with
// gaps and a run-up, processed offline (at 1, 2 and 8 threads) and live, are compared
// with the hashes kept in
// hashes_kept.txt (made before the processing was reorganised), and live and offline
// with each other on every record they both cover.
//
// The recording: 40 s at 24000 frames/s, a shaft running up from 8 to 48 Hz, probes
// with 1X and 2X, accelerometers with 1X and a bearing-like tone, and two gaps filled
// with zero frames as a stream motor fills them. The descriptions treat gaps, repair
// the tachometers and fit half of the tracked orders exactly. Live, the frame source plays the
// recording without the gaps and writes the gaps itself (zero frames and gap marks),
// so both sides see the same frames.
//
// BRT_WRITE_KEPT_HASHES=<file> writes the table instead of checking it; that is how
// hashes_kept.txt was made, and it is only ever redone when a change is meant to alter
// the derived files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../loop/live_run.h"
#include "../measurement/ensayo_mayor.h"
#include "../recording/temp_folder.h"
#include "entities/ensayo_json.h"
#include "offline/plb_service.h"
#include "processing/trk_filter.h"
#include "recording/huecos.h"
#include "recording/ksn_file.h"

namespace throughput_test {
namespace {

namespace E = Corvel::Brantel::Analyzer::Entitys;
using Corvel::Brantel::Analyzer::Service::PLBService;
using Corvel::Brantel::Analyzer::Service::RProcces;
using engine::testsource::Fuente;
using engine::testsource::Hueco;

constexpr int64_t kFrames = 40 * 24000;
const std::vector<Hueco> kHuecos = {{372000, 600}, {624123, 5000}};

std::filesystem::path Fuentes() {
  const char* dir = std::getenv("BRT_SOURCE_DIR");
  return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::current_path();
}

std::string LeerTexto(const std::filesystem::path& archivo) {
  std::ifstream in(archivo);
  std::stringstream texto;
  texto << in.rdbuf();
  return texto.str();
}

struct Caso {
  const char* Nombre;
  std::shared_ptr<E::Ensayo> (*Descripcion)();
};

// The measurement-quality options on: gaps treated as gaps, the tachometers repaired,
// and every other tracked order fitted exactly (the rest by correlation, so that both
// ways are covered).
std::shared_ptr<E::Ensayo> ConOpciones(std::shared_ptr<E::Ensayo> esy) {
  esy->TratarHuecos(true);
  for (const auto& t : esy->Triggers()) t->ToleranciaDeReparacion(30);
  bool exacto = true;
  for (const auto& v : esy->Variables()) {
    if (v->Tipo() != E::TipoDeVariable::Orden) continue;
    v->SeguimientoExacto(exacto);
    exacto = !exacto;
  }
  return esy;
}

std::shared_ptr<E::Ensayo> KitDeRotor() {
  return ConOpciones(
      E::EnsayoFromJson(LeerTexto(Fuentes() / "bench/peer/rotor-kit-samples.json"), "rotor-kit-samples.json"));
}

std::shared_ptr<E::Ensayo> Mayor() {
  auto esy = ensayo_mayor::Construir();
  esy->TiempoDeEstablecimiento(4);
  esy->ProcesarTodo(true);
  esy->GrabarSensores(true);
  return ConOpciones(esy);
}

const Caso kCasos[] = {{"rotor_kit", KitDeRotor}, {"largest", Mayor}};

// Shaft angle at frame k [revolutions]: 8 Hz rising by 1 Hz/s.
double Vueltas(int64_t k) {
  const double t = static_cast<double>(k) / 24000.0;
  return 8 * t + 0.5 * t * t;
}

// The recording of `esy`'s inputs: analog triggers (TipoDeTrg 1) as a 1000 mV sine of
// the shaft, others as edge words; probes (Sensor 3) around -10 V, other points around
// 12 V. Frames inside `huecos` are zero.
void EscribirGrabacion(const E::Ensayo& esy, const std::vector<Hueco>& huecos, const std::filesystem::path& archivo) {
  std::vector<uint16_t> triggers, canales;
  std::vector<bool> analogicos, sondas;
  for (const auto& t : esy.Triggers()) {
    analogicos.push_back(static_cast<int>(t->TipoDeTrg()) == 1);
    triggers.push_back(static_cast<uint16_t>(t->TriggerIndex() | (analogicos.back() ? recording::kTriggerAnalogico : 0)));
  }
  for (const auto& p : esy.Puntos()) {
    canales.push_back(static_cast<uint16_t>(p->Canal()));
    sondas.push_back(p->Sensor() == E::TipoDeSensor::Proximetro);
  }
  const auto encabezado = recording::NuevoEncabezado(platform::DateTime::NowUtc().TruncatedToSecond(), 24000,
                                                     static_cast<uint16_t>(triggers.size()),
                                                     static_cast<uint16_t>(canales.size()));
  std::ofstream out(archivo, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(&encabezado), sizeof encabezado);
  out.write(reinterpret_cast<const char*>(triggers.data()), static_cast<std::streamsize>(2 * triggers.size()));
  out.write(reinterpret_cast<const char*>(canales.data()), static_cast<std::streamsize>(2 * canales.size()));
  std::vector<char> frame;
  const auto poner = [&frame](auto valor) {
    const size_t at = frame.size();
    frame.resize(at + sizeof valor);
    std::memcpy(frame.data() + at, &valor, sizeof valor);
  };
  for (int64_t k = 0; k < kFrames; ++k) {
    const bool enHueco = std::any_of(huecos.begin(), huecos.end(), [k](const Hueco& h) {
      return k >= int64_t{h.Frame} && k < int64_t{h.Frame} + int64_t{h.Frames};
    });
    const double vueltas = Vueltas(k);
    const double th = 2 * 3.141592653589793 * vueltas;
    frame.clear();
    for (size_t t = 0; t < triggers.size(); ++t) {
      const double desfase = 0.1 * static_cast<double>(t);
      if (analogicos[t]) {
        poner(enHueco ? 0.0f : static_cast<float>(1000 * std::sin(th - desfase)));
      } else {
        const bool flanco = k > 0 && std::floor(Vueltas(k) - desfase) > std::floor(Vueltas(k - 1) - desfase);
        poner(static_cast<uint16_t>(!enHueco && flanco ? 1 : 0));
      }
    }
    for (size_t p = 0; p < canales.size(); ++p) {
      const double fase = 0.3 * static_cast<double>(p);
      const double mV = sondas[p] ? -10000 + 300 * std::cos(th - fase) + 60 * std::cos(2 * th)
                                  : 12000 + 100 * std::cos(th - fase) +
                                        30 * std::sin(2 * 3.141592653589793 * 2000.25 * static_cast<double>(k) / 24000);
      poner(enHueco ? 0.0f : static_cast<float>(mV));
    }
    out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
  }
  ASSERT_TRUE(out.good()) << archivo;
}

bool EsDerivado(const std::filesystem::path& archivo) {
  const std::string ext = archivo.extension().string();
  return ext == ".tr" || ext == ".trv" || ext == ".wf" || ext == ".vr" || ext == ".vc";
}

uint64_t Fnv1a(const auto& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

// File name → hash of every derived file of `carpeta`.
std::map<std::string, uint64_t> Huellas(const std::filesystem::path& carpeta) {
  std::map<std::string, uint64_t> huellas;
  for (const auto& entrada : std::filesystem::directory_iterator(carpeta)) {
    if (EsDerivado(entrada.path())) huellas[entrada.path().filename().string()] = Fnv1a(testutil::ReadAll(entrada.path()));
  }
  return huellas;
}

// The kept table: lines "<case> <offline|live> <file> <hash as hex>".
using Tabla = std::map<std::string, std::map<std::string, uint64_t>>;

Tabla& Guardadas() {
  static Tabla tabla = [] {
    Tabla t;
    std::ifstream in(Fuentes() / "tests/throughput/hashes_kept.txt");
    std::string caso, modo, archivo, hex;
    while (in >> caso >> modo >> archivo >> hex) t[caso + " " + modo][archivo] = std::stoull(hex, nullptr, 16);
    return t;
  }();
  return tabla;
}

// Checks `huellas` against the kept table, or adds them to the file named by
// BRT_WRITE_KEPT_HASHES.
void Comparar(const std::string& clave, const std::map<std::string, uint64_t>& huellas) {
  ASSERT_GT(huellas.size(), 5u) << clave << ": too few derived files";
  if (const char* destino = std::getenv("BRT_WRITE_KEPT_HASHES")) {
    std::ofstream out(destino, std::ios::app);
    for (const auto& [archivo, h] : huellas) out << clave << ' ' << archivo << ' ' << std::hex << h << std::dec << '\n';
    return;
  }
  const auto it = Guardadas().find(clave);
  ASSERT_NE(it, Guardadas().end()) << clave << ": no kept hashes";
  for (const auto& [archivo, h] : it->second) {
    const auto hecho = huellas.find(archivo);
    ASSERT_NE(hecho, huellas.end()) << clave << ": " << archivo << " was not written";
    EXPECT_EQ(hecho->second, h) << clave << ": " << archivo << " differs from the kept hash";
  }
  EXPECT_EQ(huellas.size(), it->second.size()) << clave << ": files written that were not kept";
}

struct Entrada {
  size_t Bytes;  // of one record
  int64_t FramesPorEntrada;
};

// The bytes of every record of `a` and `b` that covers the same frames, given that `b`'s
// first record is `desplazamiento` frames after `a`'s.
void CompararSolapados(const std::filesystem::path& a, const std::filesystem::path& b, int64_t desplazamiento,
                       Entrada e) {
  const auto va = testutil::ReadAll(a), vb = testutil::ReadAll(b);
  ASSERT_EQ(desplazamiento % e.FramesPorEntrada, 0) << b;
  const auto salto = static_cast<size_t>(desplazamiento / e.FramesPorEntrada) * e.Bytes;
  ASSERT_GT(va.size(), salto + 10 * e.Bytes) << a << ": too short to overlap " << b;
  const size_t comunes = std::min(va.size() - salto, vb.size()) / e.Bytes * e.Bytes;
  ASSERT_GT(comunes, 10 * e.Bytes) << b;
  EXPECT_EQ(0, std::memcmp(va.data() + salto, vb.data(), comunes)) << a << " and " << b << " differ where both cover";
}

// Vector records of the same revolution (ticks `desplazamiento` apart) are equal.
void CompararVectores(const std::filesystem::path& a, const std::filesystem::path& b, int64_t desplazamiento) {
  using processing::tagVector;
  const auto va = testutil::ReadAll(a), vb = testutil::ReadAll(b);
  std::vector<tagVector> ra(va.size() / sizeof(tagVector)), rb(vb.size() / sizeof(tagVector));
  std::memcpy(ra.data(), va.data(), ra.size() * sizeof(tagVector));
  std::memcpy(rb.data(), vb.data(), rb.size() * sizeof(tagVector));
  size_t j = 0, comparados = 0;
  for (const tagVector& r : rb) {
    // An exactly fitted revolution is published a few revolutions after it closed; one
    // that closed before b's files opened must not appear in them at all.
    const uint64_t tick = r.Tick + static_cast<uint64_t>(desplazamiento);
    while (j < ra.size() && ra[j].Tick < tick) ++j;
    if (j == ra.size()) break;
    const uint64_t enA = ra[j].Tick, enB = r.Tick;  // packed: copy out
    EXPECT_EQ(enA, tick) << b << ": a record at tick " << enB << " of no revolution of " << a;
    EXPECT_EQ(0, std::memcmp(&ra[j], &r, sizeof r - sizeof r.Tick)) << b << " at tick " << r.Tick;
    ++comparados;
  }
  EXPECT_GT(comparados, 50u) << b;
}

class Igualdad : public testutil::LiveRun, public testing::WithParamInterface<Caso> {
 protected:
  testutil::TempFolder folder_;
};

TEST_P(Igualdad, OfflineAndLiveFilesAreThoseKeptAndAgreeWhereBothCover) {
  const Caso& caso = GetParam();
  auto esy = caso.Descripcion();
  const auto conHuecos = folder_ / "gaps.ksn";
  const auto sinHuecos = folder_ / "source.ksn";
  ASSERT_NO_FATAL_FAILURE(EscribirGrabacion(*esy, kHuecos, conHuecos));
  ASSERT_NO_FATAL_FAILURE(EscribirGrabacion(*esy, {}, sinHuecos));
  // The gap record beside the raw file, as the live loop writes it, so that offline
  // processing knows the zero frames as gaps too.
  std::vector<recording::tagKSNFileHueco> registro;
  for (const Hueco& h : kHuecos) registro.push_back({h.Frame, h.Frames});
  std::filesystem::create_directories(folder_ / "gaps");
  ASSERT_TRUE(recording::EscribirHuecos(folder_ / "gaps", registro));

  // Offline at 1, 2 and 8 threads, each into its own folder; the last one is compared
  // with the live files below.
  const auto fuera = folder_ / "offline";
  int64_t aperturaFuera = 0;
  for (int32_t hilos : {1, 2, 8}) {
    SCOPED_TRACE(std::to_string(hilos) + " threads");
    const auto carpeta = hilos == 8 ? fuera : folder_ / ("offline-" + std::to_string(hilos));
    PLBService::Init(esy, carpeta.string());
    PLBService::Hilos(hilos);
    ASSERT_TRUE(PLBService::Open(conHuecos.string())) << PLBService::UltimoError();
    ASSERT_EQ(PLBService::Procesar(nullptr), RProcces::Bien) << PLBService::UltimoError();
    const auto inicioFuera = PLBService::InicioDeDerivados();
    ASSERT_TRUE(inicioFuera.has_value());
    aperturaFuera = (inicioFuera->Ticks() - PLBService::FechaInicial().Ticks()) * 24000 / 10000000;
    PLBService::Close();
    PLBService::Hilos(1);
    ASSERT_NO_FATAL_FAILURE(Comparar(std::string(caso.Nombre) + " offline", Huellas(carpeta)));
  }
  const auto huellasFuera = Huellas(fuera);

  testutil::KSNService::Config(caso.Descripcion());
  std::atomic<bool> guardado{false};
  onReady_ = [&](int) {
    if (!guardado.exchange(true)) testutil::KSNService::Save((folder_ / "live.ksn").string());
  };
  Fuente fuente;
  fuente.ArchivoKsn = sinHuecos;
  fuente.Huecos = kHuecos;
  RunToEnd(fuente);
  ASSERT_EQ(Disconnected(), 0);
  const auto vivo = folder_ / "live";
  ASSERT_NO_FATAL_FAILURE(Comparar(std::string(caso.Nombre) + " live", Huellas(vivo)));

  // The live raw file starts at the frame where the live files opened.
  const auto crudoVivo = testutil::ReadAll(folder_ / "live.ksn");
  const auto crudo = testutil::ReadAll(conHuecos);
  const auto disposicion = [](const auto& bytes) {
    recording::tagKSNFileHeader h{};
    std::memcpy(&h, bytes.data(), sizeof h);
    const size_t datos = sizeof h + 2 * (size_t{h.CantTriggers} + h.CantCanales);
    return std::pair{datos, (bytes.size() - datos)};
  };
  const auto [datosVivo, bytesVivo] = disposicion(crudoVivo);
  const auto [datos, bytes] = disposicion(crudo);
  const size_t frameBytes = bytes / static_cast<size_t>(kFrames);
  ASSERT_GT(bytesVivo, 64 * frameBytes);
  int64_t aperturaVivo = -1;
  for (int64_t k = 0; k + 64 <= kFrames; ++k) {
    if (std::memcmp(crudo.data() + datos + static_cast<size_t>(k) * frameBytes, crudoVivo.data() + datosVivo,
                    64 * frameBytes) == 0) {
      aperturaVivo = k;
      break;
    }
  }
  ASSERT_GE(aperturaVivo, 0) << "the live raw file holds frames that are not the recording's";

  // Whichever side opened first, the other's records are compared where both cover.
  const bool vivoPrimero = aperturaVivo <= aperturaFuera;
  const auto& primero = vivoPrimero ? vivo : fuera;
  const auto& segundo = vivoPrimero ? fuera : vivo;
  const int64_t d = vivoPrimero ? aperturaFuera - aperturaVivo : aperturaVivo - aperturaFuera;
  const int64_t framesPorIntervalo = esy->TiempoDeActualizacion() * 24;
  for (const auto& [archivo, h] : huellasFuera) {
    const std::filesystem::path nombre = archivo;
    const std::string ext = nombre.extension().string();
    if (ext == ".vc") {
      CompararVectores(primero / nombre, segundo / nombre, d);
      continue;
    }
    Entrada e{4, 1};
    if (ext == ".tr") e = {2, 1};
    if (ext == ".vr") e = {4, framesPorIntervalo};
    if (ext == ".wf") {
      const size_t f = static_cast<size_t>(std::stoi(nombre.stem().string())) - 1;
      e = {4, static_cast<int64_t>(24000 / esy->FormasDeOnda()[f]->Fs())};
    }
    CompararSolapados(primero / nombre, segundo / nombre, d, e);
  }
}

INSTANTIATE_TEST_SUITE_P(Casos, Igualdad, testing::ValuesIn(kCasos),
                         [](const testing::TestParamInfo<Caso>& i) { return std::string(i.param.Nombre); });

}  // namespace
}  // namespace throughput_test
