// Triggers and the revolution counter: analog level tracking and crossing detection,
// sub-sample edge words, invalid words, the speed and its silence limit, record files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cmath>
#include <thread>
#include <vector>

#include "medicion.h"
#include "processing/p_punto.h"
#include "processing/p_trigger.h"
#include "processing/rpm.h"

namespace {

using processing::PTrigger;

struct Flanco {
  int64_t Frame;
  uint16_t Palabra;
};

// Runs `muestras` analog samples x(n) through the trigger; the delayed edges it produced.
template <typename Senal>
std::vector<Flanco> FlancosAnalogicos(PTrigger& t, int64_t muestras, Senal x) {
  std::vector<Flanco> flancos;
  for (int64_t n = 0; n < muestras; ++n) {
    t.ProcesarAnl(static_cast<float>(x(n)));
    if (t.TrgRetardado != 0) flancos.push_back({n, t.TrgRetardado});
  }
  return flancos;
}

PTrigger Trigger(float fs, bool ascendente) {
  PTrigger t;
  t.Analogico = true;
  t.Ascendente = ascendente;
  t.Init(fs);
  return t;
}

TEST(PTrigger, AnalogSineGivesOneEdgePerPeriodAndItsSpeed) {
  // 50 Hz, 2000 mV peak-to-peak at 24000 samples/s; level 0.5, hysteresis 0.25, rising.
  // The half-sample phase keeps every crossing strictly between two samples.
  PTrigger t = Trigger(24000.0f, true);
  const auto seno = [](int64_t n) { return 1000.0 * std::sin(medicion::Fase(50.0 * (n + 0.5) / 24000)); };
  std::vector<Flanco> flancos;
  std::vector<float> rpm;
  for (int64_t n = 0; n < 24000 * 3; ++n) {
    t.ProcesarAnl(static_cast<float>(seno(n)));
    if (t.TrgRetardado != 0) {
      flancos.push_back({n, t.TrgRetardado});
      rpm.push_back(t.Rpm);
    }
  }
  ASSERT_GT(flancos.size(), 30u);
  EXPECT_GE(flancos[0].Frame, 24000 + 3825) << "no level during the first second";
  for (size_t i = 0; i < flancos.size(); ++i) {
    EXPECT_EQ(flancos[i].Palabra, 1) << "edge " << i;
    if (i > 0) {
      EXPECT_EQ(flancos[i].Frame - flancos[i - 1].Frame, 480) << "edge " << i;
    }
  }
  // The first window closes at the first edge more than half a second after the first:
  // 26 periods in 12480 ticks.
  for (size_t i = 0; i < 26; ++i) {
    EXPECT_EQ(rpm[i], 0.0f) << "edge " << i;
  }
  EXPECT_EQ(rpm[26], 3000.0f);
  EXPECT_EQ(t.Rpm, 3000.0f);
}

struct MedioPaso {
  bool Ascendente;
  double Cruce;       // where the crossing lies after the previous sample [samples]
  uint16_t Palabra;   // 2 = one tick before the sample instant, 1 = within the last tick
};

TEST(PTrigger, HalfSampleRuleAt12000) {
  const MedioPaso casos[] = {{true, 0.1, 2}, {true, 0.4, 2}, {true, 0.6, 1}, {true, 0.9, 1},
                             {false, 0.1, 2}, {false, 0.4, 2}, {false, 0.6, 1}, {false, 0.9, 1}};
  for (const MedioPaso& c : casos) {
    PTrigger t = Trigger(12000.0f, c.Ascendente);
    ASSERT_EQ(t.TicksPorMuestra, 2);
    // 50 Hz at 12000 samples/s: 240 samples per period, rising zero crossings at
    // 240k + Cruce and falling ones 120 samples later.
    const auto seno = [&](int64_t n) {
      return 1000.0 * std::sin(medicion::Fase((static_cast<double>(n) - c.Cruce) / 240));
    };
    const std::vector<Flanco> flancos = FlancosAnalogicos(t, 12000 * 3, seno);
    ASSERT_GT(flancos.size(), 50u);
    for (const Flanco& f : flancos) {
      EXPECT_EQ(f.Palabra, c.Palabra) << (c.Ascendente ? "rising" : "falling") << " crossing "
                                      << c.Cruce << " after a sample, edge at " << f.Frame;
    }
  }
}

TEST(PTrigger, SwingBelowTensionMinimaDefinesNoLevel) {
  PTrigger t = Trigger(24000.0f, true);
  const auto debil = [](int64_t n) { return 40.0 * std::sin(medicion::Fase(50.0 * n / 24000)); };
  EXPECT_TRUE(FlancosAnalogicos(t, 24000 * 4, debil).empty()) << "80 mV p-p against 100 mV";
  EXPECT_EQ(t.Rpm, 0.0f);
}

TEST(PTrigger, InvalidEdgeWordsAreIgnored) {
  // At 12000 samples/s words above 2 are invalid: a stream salted with them must give
  // exactly what the clean stream gives.
  PTrigger limpio, salado;
  limpio.Init(12000.0f);
  salado.Init(12000.0f);
  for (int64_t n = 0; n < 12000 * 4; ++n) {
    const uint16_t valido = n % 200 == 0 ? 2 : n % 200 == 77 ? 1 : 0;
    const uint16_t invalido = n % 50 == 13 ? 3 : n % 50 == 31 ? 0xFFFF : 0;
    limpio.ProcesarDig(valido);
    salado.ProcesarDig(valido != 0 ? valido : invalido);
    ASSERT_EQ(salado.TrgRetardado, limpio.TrgRetardado) << "frame " << n;
    ASSERT_EQ(salado.Rpm, limpio.Rpm) << "frame " << n;
  }
  EXPECT_GT(limpio.Rpm, 0.0f);
}

struct Silencio {
  float Fs;
  int TicksPorMuestra;
};

TEST(PTrigger, SpeedDropsToZeroOneSecondAfterTheLastEdge) {
  for (const Silencio& c : {Silencio{24000, 1}, {12000, 2}, {3000, 8}}) {
    PTrigger t;
    t.Init(c.Fs);
    const int64_t periodo = 480 / c.TicksPorMuestra;  // 3000 rev/min
    const int64_t conFlancos = static_cast<int64_t>(c.Fs) * 3;
    int64_t ultimo = -1;  // frame of the last delayed edge
    std::vector<float> rpm;
    for (int64_t n = 0; n < conFlancos + static_cast<int64_t>(c.Fs) * 2; ++n) {
      t.ProcesarDig(n < conFlancos && n % periodo == 0 ? 1 : 0);
      if (t.TrgRetardado != 0) ultimo = n;
      rpm.push_back(t.Rpm);
    }
    ASSERT_GT(ultimo, conFlancos) << "the delayed edges outlast the input ones";
    // The speed holds for 24000 ticks after the last edge and is 0 one sample later.
    const size_t limite = static_cast<size_t>(ultimo + 24000 / c.TicksPorMuestra);
    EXPECT_EQ(rpm[static_cast<size_t>(ultimo)], 3000.0f) << "at " << c.Fs;
    EXPECT_EQ(rpm[limite], 3000.0f) << "at " << c.Fs;
    EXPECT_EQ(rpm[limite + 1], 0.0f) << "at " << c.Fs;
    EXPECT_EQ(rpm.back(), 0.0f) << "at " << c.Fs;
  }
}

TEST(Rpm, EdgeEvery400SamplesReads3600AndFallsSilent) {
  processing::Rpm r;
  r.Init(24000.0f, 60.0f);  // silence limit 60 × 400 = 24000 ticks
  ASSERT_EQ(r.TicksMax, 24000u);
  // 31 edges span 12000 ticks; the 32nd, 12400 after the first, closes the window.
  for (int n = 0; n <= 31 * 400; ++n) {
    r.Procesar(n % 400 == 0 ? 1 : 0);
    if (n < 31 * 400) {
      ASSERT_EQ(r.GetRpm(), 0.0f) << "sample " << n;
    }
  }
  EXPECT_FLOAT_EQ(r.GetRpm(), 3600.0f);
  for (int n = 1; n <= 24000; ++n) r.Procesar(0);
  EXPECT_FLOAT_EQ(r.GetRpm(), 3600.0f);
  r.Procesar(0);
  EXPECT_EQ(r.GetRpm(), 0.0f);
}

TEST(Rpm, SubSampleWordsGiveTickResolution) {
  // At 3000 samples/s (8 ticks per sample) an edge every 8.125 samples (65 ticks) is
  // carried by its words; the speed is 1440000 × periods / ticks exactly.
  processing::Rpm r;
  r.Init(3000.0f, 60.0f);
  const int periodo = 65;  // [ticks]
  for (int64_t tick = 8; tick <= 8 * 3000 * 2; tick += 8) {
    // an edge in (tick − 8, tick]: its word is one more than the ticks before the sample
    const int64_t flanco = (tick / periodo) * periodo;
    r.Procesar(flanco > tick - 8 ? static_cast<uint16_t>(tick - flanco + 1) : 0);
  }
  EXPECT_FLOAT_EQ(r.GetRpm(), 1440000.0f / periodo);
}

struct Latencia {
  float Fs;
  int Muestras;
};

TEST(PTrigger, EdgesAndSamplesAreDelayedToTheWaveformLatency) {
  for (const Latencia& c : {Latencia{24000, 3825}, {12000, 1905}, {8000, 1260}, {6000, 945}}) {
    PTrigger t;
    t.Analogico = true;
    t.Init(c.Fs);
    t.ProcesarDig(1);
    int flanco = -1;
    for (int n = 1; n <= c.Muestras + 10; ++n) {
      t.ProcesarDig(0);
      if (t.TrgRetardado != 0) flanco = n;
    }
    EXPECT_EQ(flanco, c.Muestras) << "edge at " << c.Fs;
    PTrigger a = Trigger(c.Fs, true);
    int muestra = -1;
    for (int n = 0; n <= c.Muestras + 10; ++n) {
      a.ProcesarAnl(n == 0 ? 5.0f : 0.0f);
      if (a.SenalRetardada == 5.0f) muestra = n;
    }
    EXPECT_EQ(muestra, c.Muestras) << "analog sample at " << c.Fs;
  }
}

class TriggerFiles : public ::testing::Test {
 protected:
  medicion::CarpetaTemporal carpeta_;
};

TEST_F(TriggerFiles, RecordsTheDelayedEdgeWordsAndSamples) {
  PTrigger t = Trigger(1000.0f, true);  // 24 ticks per sample, 135-sample delay
  ASSERT_TRUE(t.FileOpen(carpeta_.Ruta(), 2));
  std::vector<uint16_t> palabras;
  std::vector<float> senal;
  for (int64_t n = 0; n < 2500; ++n) {
    t.ProcesarAnl(static_cast<float>(500.0 * std::sin(medicion::Fase(n / 40.3))));
    palabras.push_back(t.TrgRetardado);
    senal.push_back(t.SenalRetardada);
    if (n % 1000 == 999) {
      ASSERT_TRUE(t.FileWrite()) << "frame " << n;
    }
  }
  ASSERT_TRUE(t.FileWrite());
  t.FileClose();
  EXPECT_EQ(medicion::LeerEntradas<uint16_t>(carpeta_.Ruta() / "2.tr"), palabras);
  EXPECT_EQ(medicion::LeerEntradas<float>(carpeta_.Ruta() / "2.trv"), senal);
  EXPECT_GT(std::count_if(palabras.begin(), palabras.end(), [](uint16_t w) { return w > 1; }), 10)
      << "the file should carry sub-sample words";
}

TEST_F(TriggerFiles, DigitalTriggerWritesNoSampleFile) {
  PTrigger t;
  t.Init(24000.0f);
  ASSERT_TRUE(t.FileOpen(carpeta_.Ruta(), 1));
  for (int n = 0; n < 100; ++n) t.ProcesarDig(1);
  ASSERT_TRUE(t.FileWrite());
  t.FileClose();
  EXPECT_EQ(medicion::LeerEntradas<uint16_t>(carpeta_.Ruta() / "1.tr").size(), 100u);
  EXPECT_FALSE(std::filesystem::exists(carpeta_.Ruta() / "1.trv"));
}

TEST_F(TriggerFiles, MissingFolderFailsAndLeavesNothingOpen) {
  PTrigger t = Trigger(24000.0f, true);
  EXPECT_FALSE(t.FileOpen(carpeta_.Ruta() / "no-such-folder", 1));
  EXPECT_FALSE(t.ArchivoTrg.IsOpen());
  EXPECT_FALSE(t.ArchivoSenal.IsOpen());
  EXPECT_TRUE(t.BufferTrg.empty());
  EXPECT_TRUE(t.BufferSenal.empty());
  t.FileClose();
  t.FileClose();
}

TEST_F(TriggerFiles, MoreThanASecondBetweenWritesIsReportedNotOverrun) {
  PTrigger t;
  t.Init(100.0f);
  ASSERT_TRUE(t.FileOpen(carpeta_.Ruta(), 1));
  ASSERT_EQ(t.BufferTrg.size(), 101u);  // ⌈Fs⌉ + 1
  for (int n = 0; n < 150; ++n) t.ProcesarDig(0);
  EXPECT_FALSE(t.FileWrite()) << "49 entries were lost";
  for (int n = 0; n < 10; ++n) t.ProcesarDig(0);
  EXPECT_TRUE(t.FileWrite()) << "the next interval is whole again";
  t.FileClose();
  EXPECT_EQ(medicion::LeerEntradas<uint16_t>(carpeta_.Ruta() / "1.tr").size(), 111u);
}

TEST_F(TriggerFiles, ShortWriteIsReported) {
  // A file-size limit makes the write short (the signal it raises is ignored here).
  rlimit antes{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &antes), 0);
  PTrigger t;
  t.Init(24000.0f);
  ASSERT_TRUE(t.FileOpen(carpeta_.Ruta(), 1));
  for (int n = 0; n < 24000; ++n) t.ProcesarDig(0);
  const auto senal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limite = antes;
  limite.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limite), 0);
  const bool escrito = t.FileWrite();
  setrlimit(RLIMIT_FSIZE, &antes);
  std::signal(SIGXFSZ, senal);
  EXPECT_FALSE(escrito);
  EXPECT_EQ(t.CantTrg, 0) << "the buffered entries are discarded either way";
}

TEST(PublishedResults, ReadFromAnotherThreadWithoutALock) {
  // The facade polls speed, status and DC level while the processing thread writes them.
  PTrigger t;
  t.Init(24000.0f);
  processing::PPunto p;
  p.Init(24000.0f);
  std::atomic<bool> fin{false};
  float rpm = 0, vdc = 0;
  int32_t estado = 0;
  std::thread lector([&] {
    while (!fin.load(std::memory_order_acquire)) {
      rpm = t.Rpm;
      estado = p.Estado;
      vdc = p.Vdc;
    }
    rpm = t.Rpm;
    estado = p.Estado;
    vdc = p.Vdc;
  });
  for (int n = 0; n < 24000 * 2; ++n) {
    t.ProcesarDig(n % 480 == 0 ? 1 : 0);
    p.ProcesarMuestra(12000.0f);
  }
  fin.store(true, std::memory_order_release);
  lector.join();
  EXPECT_EQ(rpm, 3000.0f);
  EXPECT_EQ(estado, processing::PPunto::Bien);
  EXPECT_EQ(vdc, 12000.0f);
}

}  // namespace
