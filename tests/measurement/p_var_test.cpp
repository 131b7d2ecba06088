// Variables: the sliding window of update intervals for every kind, and their files.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "banco.h"
#include "processing/p_var.h"

namespace {

using processing::PVar;

// A variable over a point whose delayed value the test sets frame by frame.
struct VariableDePunto {
  explicit VariableDePunto(int32_t tipo, int32_t promedios) {
    var.Config(tipo, promedios);
    var.Punto = &punto;
  }
  // One update interval of the given samples; returns the published value.
  float Intervalo(const std::vector<double>& muestras) {
    for (double x : muestras) {
      punto.ValorRetardado = x;
      var.Procesar();
    }
    var.Calcular();
    return var.Valor;
  }
  processing::PPunto punto;
  PVar var;
};

std::vector<double> Seno(double amplitud, int32_t periodos, int32_t muestrasPorPeriodo) {
  std::vector<double> x(static_cast<size_t>(periodos * muestrasPorPeriodo));
  for (size_t k = 0; k < x.size(); ++k) {
    x[k] = amplitud * std::sin(2 * banco::kPi * static_cast<double>(k) / muestrasPorPeriodo);
  }
  return x;
}

TEST(PVar, RmsOfAUnitSineOverWholePeriods) {
  VariableDePunto v(PVar::kRms, 1);
  EXPECT_NEAR(v.Intervalo(Seno(1.0, 50, 480)), 0.7071, 0.007);
}

TEST(PVar, PeakToPeakRisesOverTheFirstIntervalsOfTheWindow) {
  VariableDePunto v(PVar::kPicoAPico, 4);
  const std::vector<double> entreUnoYDos = {1.0, 1.5, 2.0, 1.25};
  for (const float esperado : {0.25f, 0.5f, 0.75f, 1.0f, 1.0f}) {
    EXPECT_FLOAT_EQ(v.Intervalo(entreUnoYDos), esperado);
  }
  VariableDePunto uno(PVar::kPicoAPico, 1);
  EXPECT_FLOAT_EQ(uno.Intervalo(entreUnoYDos), 1.0f);
}

TEST(PVar, PeakForgetsASpikePromediosIntervalsLater) {
  VariableDePunto v(PVar::kPico, 3);
  EXPECT_FLOAT_EQ(v.Intervalo({0.5, -9.0, 0.2}), 9.0f);  // largest absolute value
  EXPECT_FLOAT_EQ(v.Intervalo({0.5, -0.7}), 9.0f);
  EXPECT_FLOAT_EQ(v.Intervalo({0.4}), 9.0f);
  EXPECT_FLOAT_EQ(v.Intervalo({0.4}), 0.7f);  // the spike's interval left the window
  EXPECT_FLOAT_EQ(v.Intervalo({0.4}), 0.4f);
}

TEST(PVar, MeanOfAConstantAndRmsOverTheWindow) {
  VariableDePunto media(PVar::kMedia, 5);
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(media.Intervalo(std::vector<double>(100, 3.0)), 3.0f);

  // RMS weighs every sample of the window, whatever the interval it fell in.
  VariableDePunto rms(PVar::kRms, 2);
  rms.Intervalo(std::vector<double>(300, 1.0));
  EXPECT_FLOAT_EQ(rms.Intervalo(std::vector<double>(100, 3.0)), std::sqrt((300.0 + 900.0) / 400.0));
}

TEST(PVar, AWaveformIsPreferredToAPointAndHeldBetweenItsSamples) {
  processing::PPunto punto;
  processing::PFdo fdo;
  PVar var;
  var.Config(PVar::kMedia, 1);
  var.Punto = &punto;
  var.Fdo = &fdo;
  punto.ValorRetardado = 100;
  fdo.Valor = 2;
  for (int i = 0; i < 8; ++i) {
    fdo.NuevaMuestra = i % 4 == 0;  // a waveform at a quarter of the acquisition rate
    var.Procesar();
  }
  var.Calcular();
  EXPECT_FLOAT_EQ(var.Valor, 2.0f);
}

// A waveform's new samples over a run of blocks: (frame, value) in frame order.
struct Muestra {
  int32_t frame;
  double valor;
};

// The level kinds over a waveform given as its list of new samples, block by block, must
// leave the interval's sums, count and extremes to the bit as frame by frame with the
// value held between samples: a sample at a block's first frame (the value held before
// it covers no frame), a block without samples, ±0, NaN, an extreme held only over
// excluded frames (it must not count) or partly over them (it must), and sums where
// adding a held term once per frame and adding it times the count round differently.
TEST(PVar, ANewSampleListAccumulatesExactlyAsTheHeldValueFrameByFrame) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr int32_t kFrames = 60;
  const std::vector<int32_t> bloques = {0, 20, 21, 45, kFrames};  // block edges
  std::vector<uint8_t> incluido(kFrames, 1);
  for (int32_t f : {21, 25, 26, 27, 28, 29, 30, 31}) incluido[static_cast<size_t>(f)] = 0;
  const std::vector<std::vector<Muestra>> casos = {
      {{0, 3e8}, {5, 1.0}, {6, -0.0}, {9, 0.0}, {19, -7.5}, {21, 2.0}, {25, 6e8}, {30, -5e8}, {35, 1e-300},
       {44, 0.0}, {45, -0.0}, {50, 1e150}, {59, 3.0}},
      {{3, -0.0}, {14, kNaN}, {16, 0.5}, {20, kNaN}, {25, -60.0}, {33, 8.0}, {46, 1e17}, {47, 1.0}},
  };
  for (const int32_t tipo : {PVar::kRms, PVar::kMedia, PVar::kPico, PVar::kPicoAPico}) {
    for (size_t c = 0; c < casos.size(); ++c) {
      SCOPED_TRACE(testing::Message() << "kind " << tipo << ", case " << c);
      const std::vector<Muestra>& muestras = casos[c];
      processing::PFdo fdo;
      PVar porFrame, porLista;
      porFrame.Config(tipo, 1);
      porLista.Config(tipo, 1);
      porFrame.Fdo = &fdo;
      fdo.Valor = 0.25;  // before the first sample
      double previo = fdo.Valor;
      size_t k = 0;
      for (size_t b = 0; b + 1 < bloques.size(); ++b) {
        const int32_t desde = bloques[b], n = bloques[b + 1] - desde;
        std::vector<double> valor;
        std::vector<int32_t> posicion;
        for (int32_t f = desde; f < desde + n; ++f) {
          if (k < muestras.size() && muestras[k].frame == f) {
            fdo.Valor = muestras[k].valor;
            valor.push_back(fdo.Valor);
            posicion.push_back(f - desde);
            ++k;
          }
          if (incluido[static_cast<size_t>(f)] != 0) porFrame.Procesar();
        }
        const processing::MuestrasNuevas lista{valor.data(), posicion.data(), static_cast<int32_t>(valor.size()),
                                               previo};
        // The block with exclusions marks them; the others count every frame.
        const bool excluye = std::find(incluido.begin() + desde, incluido.begin() + desde + n, 0) !=
                             incluido.begin() + desde + n;
        porLista.ProcesarMuestras(lista, excluye ? incluido.data() + desde : nullptr, n);
        previo = fdo.Valor;
        EXPECT_EQ(std::bit_cast<uint64_t>(porLista.Suma), std::bit_cast<uint64_t>(porFrame.Suma)) << "block " << b;
        EXPECT_EQ(porLista.Cuenta, porFrame.Cuenta) << "block " << b;
        EXPECT_EQ(std::bit_cast<uint64_t>(porLista.Maximo), std::bit_cast<uint64_t>(porFrame.Maximo)) << "block " << b;
        EXPECT_EQ(std::bit_cast<uint64_t>(porLista.Minimo), std::bit_cast<uint64_t>(porFrame.Minimo)) << "block " << b;
      }
      ASSERT_EQ(k, muestras.size());
    }
  }
}

TEST(PVar, SpeedAndTrackedOrderAreCopiedAtUpdateIntervalsOnly) {
  processing::PTrigger trigger;
  PVar rpm;
  rpm.Config(PVar::kRpm, 1);
  rpm.Trigger = &trigger;
  trigger.Rpm = 1500.0f;
  rpm.Calcular();
  trigger.Rpm = 1800.0f;
  for (int i = 0; i < 100; ++i) rpm.Procesar();
  EXPECT_FLOAT_EQ(rpm.Valor, 1500.0f);
  rpm.Calcular();
  EXPECT_FLOAT_EQ(rpm.Valor, 1800.0f);

  auto trk = std::make_unique<processing::TrkFilter>();
  PVar orden;
  orden.Config(PVar::kSeguimiento, 4);
  orden.Trk = trk.get();
  trk->Amplitud = 12.5f;
  trk->Fase = 190.0f;
  trk->Rpm = 6000.0f;
  for (int i = 0; i < 100; ++i) orden.Procesar();
  EXPECT_EQ(orden.Valor, 0.0f);
  orden.Calcular();
  EXPECT_FLOAT_EQ(orden.Valor, 12.5f);
  EXPECT_FLOAT_EQ(orden.Fase, 190.0f);
  EXPECT_FLOAT_EQ(orden.Rpm, 6000.0f);
}

TEST(PVar, AnUnknownKindPublishesZero) {
  VariableDePunto v(PVar::kSinTipo, 1);
  EXPECT_EQ(v.Intervalo({5.0, 6.0}), 0.0f);
}

TEST(PVar, RecordsOneValuePerIntervalAndThePhaseOfATrackedOrder) {
  banco::CarpetaTemporal carpeta;
  VariableDePunto media(PVar::kMedia, 1);
  ASSERT_TRUE(media.var.FileOpen(carpeta.Ruta(), 1));
  auto trk = std::make_unique<processing::TrkFilter>();
  PVar orden;
  orden.Config(PVar::kSeguimiento, 1);
  orden.Trk = trk.get();
  ASSERT_TRUE(orden.FileOpen(carpeta.Ruta(), 2));
  for (int i = 1; i <= 3; ++i) {
    media.Intervalo({static_cast<double>(i)});
    ASSERT_TRUE(media.var.FileWrite());
    trk->Amplitud = 10.0f * i;
    trk->Fase = 100.0f * i;
    orden.Calcular();
    ASSERT_TRUE(orden.FileWrite());
  }
  media.var.FileClose();
  orden.FileClose();
  EXPECT_EQ(banco::LeerEntradas<float>(carpeta.Ruta() / "1.vr"), (std::vector<float>{1, 2, 3}));
  EXPECT_FALSE(std::filesystem::exists(carpeta.Ruta() / "1f.vr"));
  EXPECT_EQ(banco::LeerEntradas<float>(carpeta.Ruta() / "2.vr"), (std::vector<float>{10, 20, 30}));
  EXPECT_EQ(banco::LeerEntradas<float>(carpeta.Ruta() / "2f.vr"), (std::vector<float>{100, 200, 300}));
  // Closed: a write now fails and says so.
  EXPECT_FALSE(orden.FileWrite());
}

TEST(PVar, APhaseFileThatCannotBeCreatedLeavesNothingOpen) {
  banco::CarpetaTemporal carpeta;
  std::filesystem::create_directory(carpeta.Ruta() / "1f.vr");  // in the way of the file
  PVar orden;
  orden.Config(PVar::kSeguimiento, 1);
  EXPECT_FALSE(orden.FileOpen(carpeta.Ruta(), 1));
  EXPECT_FALSE(orden.Archivo.IsOpen());
  EXPECT_FALSE(orden.ArchivoFase.IsOpen());
}

}  // namespace
