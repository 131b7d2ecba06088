// Points: DC supervision (status timeline, inclusive bounds, the pending-event list),
// scaling, virtual rotation and the alignment delay.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "processing/p_punto.h"

namespace {

using processing::PPunto;

// Supervision keeps its default here; the event-list test relies on that default being on.
PPunto PuntoA(float fs) {
  PPunto p;
  p.Init(fs);
  return p;
}

// Estado and Eventos are what the point must show once its first full window has closed.
struct CasoVdc {
  bool VdcCheck;
  float Nivel;  // constant raw level [mV]
  int32_t Estado;
  std::vector<int32_t> Eventos;
};

TEST(PPunto, StatusTimelineAndInclusiveBounds) {
  // Default window 8000..16000 mV. The first evaluation differs from NoMedido, so with
  // supervision it queues its event at once.
  const CasoVdc casos[] = {
      {true, 12000.0f, PPunto::Bien, {PPunto::EventoNormal}},
      {true, 16000.0f, PPunto::Bien, {PPunto::EventoNormal}},
      {true, 8000.0f, PPunto::Bien, {PPunto::EventoNormal}},
      {true, 16000.5f, PPunto::TensionAlta, {PPunto::EventoTensionAlta}},
      {true, 7999.5f, PPunto::TensionBaja, {PPunto::EventoTensionBaja}},
      {false, 20000.0f, PPunto::Bien, {}},
      {false, 0.0f, PPunto::Bien, {}},
  };
  for (const CasoVdc& c : casos) {
    PPunto p;
    // Set before Init, and expected to survive it: the unsupervised cases below must end with no
    // events at all.
    p.VdcCheck = c.VdcCheck;
    p.Init(100.0f);  // a window of 100 samples
    ASSERT_EQ(p.MuestrasVdc, 100);
    // Starts at 1 and so feeds 99 of the 100 samples; the status must not move until the window is
    // complete.
    for (int n = 1; n < p.MuestrasVdc; ++n) {
      p.ProcesarMuestra(c.Nivel);
      ASSERT_EQ(p.Estado, PPunto::NoMedido) << "level " << c.Nivel << ", sample " << n;
    }
    // Sample 100 closes the window, and the status and mean are published in this same call.
    p.ProcesarMuestra(c.Nivel);
    EXPECT_EQ(p.Estado, c.Estado) << "level " << c.Nivel;
    // Exact equality is fair because the levels are whole or half millivolts: 100 × 16000.5 =
    // 1600050 adds up without rounding.
    EXPECT_EQ(p.Vdc, c.Nivel);
    // Eventos has a fixed capacity, so only its first CantEventos entries count as pending.
    EXPECT_EQ(std::vector<int32_t>(p.Eventos.begin(), p.Eventos.begin() + p.CantEventos), c.Eventos)
        << "level " << c.Nivel << (c.VdcCheck ? "" : " unsupervised");
    // The same level for another second changes nothing and queues nothing.
    for (int n = 0; n < p.MuestrasVdc; ++n) p.ProcesarMuestra(c.Nivel);
    EXPECT_EQ(p.Estado, c.Estado);
    EXPECT_EQ(p.CantEventos, static_cast<int32_t>(c.Eventos.size()));
  }
}

TEST(PPunto, VdcIsTheMeanOfTheLastSecond) {
  // At 4 samples/s the window is four samples, so the first mean is (10000 + 11000 + 12000 +
  // 13000) / 4 = 11500.
  PPunto p = PuntoA(4.0f);
  for (float x : {10000.0f, 11000.0f, 12000.0f, 13000.0f}) p.ProcesarMuestra(x);
  EXPECT_EQ(p.Vdc, 11500.0f);
  // Three samples leave the second window open. A sliding mean would already have moved, to 11250
  // after the first 9000.
  for (float x : {9000.0f, 9000.0f, 9000.0f}) p.ProcesarMuestra(x);
  EXPECT_EQ(p.Vdc, 11500.0f) << "published once per window";
  p.ProcesarMuestra(9000.0f);
  EXPECT_EQ(p.Vdc, 9000.0f);
}

TEST(PPunto, AtMost64PendingEventsUntilTheEngineTakesThem) {
  PPunto p = PuntoA(10.0f);
  const auto segundo = [&](float nivel) {
    for (int n = 0; n < 10; ++n) p.ProcesarMuestra(nivel);
  };
  // Each window flips the status, so 70 events are offered to a list that holds 64; the count must
  // stop at the capacity.
  for (int s = 0; s < 70; ++s) segundo(s % 2 == 0 ? 5000.0f : 12000.0f);  // low, normal, ...
  ASSERT_EQ(p.CantEventos, PPunto::MaxEventos);
  for (int i = 0; i < PPunto::MaxEventos; ++i) {
    EXPECT_EQ(p.Eventos[static_cast<size_t>(i)],
              i % 2 == 0 ? PPunto::EventoTensionBaja : PPunto::EventoNormal)
        << "event " << i;
  }
  // Resetting the count is enough to empty the list. The last window was normal, so the high level
  // that follows is a change and its event goes to index 0.
  p.CantEventos = 0;  // what the engine does after logging them
  segundo(20000.0f);
  ASSERT_EQ(p.CantEventos, 1);
  EXPECT_EQ(p.Eventos[0], PPunto::EventoTensionAlta);
}

TEST(PPunto, ScalesWithOffsetThenGain) {
  // (3000 − 1000) × 0.025 = 50, whereas gain before offset would give −925. The tolerance covers
  // 0.025 having no exact float.
  PPunto p = PuntoA(24000.0f);
  p.Offset = -1000.0f;
  p.Escala = 0.025f;
  p.ProcesarMuestra(3000.0f);
  p.ProcesarPunto();
  EXPECT_NEAR(p.Escalado, 50.0, 1e-6);
  EXPECT_EQ(p.Valor, p.Escalado);
}

// Directions of the two probes and of the wanted reading, all measured from the same origin.
struct Rotacion {
  double Propio, Asociado, Virtual;  // [degrees]
};

// Two probes read the projections of one displacement vector on their directions; the
// rotated point must read its projection on the virtual direction.
TEST(PPunto, VirtualRotationProjectsOnTheVirtualAngle) {
  // Includes a virtual angle equal to the own one, negative and past-180 angles, and a pair only
  // 60 − 30 = 30 degrees apart, so the coefficients cannot assume perpendicular probes.
  const Rotacion casos[] = {{45, 135, 45}, {0, 90, 30}, {45, 135, 0}, {90, 0, 200}, {10, 100, -75},
                            {30, 60, 45}};
  const double grados = std::numbers::pi / 180;
  for (const Rotacion& c : casos) {
    PPunto propio = PuntoA(24000.0f), asociado = PuntoA(24000.0f);
    propio.Escala = asociado.Escala = 1.0f;
    propio.RotacionVirtualHabilitada = true;
    // The point reads its partner through this pointer, so the partner must outlive it and stay at
    // the same address.
    propio.PuntoAsociado = &asociado.Escalado;
    ASSERT_TRUE(processing::CoeficientesDeRotacion(c.Propio, c.Asociado, c.Virtual,
                                                   propio.CoefPropio, propio.CoefAsociado));
    for (double alfa : {0.0, 20.0, 111.0, 250.0}) {
      const double r = 100;
      // Both points take their sample before propio.ProcesarPunto combines them; otherwise it
      // would mix two instants. With probes 0/90, virtual 30 and the vector at 20, they read 93.97
      // and 34.20, and the result must be 98.48.
      asociado.ProcesarMuestra(static_cast<float>(r * std::cos((alfa - c.Asociado) * grados)));
      propio.ProcesarMuestra(static_cast<float>(r * std::cos((alfa - c.Propio) * grados)));
      asociado.ProcesarPunto();
      propio.ProcesarPunto();
      EXPECT_NEAR(propio.Valor, r * std::cos((alfa - c.Virtual) * grados), 1e-4)
          << "probes " << c.Propio << "/" << c.Asociado << ", virtual " << c.Virtual
          << ", vector at " << alfa;
    }
  }
}

TEST(PPunto, VirtualRotationAtTheOwnAngleIsTheIdentity) {
  double propio = 0, asociado = 0;
  ASSERT_TRUE(processing::CoeficientesDeRotacion(45, 135, 45, propio, asociado));
  EXPECT_NEAR(propio, 1.0, 1e-15);
  EXPECT_NEAR(asociado, 0.0, 1e-15);
}

TEST(PPunto, ParallelProbesCannotBeRotated) {
  // 225 and −135 are both 45 turned by 180 degrees: the second probe sees the same axis with its
  // sign reversed, so the pair says nothing about the perpendicular direction.
  for (double b : {45.0, 225.0, -135.0}) {
    double propio = 7, asociado = 7;
    EXPECT_FALSE(processing::CoeficientesDeRotacion(45, b, 90, propio, asociado)) << "at " << b;
    // A refused pair leaves the caller's own coefficient as it was.
    EXPECT_EQ(propio, 7);
  }
}

// Rotation is enabled but PuntoAsociado is never assigned, so ProcesarPunto has to fall back to
// the scaled value.
TEST(PPunto, RotationWithoutItsPartnerKeepsTheOwnValue) {
  PPunto p = PuntoA(24000.0f);
  p.RotacionVirtualHabilitada = true;
  p.ProcesarMuestra(2.0f);
  p.ProcesarPunto();
  EXPECT_EQ(p.Valor, p.Escalado);
}

struct RetardoPunto {
  float Fs;
  int Muestras;
};

TEST(PPunto, DelayedValueLagsBy15TimesL_MinusOne) {
  // (int)((Fs·256/24000)·15 − 1): 14 samples more than the waveforms at 24000.
  for (const RetardoPunto& c : {RetardoPunto{24000, 3839}, {12000, 1919}, {8000, 1279}, {750, 119}}) {
    // At 8000 the order of the arithmetic shows: 85.33 × 15 − 1 = 1279, while truncating 85.33 to
    // 85 first would give 1274.
    PPunto p = PuntoA(c.Fs);
    p.Escala = 1;
    // A single 1 followed by zeros makes the index of the first non-zero output the delay itself;
    // −1 means none came out within 5000 samples, more than the longest delay expected.
    int primero = -1;
    for (int n = 0; n < 5000 && primero < 0; ++n) {
      p.ProcesarMuestra(n == 0 ? 1.0f : 0.0f);
      p.ProcesarPunto();
      if (p.ValorRetardado != 0) primero = n;
    }
    EXPECT_EQ(primero, c.Muestras) << "at " << c.Fs << " samples/s";
  }
}

// Points in groups over a block: each exactly as one frame at a time, whatever the
// group's size, its points' DC windows (closing at different frames, every frame, or
// not within the block) and the block sizes.
TEST(PPunto, GroupsOverABlockEqualOneFrameAtATime) {
  constexpr int32_t kPuntos = 4, kFrames = 3000;
  constexpr size_t kPaso = 4 * kPuntos + 3;  // packed, unaligned fields
  // Window lengths in samples. The 24000 one never closes in 3000 frames, so only its running sum
  // can be compared.
  const int32_t ventanas[kPuntos] = {240, 1, 977, 24000};
  std::vector<uint8_t> tramas(kPaso * kFrames);
  for (int32_t f = 0; f < kFrames; ++f) {
    for (int32_t k = 0; k < kPuntos; ++k) {
      // Around 12 V, crossing the DC limits now and then, so statuses and events change.
      const auto x = static_cast<float>(12000 + 7000 * std::sin(0.0031 * f * (k + 1)) + 0.37 * f);
      std::memcpy(&tramas[kPaso * static_cast<size_t>(f) + 3 + 4 * static_cast<size_t>(k)], &x, 4);
    }
  }
  for (const int32_t cant : {1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << cant << " points");
    std::vector<PPunto> solos, grupo;
    for (int32_t k = 0; k < cant; ++k) {
      for (auto* v : {&solos, &grupo}) {
        v->push_back(PuntoA(24000.0f));
        // Replaces the length Init derived from the rate, so it must come after PuntoA.
        v->back().MuestrasVdc = ventanas[k];
        v->back().Offset = 3.5f * static_cast<float>(k);
        v->back().Escala = 0.1f + 0.05f * static_cast<float>(k);
      }
    }
    std::vector<std::vector<double>> escalado(static_cast<size_t>(cant), std::vector<double>(kFrames));
    PPunto* p[kPuntos];
    double* e[kPuntos];
    int32_t campos[kPuntos];
    int32_t f = 0;
    // Adds up to kFrames. The first 240-sample window closes exactly at the end of the 239 block,
    // the second fills the 240 block, and the 1000 block holds several closings.
    for (const int32_t n : {0, 1, 239, 240, 1000, 17, 1503}) {
      for (int32_t k = 0; k < cant; ++k) {
        p[k] = &grupo[static_cast<size_t>(k)];
        e[k] = escalado[static_cast<size_t>(k)].data() + f;
        campos[k] = 3 + 4 * k;
      }
      const uint8_t* tramas0 = tramas.data() + kPaso * static_cast<size_t>(f);
      // The group size is a template argument, so the run-time count has to be mapped to an
      // instance.
      switch (cant) {
        case 1: PPunto::ProcesarMuestrasBloque<1>(p, tramas0, campos, kPaso, n, e); break;
        case 2: PPunto::ProcesarMuestrasBloque<2>(p, tramas0, campos, kPaso, n, e); break;
        case 3: PPunto::ProcesarMuestrasBloque<3>(p, tramas0, campos, kPaso, n, e); break;
        default: PPunto::ProcesarMuestrasBloque<4>(p, tramas0, campos, kPaso, n, e); break;
      }
      for (int32_t j = f; j < f + n; ++j) {
        for (int32_t k = 0; k < cant; ++k) {
          float x;
          std::memcpy(&x, &tramas[kPaso * static_cast<size_t>(j) + 3 + 4 * static_cast<size_t>(k)], 4);
          PPunto& solo = solos[static_cast<size_t>(k)];
          solo.ProcesarMuestra(x);
          // Comparing bits also catches a last-digit rounding difference or a zero of the other
          // sign.
          ASSERT_EQ(std::bit_cast<uint64_t>(escalado[static_cast<size_t>(k)][static_cast<size_t>(j)]),
                    std::bit_cast<uint64_t>(solo.Escalado))
              << "point " << k << ", frame " << j;
        }
      }
      f += n;
      for (int32_t k = 0; k < cant; ++k) {
        SCOPED_TRACE(testing::Message() << "point " << k << " after frame " << f);
        const PPunto &a = grupo[static_cast<size_t>(k)], &b = solos[static_cast<size_t>(k)];
        // An open window's sum and count must carry over from one block to the next.
        EXPECT_EQ(std::bit_cast<uint64_t>(a.SumaVdc), std::bit_cast<uint64_t>(b.SumaVdc));
        EXPECT_EQ(a.ContVdc, b.ContVdc);
        EXPECT_EQ(std::bit_cast<uint32_t>(static_cast<float>(a.Vdc)), std::bit_cast<uint32_t>(static_cast<float>(b.Vdc)));
        EXPECT_EQ(static_cast<int32_t>(a.Estado), static_cast<int32_t>(b.Estado));
        EXPECT_EQ(a.CantEventos, b.CantEventos);
        EXPECT_EQ(a.Eventos, b.Eventos);
        // Skipped after the leading empty block, when neither side has taken a sample yet.
        if (f > 0) {
          EXPECT_EQ(a.Muestra, b.Muestra);
          EXPECT_EQ(std::bit_cast<uint64_t>(a.Escalado), std::bit_cast<uint64_t>(b.Escalado));
        }
      }
    }
    // Guards against a vacuous match: point 0's signal swings between about 5 V and 19 V, past
    // both limits.
    EXPECT_GT(solos[0].CantEventos, 1);  // the statuses did change
  }
}

}  // namespace
