// Variables: the sliding window of update intervals for every kind, and their files.
#include <gtest/gtest.h>

#include <cmath>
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
