// Trigger and vector analysis on edge-word and vector files written here: display
// windows, the first-edge search, the route density rule, speeds, speed profiles, the
// nearest vector and Bode thinning.
#include <algorithm>
#include <random>

#include "fixtures.h"

namespace offline_test {
namespace {

using processing::tagVector;

class Analisis : public Carpeta {
 protected:
  void SetUp() override {
    Carpeta::SetUp();
    Usar(24000);
  }
  // A description at acquisition rate fs with update intervals of 100 ms.
  void Usar(float fs) {
    fs_ = fs;
    PLBService::Init(EnsayoDeExtraccion(fs, 100, 1, {fs}, 2), folder_.Path().string());
  }
  DateTime Muestra(int64_t k) const { return En(Inicio(), k, fs_); }
  DateTime Tick(int64_t t) const { return En(Inicio(), t, 24000); }

  void Flancos(size_t n, const std::vector<std::pair<int64_t, uint16_t>>& flancos) {
    std::vector<uint16_t> w(n, 0);
    for (const auto& [s, e] : flancos) w[static_cast<size_t>(s)] = e;
    Escribir(Archivo("1.tr"), w);
  }
  // Edges every `paso` samples from `desde`, `cantidad` of them.
  static std::vector<std::pair<int64_t, uint16_t>> Cada(int64_t desde, int64_t paso, int cantidad) {
    std::vector<std::pair<int64_t, uint16_t>> f;
    for (int i = 0; i < cantidad; ++i) f.push_back({desde + paso * i, 1});
    return f;
  }

  float fs_ = 24000;
};

TEST_F(Analisis, GetTriggerWithoutDisplayRateUsesTheAcquisitionRate) {
  // Tiempo 0.01 s at 24000: a window of 241 samples from sample 1000.
  Flancos(5000, {{1000, 1}, {1240, 1}, {1241, 1}});
  const auto t = PLBService::GetTrigger(0, 0, 0.01f, Muestra(1000), false);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (std::vector<float>{0.0f, 240 / 24000.0f}));
  Flancos(5000, {});
  EXPECT_TRUE(PLBService::GetTrigger(0, 0, 0.01f, Muestra(1000), false)->empty());
  EXPECT_FALSE(PLBService::GetTrigger(0, 0, 0.01f, Muestra(4800), false)) << "window past the end";
  EXPECT_FALSE(PLBService::GetTrigger(1, 0, 0.01f, Muestra(0), false)) << "no such trigger";
}

TEST_F(Analisis, EdgeTimesCountTheTicksBeforeTheSample) {
  Usar(8000);  // 3 ticks per sample
  Flancos(5000, {{1010, 3}, {1020, 1}, {1030, 2}});
  const auto t = PLBService::GetTrigger(0, 0, 0.01f, Muestra(1000), false);
  ASSERT_TRUE(t);
  EXPECT_EQ(*t, (std::vector<float>{10 / 8000.0f - 2 / 24000.0f, 20 / 8000.0f, 30 / 8000.0f - 1 / 24000.0f}));
}

TEST_F(Analisis, SeekFirstStartsOneDisplaySampleBeforeTheFirstEdge) {
  // Display at 3000 samples/s: 8 acquisition samples each. Fecha at sample 800.
  for (const int64_t q : {803, 808, 815, 1000}) {
    Flancos(50000, {{q, 1}, {q + 100, 1}});
    const auto t = PLBService::GetTrigger(0, 3000, 0.01f, Muestra(800), true);
    ASSERT_TRUE(t) << q;
    ASSERT_EQ(t->size(), 2u);
    const int64_t j = q - (q / 8 - 1) * 8;
    EXPECT_GE(j, 8);
    EXPECT_LE(j, 15);
    EXPECT_FLOAT_EQ((*t)[0], static_cast<float>(j) / 24000.0f) << q;
    EXPECT_FLOAT_EQ((*t)[1] - (*t)[0], 100 / 24000.0f);
  }
  // An edge in the first display sample would need a window before the start.
  Flancos(50000, {{3, 1}});
  EXPECT_FALSE(PLBService::GetTrigger(0, 3000, 0.01f, Muestra(0), true));
}

TEST_F(Analisis, SeekFirstSearchLimits) {
  // Two seconds of display samples for GetTrigger (8 × 48,000 words at 3000 samples/s),
  // 131,072 display samples for GetTriggerRout.
  const int64_t S = 800;
  Flancos(1200000, {{S + 383999, 1}});
  EXPECT_TRUE(PLBService::GetTrigger(0, 3000, 0.01f, Muestra(S), true));
  Flancos(1200000, {{S + 384000, 1}});
  EXPECT_FALSE(PLBService::GetTrigger(0, 3000, 0.01f, Muestra(S), true));
  EXPECT_EQ(PLBService::GetTriggerRpm(0, 3000, 0.01f, Muestra(S), true), 0.0f);
  Flancos(1200000, {{S + 8 * 131072 - 1, 1}});
  EXPECT_TRUE(PLBService::GetTriggerRout(0, 3000, 0.01f, Muestra(S), true));
  Flancos(1200000, {{S + 8 * 131072, 1}});
  EXPECT_FALSE(PLBService::GetTriggerRout(0, 3000, 0.01f, Muestra(S), true));
}

TEST_F(Analisis, RouteWindowsNeedTenDisplaySamplesPerEdge) {
  // Display at 100 samples/s (240 acquisition samples each), Tiempo 1.485 s: 149 display
  // samples rounded up, plus one: 150.
  for (const auto& [edges, present] : {std::pair{15, true}, std::pair{16, false}, std::pair{20, false}}) {
    Flancos(100000, Cada(1000, 2000, edges));
    const auto t = PLBService::GetTriggerRout(0, 100, 1.485f, Muestra(1000), false);
    EXPECT_EQ(t.has_value(), present) << edges << " edges";
    if (t) {
      EXPECT_EQ(t->size(), static_cast<size_t>(edges));
    }
  }
  EXPECT_FALSE(PLBService::GetTriggerRout(0, 0, 1.485f, Muestra(1000), false)) << "no default rate";
}

TEST_F(Analisis, SpeedFromTheEdgesOfTheWindow) {
  struct Caso {
    float fs;
    std::vector<std::pair<int64_t, uint16_t>> flancos;
    float rpm;
  };
  const Caso casos[] = {
      {24000, {{100, 1}}, 0},                            // one edge
      {24000, {{100, 1}, {48100, 1}}, 30},               // 48,000 ticks
      {24000, {{100, 1}, {48101, 1}}, 0},                // 48,001 ticks: below 30
      {24000, {{100, 1}, {580, 1}, {1060, 1}}, 3000},    // 480 ticks per revolution
      {8000, {{100, 3}, {16100, 1}}, 0},                 // 16,000 · 3 + 2 ticks
      {8000, {{100, 1}, {16100, 3}}, 1440000.0f / 47998},
  };
  for (const Caso& c : casos) {
    Usar(c.fs);
    Flancos(100000, c.flancos);
    EXPECT_FLOAT_EQ(PLBService::GetTriggerRpm(0, c.fs, 2.5f, Muestra(0), false), c.rpm)
        << c.fs << " " << c.flancos.size();
  }
  EXPECT_EQ(PLBService::GetTriggerRpm(0, 8000, 20.0f, Muestra(0), false), 0.0f) << "window past the end";
  EXPECT_EQ(PLBService::GetTriggerRpm(0, 0, 2.5f, Muestra(0), false), 0.0f) << "no default rate";
}

// Edges whose intervals have the given speeds [rpm] at 24000 samples/s, from sample
// 1000; returns the edges' samples.
std::vector<int64_t> Intervalos(const std::vector<int>& rpms) {
  std::vector<int64_t> s{1000};
  for (const int rpm : rpms) s.push_back(s.back() + 1440000 / rpm);
  return s;
}

TEST_F(Analisis, SpeedProfileFindsTheEdgeBetweenTheIntervalsThatPassATarget) {
  const auto instante = [](int64_t j) { return Inicio().AddTicks(j * 10000000 / 24000); };
  struct Caso {
    const char* nombre;
    std::vector<int> rpms;
    float inicial, final;
    int32_t cantidad;
    std::vector<int> bordes;  // for each target found, the edge (index) it is found at
  };
  const Caso casos[] = {
      {"run-up", {100, 200, 300}, 150, 250, 2, {1, 2}},
      {"coast-down, targets in their own order", {300, 200, 100}, 150, 250, 2, {2, 1}},
      {"bounds included, first crossing kept", {100, 200, 300}, 100, 300, 3, {1, 1, 2}},
      {"never crossed", {100, 200, 300}, 150, 350, 3, {1, 2}},
      {"negative targets never found", {100, 200, 300}, -50, 150, 3, {1}},
      {"one target", {100, 200, 300}, 150, 150, 1, {}},
      {"no target", {100, 200, 300}, 150, 150, 0, {}},
  };
  for (const Caso& c : casos) {
    const auto s = Intervalos(c.rpms);
    std::vector<std::pair<int64_t, uint16_t>> f;
    for (int64_t x : s) f.push_back({x, 1});
    Flancos(40000, f);
    const auto t = PLBService::GetTiemposDeRpm(0, c.inicial, c.final, c.cantidad, Muestra(0), Muestra(40000));
    ASSERT_TRUE(t) << c.nombre;
    std::vector<DateTime> esperado;
    for (int b : c.bordes) esperado.push_back(instante(s[static_cast<size_t>(b)]));
    EXPECT_EQ(*t, esperado) << c.nombre;
  }
  EXPECT_FALSE(PLBService::GetTiemposDeRpm(0, 100, 200, -1, Muestra(0), Muestra(40000))) << "negative count";
  EXPECT_TRUE(PLBService::GetTiemposDeRpm(0, 100, 200, 2, Muestra(5000), Muestra(5000))->empty()) << "no span";
  EXPECT_FALSE(PLBService::GetTiemposDeRpm(0, 100, 200, 2, Muestra(0), Muestra(50000))) << "past the end";
  EXPECT_FALSE(PLBService::GetTiemposDeRpm(1, 100, 200, 2, Muestra(0), Muestra(100))) << "no such trigger";
}

TEST_F(Analisis, SpeedProfileReportsInstantsFromDesde) {
  // The same run-up seen from sample 1000 on: offsets count from Desde.
  const auto s = Intervalos({100, 200, 300});
  std::vector<std::pair<int64_t, uint16_t>> f;
  for (int64_t x : s) f.push_back({x, 1});
  Flancos(40000, f);
  const auto t = PLBService::GetTiemposDeRpm(0, 150, 250, 2, Muestra(1000), Muestra(40000));
  ASSERT_TRUE(t);
  ASSERT_EQ(t->size(), 2u);
  EXPECT_EQ((*t)[0], Muestra(1000).AddTicks((s[1] - 1000) * 10000000 / 24000));
}

tagVector Registro(float amp, float fase, float rpm, uint64_t tick) {
  tagVector r{};
  r.Amp = amp;
  r.Fase = fase;
  r.Rpm = rpm;
  r.Tick = tick;
  return r;
}

TEST_F(Analisis, VectorNearestToAnInstantWithinOneUpdateInterval) {
  // Update interval 100 ms: 2400 ticks either side.
  Escribir(Archivo("1.vc"), std::vector<tagVector>{Registro(1, 10, 100, 3000), Registro(2, 20, 200, 4000),
                                                   Registro(3, 30, 300, 5000), Registro(4, 40, 400, 15000)});
  struct Caso {
    int64_t tick;
    float amp;  // 0: no vector
  };
  const Caso casos[] = {{3500, 1}, {3501, 2}, {4000, 2}, {3000 - 2400, 1}, {3000 - 2401, 0}, {7400, 3},
                        {7401, 0},  {10000, 0}, {12600, 4}, {15000 + 2400, 4}, {15000 + 2401, 0}};
  for (const Caso& c : casos) {
    float amp = -1, fase = -1, rpm = -1;
    const bool hay = PLBService::GetVector(0, Tick(c.tick), amp, fase, rpm);
    EXPECT_EQ(hay, c.amp != 0) << c.tick;
    EXPECT_EQ(amp, hay ? c.amp : -1.0f) << c.tick;
    if (hay) {
      EXPECT_EQ(fase, 10 * c.amp);
      EXPECT_EQ(rpm, 100 * c.amp);
    }
  }
  float amp = -1, fase = -1, rpm = -1;
  EXPECT_FALSE(PLBService::GetVector(1, Tick(3000), amp, fase, rpm)) << "missing file";
  Escribir(Archivo("2.vc"), std::vector<tagVector>{});
  EXPECT_FALSE(PLBService::GetVector(1, Tick(3000), amp, fase, rpm)) << "empty file";
  EXPECT_FALSE(PLBService::GetVector(2, Tick(3000), amp, fase, rpm)) << "no such variable";
  EXPECT_EQ(amp, -1.0f);
}

// A damaged record whose Tick is at or near 2^63 is only a record far away: the
// search and the Bode data find the records before it, and a damaged first record
// leaves no instant near the others.
TEST_F(Analisis, DamagedTicksNearTwoToThe63AreFarAway) {
  for (const uint64_t damaged : {uint64_t{1} << 63, ~uint64_t{0}, (uint64_t{1} << 63) - 1}) {
    SCOPED_TRACE(damaged);
    Escribir(Archivo("1.vc"), std::vector<tagVector>{Registro(1, 10, 100, 2400), Registro(2, 20, 200, 4800),
                                                     Registro(3, 30, 300, damaged)});
    float amp = -1, fase = -1, rpm = -1;
    ASSERT_TRUE(PLBService::GetVector(0, Tick(4800), amp, fase, rpm));
    EXPECT_EQ(amp, 2.0f);
    EXPECT_FALSE(PLBService::GetVector(0, Tick(1'000'000), amp, fase, rpm));
    std::vector<float> a, f, r;
    ASSERT_TRUE(PLBService::GetBode(a, f, r, 0, Tick(0), Tick(1'000'000), 0, 0));
    EXPECT_EQ(a, (std::vector<float>{1, 2}));

    Escribir(Archivo("1.vc"), std::vector<tagVector>{Registro(3, 30, 300, damaged), Registro(1, 10, 100, 2400)});
    EXPECT_FALSE(PLBService::GetVector(0, Tick(1200), amp, fase, rpm));
  }
}

TEST_F(Analisis, VectorSearchOverManyRecordsAgreesWithAPlainScan) {
  std::mt19937 azar(7);
  std::vector<tagVector> r;
  uint64_t tick = 500;
  for (int k = 0; k < 50000; ++k) {
    tick += 200 + azar() % 400;
    r.push_back(Registro(static_cast<float>(k), 0, 0, tick));
  }
  Escribir(Archivo("1.vc"), r);
  for (int i = 0; i < 300; ++i) {
    const auto x = static_cast<int64_t>(azar() % (tick + 1000));
    // Nearest record, ties to the earlier one.
    size_t mejor = 0;
    for (size_t k = 1; k < r.size(); ++k) {
      if (std::llabs(static_cast<int64_t>(r[k].Tick) - x) < std::llabs(static_cast<int64_t>(r[mejor].Tick) - x)) mejor = k;
    }
    float amp = -1, fase, rpm;
    ASSERT_TRUE(PLBService::GetVector(0, Tick(x), amp, fase, rpm)) << x;
    EXPECT_EQ(amp, static_cast<float>(mejor)) << x;
  }
}

TEST_F(Analisis, BodeKeepsARecordPerSpeedStepOrPerTimeStep) {
  // 40,000 records (more than one block), one per 1000 ticks, speed rising 3 rpm each.
  std::vector<tagVector> r;
  for (int k = 0; k < 40000; ++k) r.push_back(Registro(static_cast<float>(k), -static_cast<float>(k), 1000.0f + 3 * k, 1000u * k));
  Escribir(Archivo("1.vc"), r);
  std::vector<float> amp, fase, rpm;
  // From record 5 to record 35,000: every 4th record moved 12 rpm, the 3rd only 9.
  ASSERT_TRUE(PLBService::GetBode(amp, fase, rpm, 0, Tick(5000), Tick(35000000), 10, 1 << 30));
  ASSERT_EQ(amp.size(), (35000 - 5) / 4 + 1);
  for (size_t i = 0; i < amp.size(); ++i) {
    ASSERT_EQ(amp[i], static_cast<float>(5 + 4 * i)) << i;
    ASSERT_EQ(fase[i], -amp[i]);
    ASSERT_EQ(rpm[i], 1000.0f + 3 * amp[i]);
  }
  // A step of 100 ms (2400 ticks) and no speed step: every 3rd record.
  ASSERT_TRUE(PLBService::GetBode(amp, fase, rpm, 0, Tick(4500), Tick(35000000), 1e9f, 100));
  ASSERT_EQ(amp.size(), (35000 - 5) / 3 + 1);
  EXPECT_EQ(amp[1], 8.0f);
  EXPECT_EQ(amp.back(), static_cast<float>(5 + 3 * (amp.size() - 1)));
}

TEST_F(Analisis, BodeWithoutRecordsInRangeLeavesTheOutputs) {
  Escribir(Archivo("1.vc"), std::vector<tagVector>{Registro(1, 1, 1000, 1000), Registro(2, 2, 2000, 5000)});
  std::vector<float> amp{7}, fase{7}, rpm{7};
  EXPECT_FALSE(PLBService::GetBode(amp, fase, rpm, 0, Tick(1500), Tick(4500), 10, 100)) << "between records";
  EXPECT_FALSE(PLBService::GetBode(amp, fase, rpm, 0, Tick(6000), Tick(9000), 10, 100)) << "after them";
  EXPECT_FALSE(PLBService::GetBode(amp, fase, rpm, 0, Tick(4000), Tick(2000), 10, 100)) << "reversed";
  EXPECT_FALSE(PLBService::GetBode(amp, fase, rpm, 1, Tick(0), Tick(9000), 10, 100)) << "missing file";
  EXPECT_EQ(amp, std::vector<float>{7});
  ASSERT_TRUE(PLBService::GetBode(amp, fase, rpm, 0, Tick(0), Tick(9000), 10, 100));
  EXPECT_EQ(amp, (std::vector<float>{1, 2}));
  Escribir(Archivo("1.vc"), std::vector<tagVector>{Registro(1, 1, 1000, 1000)});
  ASSERT_TRUE(PLBService::GetBode(amp, fase, rpm, 0, Tick(1000), Tick(1000), 10, 100)) << "a single record";
  EXPECT_EQ(amp, std::vector<float>{1});
}

}  // namespace
}  // namespace offline_test
