// Exports of known data read back by readers that share nothing with the writers
// (tests/output/check_exports.py: a dataset-58 reader after the published layout, h5py,
// scipy.io.loadmat, wave and a RIFF reader), and the failures that must leave the
// destination untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>

#include "../recording/temp_folder.h"
#include "../support/python.h"
#include "output/error_de_salida.h"
#include "output/exportar_csv.h"
#include "output/exportar_hdf5.h"
#include "output/exportar_mat.h"
#include "output/exportar_wav.h"
#include "output/uff58.h"

namespace output {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The sine is a function of time, k / fs, but the small cosine runs on the sample index alone, so
// it looks the same at every rate and no series starts at exactly zero: sample 0 is 0.1. At
// amplitude 50, 25 Hz and 3000 samples/s a period is 120 samples. The sum is formed in double and
// rounded to float once, at the end.
std::vector<float> Senal(size_t n, double amplitud, double hz, double fs) {
  std::vector<float> x(n);
  for (size_t k = 0; k < n; ++k) {
    x[k] = static_cast<float>(amplitud * std::sin(2 * std::numbers::pi * hz * static_cast<double>(k) / fs) +
                              0.1 * std::cos(0.37 * static_cast<double>(k)));
  }
  return x;
}

// Two waveforms (one longer than a block of 16384, so it is written in pieces), a
// trend with its statuses and a phase, a tracked order's vectors and its Bode selection.
DatosDeExportacion Datos() {
  DatosDeExportacion d;
  d.grabacion = "rotor";
  d.descripcionJson = R"({"Fs": 24000, "Puntos": [{"Canal": 1, "Sensor": 3}], "Nota": "µm"})";
  d.encabezado = {"/data/rotor.ksn", "2024-03-18T09:30:00+01:00", "2024-03-18T09:30:41+01:00", 24000, {0x0001}, {1, 2},
                  24000 * 42};
  // 40000 samples make two full blocks of 16384 and a rest of 7232, so both the joins between
  // blocks and a short last block are covered. The 1000 samples of the second waveform fit in one
  // block.
  auto w1 = SerieEnMemoria("waveform_1", "µm", 3000, 3.0, Senal(40000, 50, 25, 3000));
  w1.descripcion = "waveform 1: point 1, displacement";
  w1.nodo = 1;
  w1.angulo = 45;
  auto w2 = SerieEnMemoria("waveform_3", "mm/s", 6000, 3.0, Senal(1000, 4, 100, 6000));
  w2.nodo = 3;
  d.formasDeOnda = {w1, w2};
  d.tendencias = {SerieEnMemoria("trend_1", "mm/s", 1, 4.0, Senal(38, 3, 0.05, 1)),
                  SerieEnMemoria("phase_10", "°", 1, 4.0, Senal(38, 90, 0.02, 1))};
  // Every status, so that a code written as another's would show.
  d.tendencias[0].estados.assign(38, entities::ValueStatus::Ok);
  // Statuses go to entries 5, 12, 19 and so on, with Ok between them. The 38 entries hold at most
  // five of them (5 + 7 · 4 = 33); a sixth would be written at 40, past the end, so the trend has
  // to grow if the list of statuses does.
  for (size_t k = 0; k < entities::kValueStatuses.size(); ++k) d.tendencias[0].estados[5 + 7 * k] = entities::kValueStatuses[k].status;
  VectoresExportables v{"vectors_10", "1X of waveform 1", "µm pp", {}, {}, {}, {}, {}, 1, 45};
  for (int i = 0; i < 300; ++i) {
    v.t.push_back(3.5 + i * 0.13);
    v.rpm.push_back(static_cast<float>(1200 + 6.1 * i));
    v.amplitud.push_back(static_cast<float>(80 + 20 * std::sin(i / 40.0)));
    v.fase.push_back(static_cast<float>(30 + 0.5 * i));
    // Entries 60 to 69 of each run of 70 are gaps, which gives 40 gaps in 300 entries. Their
    // speed, amplitude and phase stay ordinary numbers, so only the status tells them apart.
    v.estados.push_back(i % 70 >= 60 ? entities::ValueStatus::Gap : entities::ValueStatus::Ok);
  }
  d.vectores = {v};
  // The selection is a copy, so the vectors already stored in d keep all their entries. Clearing
  // the times matters to Esperado, which then leaves out the "t" key.
  VectoresExportables b = v;
  b.nombre = "bode_10";
  b.t.clear();
  for (auto* serie : {&b.rpm, &b.amplitud, &b.fase}) {
    std::vector<float> cada10;
    for (size_t i = 0; i < serie->size(); i += 10) cada10.push_back((*serie)[i]);
    *serie = cada10;
  }
  // The statuses are thinned with the same stride as the values, or they would no longer line up.
  // Of the 30 entries kept, numbers 6, 13, 20 and 27 (originals 60, 130, 200 and 270) are gaps.
  std::vector<entities::ValueStatus> cada10;
  for (size_t i = 0; i < b.estados.size(); i += 10) cada10.push_back(b.estados[i]);
  b.estados = cada10;
  d.bodes = {b};
  return d;
}

// Builds what a reader should find from the data itself, not from an exported file. Series are
// keyed by name within their group, so two with the same name in one group would overwrite each
// other here.
Json Esperado(const DatosDeExportacion& d) {
  Json j{{"recording", d.grabacion}, {"description", d.descripcionJson}};
  j["header"] = {{"file", d.encabezado.archivo}, {"start", d.encabezado.inicio}, {"end", d.encabezado.fin},
                 {"Fs", d.encabezado.fs}, {"frames", d.encabezado.frames},
                 {"trigger_words", d.encabezado.triggers}, {"channel_words", d.encabezado.canales}};
  for (const auto& [grupo, series] : {std::pair{"waveforms", &d.formasDeOnda}, std::pair{"trends", &d.tendencias}}) {
    j[grupo] = Json::object();
    for (const auto& s : *series) {
      j[grupo][s.nombre] = {{"unit", s.unidad}, {"sample_rate", s.fs}, {"t0", s.t0}, {"values", LeerSerie(s)}};
      // A series without statuses gets no "status" key at all, rather than an empty array;
      // phase_10 is such a case.
      if (s.estados.empty()) continue;
      auto& claves = j[grupo][s.nombre]["status"] = Json::array();
      for (const auto e : s.estados) claves.push_back(entities::KeyOf(e));
    }
  }
  for (const auto& [grupo, lista] : {std::pair{"vectors", &d.vectores}, std::pair{"bode", &d.bodes}}) {
    j[grupo] = Json::object();
    for (const auto& v : *lista) {
      Json e{{"unit", v.unidad}, {"speed", v.rpm}, {"amplitude", v.amplitud}, {"phase", v.fase}};
      if (!v.t.empty()) e["t"] = v.t;
      // The first push_back turns the absent entry into an array, so a list without statuses gets
      // no key here either.
      for (const auto x : v.estados) e["status"].push_back(entities::KeyOf(x));
      j[grupo][v.nombre] = e;
    }
  }
  return j;
}

// The expectation is named after the whole file name, extension included, so rotor.h5 and
// rotor.mat can be checked in the same folder. The stream is a temporary that closes at the end of
// its statement; the JSON is therefore complete on disk before Python opens it. Exit code 0 means
// agreement, and otherwise the script's output becomes the failure message.
void Comprobar(const std::string& formato, const fs::path& archivo, const Json& esperado, const fs::path& carpeta) {
  const fs::path json = carpeta / (archivo.filename().string() + ".expected.json");
  std::ofstream(json) << esperado.dump();
  const auto r = testutil::RunPython("tests/output/check_exports.py", {formato, archivo.string(), json.string()});
  EXPECT_EQ(r.code, 0) << r.output;
}

TEST(Exportar, Hdf5AndMatHoldEverythingWithUnitsAndRates) {
  testutil::TempFolder carpeta;
  const auto d = Datos();
  ExportarHdf5(carpeta / "rotor.h5", d);
  Comprobar("hdf5", carpeta / "rotor.h5", Esperado(d), carpeta.Path());
  ExportarMat(carpeta / "rotor.mat", d);
  Comprobar("mat", carpeta / "rotor.mat", Esperado(d), carpeta.Path());
}

// A waveform (real, even abscissa), a spectrum, and Bode data (complex, uneven rpm
// abscissa), ASCII and binary.
TEST(Exportar, Uff58AsciiAndBinaryReadBackByTheirFieldLayout) {
  testutil::TempFolder carpeta;
  const auto valores = Senal(1001, 50, 25, 3000);
  DatasetUff58 forma;
  forma.funcion = FuncionUff58::RespuestaTemporal;
  forma.id1 = "waveform 1: point 1, displacement";
  forma.id2 = "rotor";
  forma.id3 = FechaUff58(2024, 3, 18, 8, 30, 3);
  forma.id4 = "sensor angle 45 deg";
  forma.nodo = 1;
  forma.direccion = DireccionUff58(45);
  forma.abscisa = EjeUff58DeUnidad("time", "s");
  forma.ordenada = EjeUff58DeUnidad("displacement", "µm");
  forma.xMinimo = 3.0;
  forma.dx = 1.0 / 3000;
  forma.re.assign(valores.begin(), valores.end());
  // Copying keeps the ids, node, direction and ordinate of the waveform. The values are just its
  // first 513 samples, not a computed spectrum: only the layout is tested.
  DatasetUff58 espectro = forma;
  espectro.funcion = FuncionUff58::Espectro;
  espectro.abscisa = EjeUff58DeUnidad("frequency", "Hz");
  espectro.xMinimo = 0;
  espectro.dx = 0.732421875;
  espectro.re.resize(513);
  DatasetUff58 bode;
  bode.funcion = FuncionUff58::FuncionDeOrden;
  bode.id1 = "1X of waveform 2";
  bode.nodo = 2;
  bode.direccion = DireccionUff58(135);
  bode.abscisa = EjeUff58DeUnidad("speed", "rpm");
  bode.ordenada = EjeUff58DeUnidad("1X", "µm");
  bode.uniforme = false;
  for (int i = 0; i < 77; ++i) {
    // Amplitude and phase become real and imaginary parts, with the phase in radians. At i = 0, 80
    // at 30° gives about 69.3 and 40.
    const double a = 80 + 20 * std::sin(i / 9.0), f = (30 + 2.5 * i) * std::numbers::pi / 180;
    bode.x.push_back(1200 + 17.25 * i);
    bode.re.push_back(a * std::cos(f));
    bode.im.push_back(a * std::sin(f));
  }
  const std::vector<DatasetUff58> datasets{forma, espectro, bode};

  for (const bool binario : {false, true}) {
    Json esperado{{"binary", binario}, {"datasets", Json::array()}};
    for (const auto& ds : datasets) {
      // The unit text is passed apart from the axis because the file is expected to hold plain
      // ASCII: the ordinate's "µm" has to come back as "um".
      auto eje = [](const EjeUff58& e, const std::string& ascii) {
        return Json{{"type", static_cast<int>(e.dato)}, {"label", e.nombre}, {"unit", ascii},
                    {"length_exponent", e.exponenteDeLongitud}};
      };
      Json e{{"function", static_cast<int>(ds.funcion)}, {"node", ds.nodo}, {"direction", ds.direccion},
             {"even", ds.uniforme}, {"x0", ds.xMinimo}, {"dx", ds.dx}, {"re", ds.re},
             {"abscissa", eje(ds.abscisa, ds.abscisa.unidad)}, {"ordinate", eje(ds.ordenada, "um")},
             {"ids", {{"0", ds.id1.empty() ? "NONE" : ds.id1}}}};
      if (!ds.uniforme) e["x"] = ds.x;
      if (!ds.im.empty()) e["im"] = ds.im;
      esperado["datasets"].push_back(e);
    }
    // The ids are numbered from zero, so "2" is id3, the date built by FechaUff58 above.
    esperado["datasets"][0]["ids"]["2"] = "18-MAR-24 08:30:03";
    const fs::path archivo = carpeta / (binario ? "rotor.58b.uff" : "rotor.58.uff");
    EscribirUff58(archivo, datasets, binario);
    Comprobar("uff", archivo, esperado, carpeta.Path());
  }
  // The directions of the sensor angles, each axis owning the sector from 45° below it.
  const std::pair<double, int> direcciones[] = {{0, 1}, {44.9, 1}, {45, 2}, {90, 2}, {135, -1}, {180, -1},
                                                {225, -2}, {270, -2}, {315, 1}, {-45, 1}, {-90, -2}, {405, 2}};
  // Angles outside 0° to 360° wrap around: 405 counts as 45 and gives 2, -90 counts as 270 and
  // gives -2.
  for (const auto& [angulo, direccion] : direcciones) EXPECT_EQ(DireccionUff58(angulo), direccion) << angulo;
}

TEST(Exportar, WavPcmScaledToThePeakAndFloatAsIs) {
  testutil::TempFolder carpeta;
  auto s = SerieEnMemoria("waveform_1", "µm", 3000, 0, Senal(40000, 50, 25, 3000));
  for (const auto& [formato, nombre] : {std::pair{FormatoWav::Pcm24, "pcm24"}, std::pair{FormatoWav::Flotante32, "float32"}}) {
    const fs::path archivo = carpeta / (std::string(nombre) + ".wav");
    ExportarWav(archivo, s, formato, "2024-03-18T09:30:03+01:00");
    // The expected values are the original samples for both formats; no scaled copy is prepared
    // for PCM. The name serves both as file stem and as the format the script is told to expect.
    Comprobar("wav", archivo, {{"format", nombre}, {"rate", 3000}, {"unit", "µm"}, {"values", LeerSerie(s)}},
              carpeta.Path());
  }
  // A silent waveform has scale 1, not a division by zero.
  auto silencio = SerieEnMemoria("waveform_2", "g", 6000, 0, std::vector<float>(100, 0.0f));
  ExportarWav(carpeta / "silence.wav", silencio, FormatoWav::Pcm24, "");
  Comprobar("wav", carpeta / "silence.wav", {{"format", "pcm24"}, {"rate", 6000}, {"unit", "g"}, {"values", std::vector<float>(100, 0.0f)}},
            carpeta.Path());
}

TEST(Exportar, CsvCarriesUnitsInItsHeader) {
  std::ostringstream out;
  // A column carries either numbers or texts, and one without a unit gets a bare heading. Nine
  // significant digits are enough to restore any float, hence 0.333333343 for 1.0f / 3.
  const ColumnaCsv columnas[] = {
      {"t", "s", {0, 0.5}, {}}, {"value", "µm", {1.0f / 3, -2}, {}}, {"status", "", {}, {"ok", "gap"}}};
  EscribirCsv(out, {{"origin", "2024-03-18T09:30:00+01:00"}}, columnas);
  EXPECT_EQ(out.str(), "# origin: 2024-03-18T09:30:00+01:00\nt [s],value [µm],status\n0,0.333333343,ok\n0.5,-2,gap\n");
  const ColumnaCsv desiguales[] = {{"t", "s", {0, 0.5}, {}}, {"value", "µm", {1}, {}}};
  EXPECT_THROW(EscribirCsv(out, {}, desiguales), ErrorDeSalida);
}

TEST(Exportar, AFailureLeavesTheDestinationAsItWas) {
  testutil::TempFolder carpeta;
  const fs::path existente = carpeta / "old";
  std::ofstream(existente) << "what was there";
  auto roto = SerieEnMemoria("waveform_9", "µm", 3000, 0, Senal(100, 1, 1, 3000));
  roto.muestras = 20000;  // more than can be read
  DatosDeExportacion d = Datos();
  // The unreadable waveform comes after two good ones, so a failure must also undo whatever was
  // exported before it is reached.
  d.formasDeOnda.push_back(roto);
  DatasetUff58 vacio;
  DatasetUff58 desigual;
  desigual.re = {1, 2};
  desigual.im = {1};
  const std::pair<std::function<void()>, std::string> casos[] = {
      {[&] { ExportarHdf5(existente, d); }, "samples 0 to 16383 cannot be read"},
      {[&] { ExportarMat(existente, d); }, "cannot be read"},
      {[&] { ExportarWav(existente, roto, FormatoWav::Pcm24, ""); }, "cannot be read"},
      {[&] {
         // The copy is still unreadable as well, so the expected message also requires the rate to
         // be checked before any sample is read.
         auto lenta = roto;
         lenta.fs = 2999.5;
         ExportarWav(existente, lenta, FormatoWav::Pcm24, "");
       }, "whole sample rate"},
      {[&] { EscribirUff58(existente, std::vector<DatasetUff58>{vacio}, false); }, "has no values"},
      {[&] { EscribirUff58(existente, std::vector<DatasetUff58>{desigual}, true); }, "differ in length"},
      {[&] { ExportarHdf5(carpeta / "missing" / "x.h5", Datos()); }, "cannot create"},
      {[&] {
         auto malo = Datos();
         // A MATLAB variable name cannot begin with a digit.
         malo.tendencias[0].nombre = "1trend";
         ExportarMat(existente, malo);
       }, "not a MATLAB name"},
  };
  // Each export must throw ErrorDeSalida with the given fragment in its message. Failures here are
  // not fatal, so the remaining cases still run against the same destination.
  for (const auto& [exportar, nombra] : casos) {
    try {
      exportar();
      ADD_FAILURE() << "exported, expected: " << nombra;
    } catch (const ErrorDeSalida& e) {
      EXPECT_NE(std::string(e.what()).find(nombra), std::string::npos) << e.what();
    }
  }
  std::ifstream in(existente);
  std::string texto;
  std::getline(in, texto);
  EXPECT_EQ(texto, "what was there");
  // The old file must be the only entry left: a temporary file left behind by a failed export, or
  // a "missing" folder created on the way, would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(carpeta.Path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace output
