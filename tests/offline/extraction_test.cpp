// Extraction from derived files written here byte by byte: envelopes and their bin
// boundaries, averaged trends, blocks by time and by revolutions with synchronous
// averaging, silence limits, cancellation and the refusals.
#include <cmath>
#include <limits>

#include "fixtures.h"

namespace offline_test {
namespace {

// At this rate a tick of the edge words, 1/24000 s, is as long as one acquisition sample, so most
// tests can count in samples alone.
constexpr double kFs = 24000;
constexpr int32_t kTact = 100;  // [ms]: 2400 acquisition samples per value

// Waveform 0 at 24000 samples/s, waveform 1 at 3000; trigger 0; variables 0 and 1.
class Extraccion : public Carpeta {
 protected:
  // No raw recording is opened: the extractions read the derived files that each test writes into
  // the folder. File names count from 1 and indices from 0, so waveform 0 is 1.wf, variable 0 is
  // 1.vr with its phase in 1f.vr, and trigger 0 is 1.tr.
  void SetUp() override {
    Carpeta::SetUp();
    esy_ = EnsayoDeExtraccion(static_cast<float>(kFs), kTact, 1, {24000, 3000}, 2);
    PLBService::Init(esy_, folder_.Path().string());
  }

  // The instant of sample k at the rate fs. A waveform slower than the acquisition needs its own
  // rate here, or the instant falls somewhere else.
  DateTime Muestra(int64_t k, double fs = kFs) const { return En(Inicio(), k, fs); }
  DateTime Intervalo(int64_t u) const { return Muestra(u * 2400); }

  // Samples 0, 1, 2, ... as the values of a file of n entries.
  void Rampa(const std::string& nombre, size_t n) {
    // As each value is its own index, the first value of a block tells where it was read from, and
    // the mean of several blocks tells the mean of their starts.
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(i);
    Escribir(Archivo(nombre), x);
  }

  // An edge-word file of n words with edges at `flancos` (sample, word).
  void Flancos(size_t n, const std::vector<std::pair<int64_t, uint16_t>>& flancos, const std::string& nombre = "1.tr") {
    // Zero means no edge. A nonzero word e puts the edge e - 1 ticks before its sample, so 1 is an
    // edge right on it. A second call with the same name replaces the file, which lets one test
    // try several trains.
    std::vector<uint16_t> w(n, 0);
    for (const auto& [s, e] : flancos) w[static_cast<size_t>(s)] = e;
    Escribir(Archivo(nombre), w);
  }

  std::shared_ptr<E::Ensayo> esy_;
  // No test expects -99 on an axis, so an output that a call never wrote cannot pass for a result.
  float xmin_ = -99, xmax_ = -99, xint_ = -99;
};

// What an envelope of n samples from i0 must hold: 2000 bins ending before
// (b + 1) · n / 2000, NaN samples ignored.
void ComprobarBins(const E::CurvaLiviana& c, const std::vector<float>& x, int64_t i0, int64_t n) {
  // An ASSERT that fails here leaves only this function; the test that called it goes on.
  ASSERT_TRUE(c.Maximo() && c.Minimo());
  ASSERT_EQ(c.Maximo()->size(), 2000u);
  ASSERT_EQ(c.Minimo()->size(), 2000u);
  int64_t desde = 0;
  for (int64_t b = 0; b < 2000; ++b) {
    // The integer division spreads the remainder: for n = 4001 the bins hold 2 samples each,
    // except the last, which runs from 3998 to 4001 and holds 3. The last bound is n, so no sample
    // is lost.
    const int64_t hasta = (b + 1) * n / 2000;
    float mayor = -std::numeric_limits<float>::infinity(), menor = std::numeric_limits<float>::infinity();
    for (int64_t i = desde; i < hasta; ++i) {
      const float v = x[static_cast<size_t>(i0 + i)];
      if (std::isnan(v)) continue;
      mayor = std::max(mayor, v);
      menor = std::min(menor, v);
    }
    // Compared without tolerance, since an extreme is one of the samples and not a computed value.
    ASSERT_EQ((*c.Maximo())[static_cast<size_t>(b)], mayor) << "bin " << b;
    ASSERT_EQ((*c.Minimo())[static_cast<size_t>(b)], menor) << "bin " << b;
    desde = hasta;
  }
}

TEST_F(Extraccion, WaveformEnvelopeFormByLength) {
  std::vector<float> x(60000);
  // The factor i % 7 changes the height from sample to sample, so a bin shifted by one sample
  // would give other extremes.
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) * (i % 7));
  // Offset 5 from the start of the ranges below, inside the third bin when n is 4001. A NaN must
  // not spread to the extremes of its bin.
  x[20005] = std::numeric_limits<float>::quiet_NaN();
  Escribir(Archivo("1.wf"), x);
  auto pe = std::make_shared<E::ProcessEvent>();
  struct Caso {
    int64_t i1MenosI0;
    const char* forma;  // "bins", "values" or "none"
  };
  // The form depends on n, one less than the distance between the two instants: above 4000 samples
  // come bins, from 11 to 4000 the values themselves, and at 10 a curve with no array.
  for (const Caso c : {Caso{4002, "bins"}, Caso{4001, "values"}, Caso{12, "values"}, Caso{11, "none"},
                       Caso{39999, "bins"}}) {
    const int64_t i0 = 20000, n = c.i1MenosI0 - 1;
    const auto curva = PLBService::GetFormaDeOnda(0, Muestra(i0), Muestra(i0 + c.i1MenosI0), pe);
    ASSERT_TRUE(curva) << c.i1MenosI0;
    const std::string forma = curva->Maximo() ? "bins" : curva->Valores() ? "values" : "none";
    EXPECT_EQ(forma, c.forma) << c.i1MenosI0;
    EXPECT_EQ(curva->Maximo().has_value(), curva->Minimo().has_value());
    if (forma == "bins") {
      ComprobarBins(*curva, x, i0, n);
    }
    if (forma == "values") {
      ASSERT_EQ(curva->Valores()->size(), static_cast<size_t>(n));
      EXPECT_EQ((*curva->Valores())[0], x[20000]);
      // Only the ends of the plain values are compared; the NaN between them would not be equal to
      // itself.
      EXPECT_EQ((*curva->Valores())[static_cast<size_t>(n - 1)], x[static_cast<size_t>(i0 + n - 1)]);
    }
  }
}

TEST_F(Extraccion, WaveformEnvelopeUsesTheWaveformsOwnRate) {
  Rampa("2.wf", 10000);
  // Samples 100 .. 4102 at 3000 samples/s: n = 4001, the 2000 bins of a ramp.
  const auto curva = PLBService::GetFormaDeOnda(1, Muestra(100, 3000), Muestra(4102, 3000), nullptr);
  ASSERT_TRUE(curva && curva->Maximo());
  // Read at the acquisition rate, the same instants would be samples 800 to 32816, past the end of
  // this file.
  EXPECT_EQ(curva->Minimo()->front(), 100.0f);
  EXPECT_EQ(curva->Maximo()->back(), 4100.0f);
}

TEST_F(Extraccion, VariableAndPhaseEnvelopesCountIntervals) {
  Rampa("1.vr", 9000);
  Rampa("1f.vr", 9000);
  struct Caso {
    int64_t n;
    const char* forma;
  };
  // Here n is the whole distance between the instants, without the one less of the waveforms, and
  // 10 values are already enough.
  for (const Caso c : {Caso{4001, "bins"}, Caso{4000, "values"}, Caso{10, "values"}, Caso{9, "none"}}) {
    for (bool fase : {false, true}) {
      const auto curva = fase ? PLBService::GetFase(0, Intervalo(50), Intervalo(50 + c.n), nullptr)
                              : PLBService::GetVariable(0, Intervalo(50), Intervalo(50 + c.n), nullptr);
      ASSERT_TRUE(curva) << c.n;
      const std::string forma = curva->Maximo() ? "bins" : curva->Valores() ? "values" : "none";
      EXPECT_EQ(forma, c.forma) << c.n << (fase ? " phase" : "");
      if (forma == "values") {
        EXPECT_EQ(curva->Valores()->size(), static_cast<size_t>(c.n));
      }
    }
  }
  // Only variable 0 has a phase file, so the index is valid and the file is what fails.
  EXPECT_FALSE(PLBService::GetFase(1, Intervalo(0), Intervalo(20), nullptr)) << "no phase file";
}

TEST_F(Extraccion, AnEnvelopeReportsEveryBlockAndStopsWhenCancelled) {
  Escribir(Archivo("1.wf"), std::vector<float>(100000, 1.0f));
  // 40,000 samples: 2000 bins of 20, one block each.
  auto pe = std::make_shared<E::ProcessEvent>();
  std::vector<float> avance;
  pe->AddOnAdvance([&](float v) { avance.push_back(v); });
  ASSERT_TRUE(PLBService::GetFormaDeOnda(0, Muestra(0), Muestra(40001), pe));
  ASSERT_EQ(avance.size(), 2000u);
  // The advance is a percentage: one block of 2000 is 0.05.
  EXPECT_FLOAT_EQ(avance.front(), 0.05f);
  EXPECT_FLOAT_EQ(avance.back(), 100.0f);
  EXPECT_TRUE(std::is_sorted(avance.begin(), avance.end()));

  avance.clear();
  // This handler is added to the first one, which still records. The event is cancelled during the
  // first block, so a single advance is recorded and the result is null, not half an envelope.
  pe->AddOnAdvance([&](float) { pe->Cancel(true); });
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, Muestra(0), Muestra(40001), pe));
  EXPECT_EQ(avance.size(), 1u);
}

TEST_F(Extraccion, EnvelopeFailures) {
  Rampa("1.wf", 5000);
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, Muestra(0), Muestra(6000), nullptr)) << "past the end";
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, Inicio().AddSeconds(-1), Muestra(100), nullptr)) << "before the start";
  EXPECT_FALSE(PLBService::GetFormaDeOnda(2, Muestra(0), Muestra(100), nullptr)) << "no such waveform";
  EXPECT_FALSE(PLBService::GetFormaDeOnda(1, Muestra(0), Muestra(100), nullptr)) << "missing file";
  // Four samples are too few to draw but are no failure: the curve exists without arrays, while
  // the calls above give null.
  EXPECT_TRUE(PLBService::GetFormaDeOnda(0, Muestra(4000), Muestra(4005), nullptr)) << "short range, no array";
}

TEST_F(Extraccion, AveragedTrendByLength) {
  std::vector<float> v(1000);
  // The squares modulo 97 follow no straight line, so a mean over the wrong values would not match
  // by chance as it might on a ramp.
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i * i % 97);
  Escribir(Archivo("1.vr"), v);
  // Means are given only when n exceeds twice the number asked for: 201 values become 100 means,
  // 200 come back as they are.
  const auto medias = PLBService::GetVariable(0, Intervalo(10), Intervalo(211), 100);  // n = 201
  ASSERT_TRUE(medias);
  ASSERT_EQ(medias->size(), 100u);
  // Bin b covers values from (b · 201) / 100 up to ((b + 1) · 201) / 100.
  for (size_t b = 0; b < 100; ++b) {
    // With 201 values, each bin takes 2 of them and the last takes 3, from 198 to 200.
    const size_t desde = b * 201 / 100, hasta = (b + 1) * 201 / 100;
    double suma = 0;
    for (size_t i = desde; i < hasta; ++i) suma += v[10 + i];
    EXPECT_FLOAT_EQ((*medias)[b], static_cast<float>(suma / static_cast<double>(hasta - desde))) << b;
  }
  const auto crudos = PLBService::GetVariable(0, Intervalo(10), Intervalo(210), 100);  // n = 200
  ASSERT_TRUE(crudos);
  EXPECT_EQ(*crudos, std::vector<float>(v.begin() + 10, v.begin() + 210));
  EXPECT_EQ(PLBService::GetVariable(0, Intervalo(10), Intervalo(20), 100)->size(), 10u);
  EXPECT_FALSE(PLBService::GetVariable(0, Intervalo(10), Intervalo(19), 100)) << "n = 9";
  EXPECT_FALSE(PLBService::GetVariable(0, Intervalo(10), Intervalo(20), 0)) << "no means asked";
  EXPECT_FALSE(PLBService::GetVariable(0, Intervalo(900), Intervalo(1201), 100)) << "past the end";
}

TEST_F(Extraccion, ValuesFromAnInstant) {
  Rampa("2.vr", 100);
  std::vector<float> fases(100, 45.0f);
  Escribir(Archivo("2f.vr"), fases);
  // The second argument chooses between the values and their phases, and the count must be met in
  // full: three values from 98 in a file of 100 give null, while a count of zero gives an empty
  // list.
  EXPECT_EQ(*PLBService::GetVariable(1, false, Intervalo(7), 3), (std::vector<float>{7, 8, 9}));
  EXPECT_EQ(*PLBService::GetVariable(1, true, Intervalo(7), 2), (std::vector<float>{45, 45}));
  EXPECT_TRUE(PLBService::GetVariable(1, false, Intervalo(7), 0)->empty());
  EXPECT_FALSE(PLBService::GetVariable(1, false, Intervalo(98), 3)) << "short read";
  EXPECT_FALSE(PLBService::GetVariable(1, false, Intervalo(7), -1)) << "negative count";
  EXPECT_FALSE(PLBService::GetVariable(2, false, Intervalo(7), 1)) << "no such variable";
}

TEST_F(Extraccion, ByTimeWithoutAveragingNeedsNoTriggerFile) {
  Rampa("1.wf", 30000);
  Rampa("2.wf", 30000);
  struct Caso {
    int32_t fdo;
    int64_t a;  // acquisition sample of Fecha
    float tiempo;
    size_t n;
    float primero;
    float xmin;
    float xmax;
  };
  // A block holds trunc(time · rate) + 2 samples, so even a time of zero gives two. It starts at
  // the waveform sample at or before the instant: acquisition sample 4003 lies 3 samples after
  // waveform sample 500, so the axis starts at -3/24000 s, with zero at the instant asked for.
  const Caso casos[] = {
      {0, 1000, 0.1f, 2402, 1000, 0, 2401 / 24000.0f},
      {1, 8 * 500 + 3, 0.1f, 302, 500, -3 / 24000.0f, -3 / 24000.0f + 301 / 3000.0f},
      {1, 8 * 500, 0, 2, 500, 0, 1 / 3000.0f},
  };
  for (const Caso& c : casos) {
    const auto x = PLBService::GetFormaDeOnda(c.fdo, 0, c.tiempo, 1, Muestra(c.a), xmin_, xmax_);
    ASSERT_TRUE(x) << c.fdo << " " << c.a;
    EXPECT_EQ(x->size(), c.n);
    EXPECT_EQ(x->front(), c.primero);
    EXPECT_EQ(x->back(), c.primero + static_cast<float>(c.n - 1));
    EXPECT_FLOAT_EQ(xmin_, c.xmin);
    EXPECT_FLOAT_EQ(xmax_, c.xmax);
  }
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, 0, 0.1f, 1, Muestra(29000), xmin_, xmax_)) << "past the end";
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, 0, 0.1f, 1, Inicio().AddSeconds(-1), xmin_, xmax_)) << "before";
  // -24000 + 2 samples is a negative count, which has to be refused before it is used as a size.
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, 0, -1.0f, 1, Muestra(0), xmin_, xmax_)) << "no samples";
}

TEST_F(Extraccion, ByTimeAveragesTheBlocksStandingAlikeToLaterEdges) {
  Rampa("1.wf", 60000);
  // Edges from the block start b = 1000 on: offsets 5, 480, 1000, 1700 (the last only
  // closes the scan).
  Flancos(60000, {{1005, 1}, {1480, 1}, {2000, 1}, {2700, 1}});
  // The first block starts 5 samples before its edge, and the others keep that distance to theirs.
  // Otherwise the blocks would be out of phase and the average would cancel the signal.
  const auto x = PLBService::GetFormaDeOnda(0, 0, 0.01f, 3, Muestra(1000), xmin_, xmax_);
  ASSERT_TRUE(x);
  ASSERT_EQ(x->size(), 241u);  // trunc(24000 · 0.01f) + 2, 0.01f being just below 0.01
  // Blocks from 1000, 1000 + 475 and 1000 + 995: a ramp averages to its mean start.
  for (size_t i = 0; i < x->size(); i += 60) EXPECT_FLOAT_EQ((*x)[i], 1000.0f + (0 + 475 + 995) / 3.0f + i) << i;
  // Three edges are not enough for three averages.
  Flancos(60000, {{1005, 1}, {1480, 1}, {2000, 1}});
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, 0, 0.01f, 3, Muestra(1000), xmin_, xmax_));
}

TEST_F(Extraccion, ByCyclesNeedsCiclosPlusPromediosEdges) {
  Rampa("1.wf", 60000);
  std::vector<std::pair<int64_t, uint16_t>> flancos;
  // Edges 480 samples apart are revolutions of 20 ms.
  for (int64_t i = 0; i < 4; ++i) flancos.push_back({1000 + 480 * i, 1});
  Flancos(60000, flancos);
  // Each of the four blocks has to run from its edge to the next, so the last one needs a fifth
  // edge to close it.
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, 0, 1, 4, Muestra(900), xmin_, xmax_, xint_)) << "4 edges";
  flancos.push_back({1000 + 480 * 4, 1});
  Flancos(60000, flancos);
  const auto x = PLBService::GetFormaDeOnda(0, 0, 1, 4, Muestra(900), xmin_, xmax_, xint_);
  ASSERT_TRUE(x);
  ASSERT_EQ(x->size(), 484u);  // one revolution of 480 samples, plus 4
  // From the sample before each of the first four edges: 999, 1479, 1959, 2439.
  for (size_t i = 0; i < x->size(); i += 97) EXPECT_FLOAT_EQ((*x)[i], 999.0f + 720.0f + i) << i;
  // Zero on the axis is the first edge, and the block starts one sample before it.
  EXPECT_FLOAT_EQ(xmin_, -1 / 24000.0f);
  EXPECT_FLOAT_EQ(xmax_, -1 / 24000.0f + 483 / 24000.0f);
  EXPECT_FLOAT_EQ(xint_, 480 / 24000.0f);
}

TEST_F(Extraccion, ByCyclesPlacesTheBlockByTheEdgesExactInstant) {
  // 8000 samples/s (3 ticks each) and a waveform at 1000 (8 samples each): edge 0 at
  // sample 1003, 2 ticks before it; edge 1 at sample 1083, on it.
  esy_ = EnsayoDeExtraccion(8000, kTact, 1, {1000}, 0);
  // Init again, so that the new rates replace those the fixture gave; the folder stays the same.
  PLBService::Init(esy_, folder_.Path().string());
  Rampa("1.wf", 2000);
  Flancos(20000, {{1003, 3}, {1083, 1}});
  // Waveform sample 120 is acquisition sample 960, before both edges, so the search finds edge 0
  // first.
  const auto x = PLBService::GetFormaDeOnda(0, 0, 1, 1, En(Inicio(), 120, 1000), xmin_, xmax_, xint_);
  ASSERT_TRUE(x);
  // A revolution of 80 acquisition samples is 10 of the waveform, plus 4.
  EXPECT_EQ(x->size(), 80u / 8 + 4);
  EXPECT_EQ(x->front(), 124.0f);  // the waveform sample before the one holding edge 0
  // Waveform sample 124 is acquisition sample 992: 11 samples and 2 ticks before the edge.
  EXPECT_FLOAT_EQ(xmin_, (2 + (992 - 1003) * 3) / 24000.0f);
  // In ticks, edge 0 is at 3 · 1003 - 2 = 3007 and edge 1 at 3 · 1083 = 3249: a revolution of 242
  // ticks, not the 240 that the sample numbers alone would give.
  EXPECT_FLOAT_EQ(xint_, (80 * 3 + 2) / 24000.0f);
}

TEST_F(Extraccion, SilenceLimits) {
  Rampa("1.wf", 200000);
  Rampa("1.vr", 200);
  // Edges every second, after a silence from sample 0 of `gap` words.
  const auto conHueco = [&](int64_t gap) {
    std::vector<std::pair<int64_t, uint16_t>> flancos;
    for (int64_t i = 0; i < 5; ++i) flancos.push_back({gap + 24000 * i, 1});
    Flancos(200000, flancos);
  };
  // The limit is 2 s without an edge, 48,000 words at this rate, and one zero more or less
  // decides.
  conHueco(47999);  // edge at the 48,000th word: 47,999 zeros before it
  EXPECT_TRUE(PLBService::GetFormaDeOnda(0, 0, 1, 1, Muestra(0), xmin_, xmax_, xint_));
  conHueco(48000);
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, 0, 1, 1, Muestra(0), xmin_, xmax_, xint_));
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, 0, 0.01f, 2, Muestra(0), xmin_, xmax_));
  // The by-cycles variable waits up to 131,072 update intervals: 10 values per
  // revolution plus 4.
  const auto v = PLBService::GetVariable(0, 0, 1, 1, Intervalo(0), xmin_, xmax_, xint_);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), 14u);
  EXPECT_FLOAT_EQ(xmax_ - xmin_, 13 * 0.1f);
}

TEST_F(Extraccion, ByCyclesRefusesShortRevolutions) {
  Rampa("1.wf", 10000);
  Rampa("1.vr", 100);
  // The first two edges are 5 ticks apart, too short a revolution for the waveform. The search for
  // the variable starts at sample 2400 and so meets only the last two, 2400 samples apart.
  Flancos(10000, {{1000, 1}, {1005, 1}, {3400, 1}, {5800, 1}});
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, 0, 1, 1, Muestra(900), xmin_, xmax_, xint_)) << "5 ticks";
  // Revolutions of one update interval: under 10 values each.
  EXPECT_FALSE(PLBService::GetVariable(0, 0, 1, 1, Intervalo(1), xmin_, xmax_, xint_));
}

TEST_F(Extraccion, ByTimeVariableNeedsTenValuesPerRevolution) {
  Rampa("1.vr", 200);
  Flancos(200 * 2400, {{2400 * 10, 1}, {2400 * 21, 1}, {2400 * 32, 1}, {2400 * 43, 1}});
  // Revolutions of 11 intervals: edge 3 is 33 intervals after edge 0, and 33 + 1 < 10 · 4
  // refuses 3 averages; 22 + 1 < 10 · 3 refuses 2; 1 needs no edges at all.
  EXPECT_FALSE(PLBService::GetVariable(0, 0, 0.5f, 3, Intervalo(10), xmin_, xmax_));
  EXPECT_FALSE(PLBService::GetVariable(0, 0, 0.5f, 2, Intervalo(10), xmin_, xmax_));
  const auto v = PLBService::GetVariable(0, 0, 0.5f, 1, Intervalo(10), xmin_, xmax_);
  ASSERT_TRUE(v);
  // 0.5 s is 5 update intervals, and a block of a variable by time carries 4 values more, where a
  // waveform's carries 2.
  EXPECT_EQ(v->size(), 4u + 5u);
  EXPECT_EQ(v->front(), 10.0f);
  // Revolutions of 15 intervals: 30 + 1 ≥ 30, within the silence limit of 2 · 9 intervals.
  Flancos(200 * 2400, {{2400 * 10, 1}, {2400 * 25, 1}, {2400 * 40, 1}});
  const auto promediada = PLBService::GetVariable(0, 0, 0.5f, 2, Intervalo(10), xmin_, xmax_);
  // The edge at interval 10 falls right on the instant asked for and still counts; without it
  // there would be only two edges for two averages.
  ASSERT_TRUE(promediada);
  EXPECT_FLOAT_EQ(promediada->front(), (10.0f + 25.0f) / 2);
  // 38 + 1 values would satisfy the ten per revolution, so it is the silence between edges, above
  // 18 intervals, that refuses this train.
  Flancos(200 * 2400, {{2400 * 10, 1}, {2400 * 29, 1}, {2400 * 48, 1}});
  EXPECT_FALSE(PLBService::GetVariable(0, 0, 0.5f, 2, Intervalo(10), xmin_, xmax_)) << "19 silent intervals";
}

TEST_F(Extraccion, AnalogTriggerSignal) {
  Rampa("1.trv", 1000);
  auto s = PLBService::GetTrgAnalogSignal(0, 0, Muestra(10), xmin_, xmax_);
  ASSERT_TRUE(s);
  // The signal has trunc(time · rate) + 1 values, so a time of zero gives the one at the instant,
  // with both ends of the axis at zero.
  EXPECT_EQ(*s, std::vector<float>{10});
  EXPECT_EQ(xmin_, 0);
  EXPECT_EQ(xmax_, 0);
  s = PLBService::GetTrgAnalogSignal(0, 0.001f, Muestra(10), xmin_, xmax_);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->size(), 25u);
  EXPECT_FLOAT_EQ(xmax_, 24 / 24000.0f);
  EXPECT_FALSE(PLBService::GetTrgAnalogSignal(0, 1, Muestra(10), xmin_, xmax_)) << "past the end";
  EXPECT_FALSE(PLBService::GetTrgAnalogSignal(1, 0, Muestra(10), xmin_, xmax_)) << "no such trigger";
}

TEST_F(Extraccion, RawSamplesNeedNoDescription) {
  Rampa("2.wf", 100);
  // The description is dropped but the folder is not. GetFdo takes a sample index instead of an
  // instant, so it needs no rate and goes on working.
  PLBService::Init(nullptr, "ignored");  // keeps the folder
  EXPECT_EQ(*PLBService::GetFdo(1, 98, 2), (std::vector<float>{98, 99}));
  EXPECT_FALSE(PLBService::GetFdo(1, 99, 2));
  EXPECT_FALSE(PLBService::GetFdo(1, -1, 2));
  EXPECT_FALSE(PLBService::GetFdo(1, 0, -1));
  EXPECT_FALSE(PLBService::GetFdo(-1, 0, 1));
  // One variable serves for both ends of the axis, as the call is refused and neither is looked
  // at.
  float x = 0;
  EXPECT_FALSE(PLBService::GetFormaDeOnda(1, 0, 0.1f, 1, Muestra(0), x, x)) << "no description";
}

TEST_F(Extraccion, IndicesAndCountsOutsideTheDescriptionGiveNothing) {
  Rampa("1.wf", 60000);
  Rampa("1.vr", 1000);
  std::vector<std::pair<int64_t, uint16_t>> flancos;
  for (int64_t i = 0; i < 20; ++i) flancos.push_back({1000 + 2400 * i, 1});
  Flancos(60000, flancos);
  // The same call with good arguments succeeds first, so each waveform refusal by cycles below
  // comes from the one argument it changes.
  ASSERT_TRUE(PLBService::GetFormaDeOnda(0, 0, 1, 1, Muestra(0), xmin_, xmax_, xint_)) << "the valid call";
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, 0, 0, 1, Muestra(0), xmin_, xmax_, xint_)) << "Ciclos 0";
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, 0, 1, 0, Muestra(0), xmin_, xmax_, xint_)) << "Promedios 0";
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, 1, 1, 1, Muestra(0), xmin_, xmax_, xint_)) << "trigger 1";
  EXPECT_FALSE(PLBService::GetFormaDeOnda(-1, 0, 1, 1, Muestra(0), xmin_, xmax_, xint_)) << "waveform -1";
  EXPECT_FALSE(PLBService::GetVariable(2, 0, 1, 1, Muestra(0), xmin_, xmax_, xint_)) << "variable 2";
  EXPECT_FALSE(PLBService::GetVariable(0, 0, 0, 1, Muestra(0), xmin_, xmax_, xint_)) << "Ciclos 0";
  // Two averages are asked for because a single block by time never looks at the trigger, and a
  // wrong index would go unnoticed.
  EXPECT_FALSE(PLBService::GetFormaDeOnda(0, 1, 0.1f, 2, Muestra(0), xmin_, xmax_)) << "trigger 1";
}

}  // namespace
}  // namespace offline_test
