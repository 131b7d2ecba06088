// Tracking filter against the truth: a known order component through the real point,
// trigger and waveform chains of a configured model, at 3000 rpm and 24000 samples/s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "banco.h"

namespace {

using namespace banco;

constexpr double kPeriodo = 480;  // 3000 rpm at 24000 ticks/s [ticks]

// Angular difference a − b folded into [−180, 180) [degrees].
double DiferenciaAngular(double a, double b) {
  double d = std::fmod(a - b + 180.0, 360.0);
  if (d < 0) d += 360.0;
  return d - 180.0;
}

struct Medida {
  float Amplitud, Fase, Rpm;
};

struct Tracking {
  int32_t modo = 0;       // 0 band-pass, 1 velocity from acceleration, 2 displacement
  int32_t orden = 1;
  float fsFdo = 24000;
  E::TipoDePresentacion presentacion = E::TipoDePresentacion::PicoAPico;
  int32_t ciclos = 4;
  float refAmp = 0, refFase = 0;
  bool exacto = false;
};

// A configured model with one accelerometer (1 mV per g) on a tachometer, one waveform
// and one tracking variable.
Modelo ModeloDeSeguimiento(const Tracking& t) {
  auto esy = NuevoEnsayo();
  auto trg = NuevoTrigger();
  auto pnt = NuevoPunto(1, E::TipoDeSensor::Acelerometro, 1);
  pnt->Trigger(trg);
  const E::TipoDeMagnitud magnitud[] = {E::TipoDeMagnitud::Propia, E::TipoDeMagnitud::Velocidad,
                                        E::TipoDeMagnitud::Desplazamiento};
  auto fdo = NuevaFdo(pnt, t.fsFdo, magnitud[t.modo], 5, 1000);
  auto var = NuevoSeguimiento(fdo, t.orden, t.ciclos, t.presentacion);
  var->RefAmp(t.refAmp);
  var->RefFase(t.refFase);
  var->SeguimientoExacto(t.exacto);
  esy->Puntos({pnt});
  esy->Triggers({trg});
  esy->FormasDeOnda({fdo});
  esy->Variables({var});
  return processing::ConstruirModelo(*esy, processing::Destino::EnVivo);
}

// Runs `segundos` of frames; senal(k) is the point's sample k [mV]; the tachometer is
// `eje`. Calls `porFrame` after every frame.
void Correr(Modelo& modelo, const Eje& eje, double segundos, const std::function<double(int64_t)>& senal,
            const std::function<void(int64_t)>& porFrame = {}) {
  Trama trama(modelo);
  const auto frames = static_cast<int64_t>(segundos * 24000);
  for (int64_t k = 0; k < frames; ++k) {
    trama.Procesar({static_cast<double>(eje.Palabra(k))}, {senal(k)});
    if (porFrame) porFrame(k);
  }
}

Medida Resultado(const Modelo& modelo) {
  const processing::TrkFilter& trk = modelo.Trk.at(0);
  return {trk.Amplitud, trk.Fase, trk.Rpm};
}

// The order component a·cos(orden·θ − ψ) of the shaft angle θ [mV = g].
std::function<double(int64_t)> Orden(const Eje& eje, int32_t orden, double a, double psiGrados) {
  return [&eje, orden, a, psiGrados](int64_t k) {
    return a * std::cos(orden * eje.Angulo(k) - psiGrados * kPi / 180);
  };
}

struct CasoDeVerdad {
  Tracking t;
  double psi;  // phase lag of the component after the edge [degrees]
};

TEST(TrkFilter, MatchesTheTruthThroughTheWaveformChains) {
  using P = E::TipoDePresentacion;
  const CasoDeVerdad casos[] = {
      {{0, 1, 24000, P::PicoAPico}, 30},   {{0, 1, 24000, P::Pico}, -120},
      {{0, 2, 3000, P::Rms}, 75},          {{0, 2, 24000, P::PicoAPico}, 170},
      {{1, 1, 3000, P::PicoAPico}, 10},    {{1, 2, 6000, P::Rms}, -45},
      {{2, 1, 3000, P::Pico}, 60},         {{2, 2, 24000, P::PicoAPico}, -100},
  };
  const double a = 2.0;  // [g]
  for (const bool exacto : {false, true}) {
    for (CasoDeVerdad caso : casos) {
      caso.t.exacto = exacto;
      const Tracking& t = caso.t;
      SCOPED_TRACE("modo " + std::to_string(t.modo) + ", orden " + std::to_string(t.orden) + ", Fs " +
                   std::to_string(t.fsFdo) + ", presentacion " + std::to_string(static_cast<int>(t.presentacion)) +
                   (exacto ? ", exact" : ""));
      Modelo modelo = ModeloDeSeguimiento(t);
      const Eje eje(kPeriodo);
      Correr(modelo, eje, 4.0, Orden(eje, t.orden, a, caso.psi));

      // Each integration divides by 2πf [rad/s] with its gain (9810 mm/s² per g, then
      // 1000 µm per mm) and turns the phase of the peak by 90°.
      const double omega = 2 * kPi * 50 * t.orden;
      const double ganancia[] = {1.0, 9810 / omega, 9810 * 1000 / (omega * omega)};
      const double escala[] = {2.0, 1.0, 1 / std::sqrt(2.0)};  // pp, peak, RMS
      const double amplitud = a * ganancia[t.modo] * escala[static_cast<int>(t.presentacion)];
      const Medida m = Resultado(modelo);
      EXPECT_NEAR(m.Amplitud, amplitud, 0.01 * amplitud);
      EXPECT_NEAR(DiferenciaAngular(m.Fase, caso.psi + 90.0 * t.modo), 0.0, 1.0);
      EXPECT_FLOAT_EQ(m.Rpm, 3000.0f * t.orden);
    }
  }
}

TEST(TrkFilter, AQuarterRevolutionDelayAddsNinetyDegrees) {
  const Eje eje(kPeriodo);
  const auto senal = Orden(eje, 1, 1.0, 20);
  Modelo directo = ModeloDeSeguimiento({});
  Correr(directo, eje, 3.0, senal);
  Modelo retrasado = ModeloDeSeguimiento({});
  Correr(retrasado, eje, 3.0, [&](int64_t k) { return senal(k - static_cast<int64_t>(kPeriodo / 4)); });
  EXPECT_NEAR(DiferenciaAngular(Resultado(retrasado).Fase, Resultado(directo).Fase), 90.0, 1.0);
}

TEST(TrkFilter, UnwrapsAPhaseThatRunsPastOneHundredEighty) {
  const Eje eje(kPeriodo);
  // The lag grows from 150° by 30° per second: 270° after four seconds.
  const auto psi = [](int64_t k) { return 150.0 + 30.0 * static_cast<double>(k) / 24000; };
  Modelo modelo = ModeloDeSeguimiento({});
  float anterior = 0;
  float saltoMayor = 0;
  Correr(
      modelo, eje, 4.0, [&](int64_t k) { return std::cos(eje.Angulo(k) - psi(k) * kPi / 180); },
      [&](int64_t) {
        const Medida m = Resultado(modelo);
        if (m.Rpm == 0) return;
        if (anterior != 0) saltoMayor = std::max(saltoMayor, std::fabs(m.Fase - anterior));
        anterior = m.Fase;
      });
  // The result trails the input by the alignment latency (3825 samples) and by half
  // the four averaged revolutions.
  const double retraso = 3825 + 2 * kPeriodo;
  EXPECT_NEAR(Resultado(modelo).Fase, psi(static_cast<int64_t>(4 * 24000 - retraso)), 1.0);
  EXPECT_LT(saltoMayor, 5.0f);
}

TEST(TrkFilter, FirstResultAtTheFifthEdgeAfterTheFirstForFourRevolutions) {
  const Eje eje(kPeriodo);
  Modelo modelo = ModeloDeSeguimiento({0, 2, 24000, E::TipoDePresentacion::PicoAPico, 4});
  int32_t flancos = 0;
  int32_t flancoDelPrimerResultado = -1;
  Correr(modelo, eje, 1.0, Orden(eje, 2, 1.0, 0), [&](int64_t) {
    if (modelo.Trg[0].TrgRetardado == 0) return;
    ++flancos;
    if (flancoDelPrimerResultado < 0 && modelo.Trk[0].Rpm != 0) flancoDelPrimerResultado = flancos;
  });
  EXPECT_EQ(flancoDelPrimerResultado, 6);  // the first edge, then five more
  // Orden × 1440000 × 4 / (four periods of 480 ticks).
  EXPECT_FLOAT_EQ(modelo.Trk[0].Rpm, 2 * 1440000.0f * 4 / (4 * 480));
}

TEST(TrkFilter, TooShortAndTooLongRevolutionsReset) {
  const Eje eje(kPeriodo);
  Modelo modelo = ModeloDeSeguimiento({});
  const auto senal = Orden(eje, 1, 1.0, 0);
  Trama trama(modelo);
  int64_t k = 0;
  // Frames for `segundos` with the given edge words; `despues(k)` after each frame.
  const auto frames = [&](double segundos, const std::function<uint16_t(int64_t)>& palabra,
                          const std::function<void(int64_t)>& despues = {}) {
    for (const int64_t fin = k + static_cast<int64_t>(segundos * 24000); k < fin; ++k) {
      trama.Procesar({static_cast<double>(palabra(k))}, {senal(k)});
      if (despues) despues(k);
    }
  };
  const auto regular = [&](int64_t i) { return eje.Palabra(i); };
  frames(1.0, regular);
  ASSERT_NE(Resultado(modelo).Rpm, 0.0f);

  // An extra edge 5 samples after a regular one: a revolution of 5 waveform samples,
  // seen by the filter once the edge has passed the 3825-sample alignment delay.
  const int64_t extra = (k / 480 + 1) * 480 + 5;
  Medida alFlancoExtra{-1, -1, -1};
  frames(
      0.3, [&](int64_t i) { return i == extra ? uint16_t{1} : eje.Palabra(i); },
      [&](int64_t i) {
        if (i == extra + 3825) alFlancoExtra = Resultado(modelo);
      });
  EXPECT_EQ(alFlancoExtra.Rpm, 0.0f);
  EXPECT_EQ(alFlancoExtra.Amplitud, 0.0f);
  frames(0.5, regular);
  EXPECT_NE(Resultado(modelo).Rpm, 0.0f) << "Ciclos + 1 valid revolutions bring results back";

  // No edge for 1.2 s: more than 24000 waveform samples in one revolution.
  frames(1.2 + 3825.0 / 24000, [](int64_t) { return uint16_t{0}; });
  const Medida m = Resultado(modelo);
  EXPECT_EQ(m.Rpm, 0.0f);
  EXPECT_EQ(m.Amplitud, 0.0f);
  EXPECT_EQ(m.Fase, 0.0f);
}

TEST(TrkFilter, AReferenceEqualToTheMeasuredVectorGivesZero) {
  const Eje eje(kPeriodo);
  const auto senal = Orden(eje, 1, 1.5, 40);
  Modelo medido = ModeloDeSeguimiento({});
  Correr(medido, eje, 3.0, senal);
  const Medida m = Resultado(medido);
  ASSERT_GT(m.Amplitud, 2.9f);

  Tracking conReferencia;
  conReferencia.refAmp = m.Amplitud;
  conReferencia.refFase = m.Fase;
  Modelo restado = ModeloDeSeguimiento(conReferencia);
  Correr(restado, eje, 3.0, senal);
  EXPECT_LT(Resultado(restado).Amplitud, 0.001f * m.Amplitud);
  EXPECT_NE(Resultado(restado).Rpm, 0.0f);
}

TEST(TrkFilter, RecordsOneVectorPerPublishedRevolution) {
  CarpetaTemporal carpeta;
  const Eje eje(kPeriodo);
  Modelo modelo = ModeloDeSeguimiento({});
  processing::TrkFilter& trk = modelo.Trk[0];
  ASSERT_TRUE(trk.FileOpen(carpeta.Ruta(), 2));
  // Once the ring is full, every edge that reaches the filter publishes one record.
  std::vector<processing::tagVector> publicados;
  Trama trama(modelo);
  const auto senal = Orden(eje, 1, 1.0, 0);
  for (int64_t k = 0; k < 24000; ++k) {
    const auto tick = static_cast<uint64_t>(1000 + k);
    trama.Procesar({static_cast<double>(eje.Palabra(k))}, {senal(k)}, tick);
    if (modelo.Trg[0].TrgRetardado != 0 && trk.Rpm != 0) {
      publicados.push_back({trk.Amplitud, trk.Fase, trk.Rpm, tick});
    }
    if (k % 12000 == 11999) {
      ASSERT_TRUE(trk.FileWrite());  // update interval of 500 ms
    }
  }
  trk.FileClose();
  const auto registros = LeerEntradas<processing::tagVector>(carpeta.Ruta() / "2.vc");
  ASSERT_EQ(std::filesystem::file_size(carpeta.Ruta() / "2.vc"), registros.size() * 20);
  ASSERT_EQ(registros.size(), publicados.size());
  ASSERT_FALSE(registros.empty());
  for (size_t i = 0; i < registros.size(); ++i) {
    EXPECT_EQ(registros[i].Amp, publicados[i].Amp);
    EXPECT_EQ(registros[i].Fase, publicados[i].Fase);
    EXPECT_EQ(registros[i].Rpm, publicados[i].Rpm);
    const uint64_t tick = registros[i].Tick, esperado = publicados[i].Tick;  // packed: copy out
    EXPECT_EQ(tick, esperado);
  }
}

TEST(TrkFilter, NoRecordIsLostWhenWritesComeLessThanOncePerSecond) {
  // 2000 revolutions per second of 12 samples: more records than the one-second buffer
  // holds before the first FileWrite.
  CarpetaTemporal carpeta;
  const Eje eje(12);
  Modelo modelo = ModeloDeSeguimiento({});
  processing::TrkFilter& trk = modelo.Trk[0];
  ASSERT_TRUE(trk.FileOpen(carpeta.Ruta(), 1));
  size_t publicados = 0;
  Correr(modelo, eje, 2.0, Orden(eje, 1, 1.0, 0), [&](int64_t) {
    if (modelo.Trg[0].TrgRetardado != 0 && trk.Rpm != 0) ++publicados;
  });
  ASSERT_GT(publicados, trk.Registros.size());
  EXPECT_TRUE(trk.FileWrite());
  trk.FileClose();
  EXPECT_EQ(std::filesystem::file_size(carpeta.Ruta() / "1.vc"), publicados * sizeof(processing::tagVector));
}

}  // namespace

namespace {

TEST(TrkFilter, ExactTrackingKeepsUpWithRevolutionsFasterThanItsQueue) {
  // 2000 revolutions per second of 12 samples: 1000 revolutions wait their half second
  // of edges, more than the 128 the fit keeps; the oldest are fitted early.
  const Eje eje(12);
  Tracking t;
  t.exacto = true;
  Modelo modelo = ModeloDeSeguimiento(t);
  int publicados = 0;
  Correr(modelo, eje, 2.0, Orden(eje, 1, 1.0, 30), [&](int64_t) {
    if (modelo.Trg[0].TrgRetardado != 0 && modelo.Trk[0].Rpm != 0) ++publicados;
  });
  EXPECT_GT(publicados, 2000);
  const Medida m = Resultado(modelo);
  EXPECT_NEAR(m.Rpm, 120000, 1);
  EXPECT_GT(m.Amplitud, 0);
}

}  // namespace

namespace {

TEST(TrkFilter, ExactTrackingTakesOutABaselineThatDriftsAcrossTheRevolutions) {
  // A 1 Hz swell 25 times the 1X: what the 5 Hz band edge leaves of it climbs and falls
  // across the revolutions; left in the fit, it moves the 1X by 0.24 % and 0.18°.
  const Eje eje(kPeriodo);
  Tracking t;
  t.exacto = true;
  const auto orden = Orden(eje, 1, 2.0, 30);
  const auto medir = [&](double deriva) {
    Modelo modelo = ModeloDeSeguimiento(t);
    Correr(modelo, eje, 3.0, [&](int64_t k) { return orden(k) + deriva * std::sin(2 * kPi * k / 24000.0); });
    return Resultado(modelo);
  };
  const Medida limpia = medir(0), conDeriva = medir(50);
  EXPECT_NEAR(conDeriva.Amplitud, limpia.Amplitud, 1e-3 * limpia.Amplitud);
  EXPECT_NEAR(DiferenciaAngular(conDeriva.Fase, limpia.Fase), 0.0, 0.1);
}

TEST(TrkFilter, ExactRevolutionsThatClosedBeforeTheFilesOpenedAreNotRecorded) {
  // The fit publishes a revolution half a second after it closed: those that closed
  // before the files opened are published after, but their instant precedes the files.
  CarpetaTemporal carpeta;
  const Eje eje(kPeriodo);
  Tracking t;
  t.exacto = true;
  Modelo modelo = ModeloDeSeguimiento(t);
  processing::TrkFilter& trk = modelo.Trk[0];
  Trama trama(modelo);
  const auto senal = Orden(eje, 1, 1.0, 0);
  constexpr int64_t kApertura = 36000 + 17;  // not on an edge
  std::vector<uint64_t> flancos;             // ticks of the edges after the opening
  for (int64_t k = 0; k < 72000; ++k) {
    if (k == kApertura) {
      ASSERT_TRUE(trk.FileOpen(carpeta.Ruta(), 1));
    }
    const auto tick = static_cast<uint64_t>(std::max<int64_t>(k - kApertura, 0));
    trama.Procesar({static_cast<double>(eje.Palabra(k))}, {senal(k)}, tick);
    if (k >= kApertura && modelo.Trg[0].TrgRetardado != 0) flancos.push_back(tick);
  }
  ASSERT_TRUE(trk.FileWrite());
  trk.FileClose();
  const auto registros = LeerEntradas<processing::tagVector>(carpeta.Ruta() / "1.vc");
  ASSERT_GT(registros.size(), 30u);
  for (const processing::tagVector& r : registros) {
    const uint64_t tick = r.Tick;  // packed: copy out
    EXPECT_TRUE(std::binary_search(flancos.begin(), flancos.end(), tick)) << "tick " << tick;
  }
}

// A block counts its quiet frames (no edge, gap mark or new sample) in one step: the
// same counts, and the same tick at each revolution's first sample, as one frame at a
// time, also where the count since the edge reaches its limit inside a quiet run.
TEST(TrkFilter, BlocksCountQuietFramesAsFramesOneAtATimeDo) {
  constexpr int32_t kFrames = 40;
  std::vector<uint16_t> trg(kFrames, 0), hueco(kFrames, 0);
  // The waveform's new samples, at frames 9, 17, 18 and 33.
  const std::vector<int32_t> posicion = {9, 17, 18, 33};
  const std::vector<double> valor(posicion.size(), 0.5);
  // Its samples over frames [desde, desde + n): the listed ones within them.
  const auto muestras = [&](int32_t primero, int32_t n) {
    std::vector<int32_t> p;
    for (const int32_t f : posicion) {
      if (f >= primero && f < primero + n) p.push_back(f - primero);
    }
    return p;
  };
  trg[3] = 1;
  trg[30] = 1;
  hueco[25] = 1;
  for (const int32_t desde : {0, processing::TrkFilter::kTicksDesdeFlancoMax - 5}) {
    SCOPED_TRACE(testing::Message() << "count since the edge starting at " << desde);
    Modelo porFrame = ModeloDeSeguimiento({}), porBloque = ModeloDeSeguimiento({});
    processing::TrkFilter &a = porFrame.Trk[0], &b = porBloque.Trk[0];
    a.TicksDesdeFlanco = b.TicksDesdeFlanco = desde;
    // The first edge only at frame 3: before it, the count runs on from `desde`.
    const auto bloque = [&](processing::TrkFilter& t, int32_t primero, int32_t n) {
      const std::vector<int32_t> p = muestras(primero, n);
      const processing::MuestrasNuevas m{valor.data(), p.data(), static_cast<int32_t>(p.size()), 0.5};
      const auto k = static_cast<size_t>(primero);
      t.ProcesarBloque(&trg[k], &hueco[k], m, n, 100 + static_cast<uint64_t>(primero), 1);
    };
    for (int32_t f = 0; f < kFrames; ++f) {
      bloque(a, f, 1);
      if (f == 2) {
        bloque(b, 0, 3);
        EXPECT_EQ(b.TicksDesdeFlanco, a.TicksDesdeFlanco);
        EXPECT_EQ(b.Reloj, a.Reloj);
      }
    }
    bloque(b, 3, kFrames - 3);
    EXPECT_EQ(b.TicksDesdeFlanco, a.TicksDesdeFlanco);
    EXPECT_EQ(b.Reloj, a.Reloj);
    EXPECT_EQ(b.Muestras, a.Muestras);
    EXPECT_EQ(b.TicksPrimeraMuestra, a.TicksPrimeraMuestra);
    EXPECT_NE(a.Muestras, -1);
  }
}

}  // namespace
