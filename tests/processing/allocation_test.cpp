// Per-sample processing allocates nothing: every allocation of this test program goes
// through the counting operator new below, and millions of Procesar calls across all
// processor classes, recording included, must leave the count unchanged.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/counting_allocator.h"
#include "medicion.h"
#include "processing/dec2.h"
#include "processing/decimador.h"
#include "processing/delay.h"
#include "processing/delay_trg.h"
#include "processing/demodulador.h"
#include "processing/filtro_o2.h"
#include "processing/filtro_o4.h"
#include "processing/integrador.h"
#include "processing/p_fdo.h"
#include "processing/p_punto.h"
#include "processing/p_trigger.h"
#include "processing/rpm.h"

namespace {

using namespace processing;

TEST(Allocation, MillionsOfProcesarCallsAllocateNothing) {
  // Declared first and so destroyed last, after the processors that open their recordings in it.
  medicion::CarpetaTemporal carpeta;
  const float fs = 24000;

  // Everything is configured, and the recording opened, before counting.
  FiltroO2 o2;
  o2.Config(0, 1000, fs);
  FiltroO4 o4;
  o4.Config(1, 10, fs);
  Integrador integrador;
  integrador.Init(9810, 5, fs);
  Demodulador demodulador;
  demodulador.Config(500, fs);
  Delay delay;
  delay.Config(3825);
  DelayTrg delayTrg;
  delayTrg.Config(3825);
  Dec2 dec2;
  Decimador decimador;
  decimador.Config(fs, fs / 256);
  Rpm rpm;
  rpm.Init(fs, 60);

  PPunto puntos[2];
  for (PPunto& p : puntos) p.Init(fs);
  // Point 0 reads point 1 through this pointer, so both live in one array that outlasts the loop.
  puntos[0].RotacionVirtualHabilitada = true;
  puntos[0].PuntoAsociado = &puntos[1].Escalado;
  PTrigger digital, analogico;
  digital.Init(fs);
  analogico.Analogico = true;
  analogico.Init(fs);
  ASSERT_TRUE(digital.FileOpen(carpeta.Ruta(), 1));
  ASSERT_TRUE(analogico.FileOpen(carpeta.Ruta(), 2));
  PFdo fdos[8];
  // Each of the modes 0 to 3 runs twice: first at the full 24000 Hz, then at an eighth of it, 3000
  // Hz.
  for (int i = 0; i < 8; ++i) {
    fdos[i].Modo = i % 4;
    fdos[i].Fs = i < 4 ? fs : fs / 8;
    fdos[i].Punto = &puntos[0];
    fdos[i].Init(fs);
    ASSERT_TRUE(fdos[i].FileOpen(carpeta.Ruta(), i + 1));
  }

  test_support::StartCountingAllocations();
  double suma = 0;
  constexpr int64_t kFrames = 24000 * 20;  // 20 s of frames, 24 calls each
  for (int64_t n = 0; n < kFrames; ++n) {
    const double x = 1000 * std::sin(n * 0.0131);
    // One pulse every 480 samples is 20 ms at 24000 Hz: 50 per second, or the 3000 per minute
    // checked at the end.
    const uint16_t palabra = n % 480 == 0 ? 1 : 0;
    digital.ProcesarDig(palabra);
    analogico.ProcesarAnl(static_cast<float>(x));
    // Both points take the frame's sample before either is processed, and the fdos, which all
    // point at point 0, run after that.
    for (PPunto& p : puntos) p.ProcesarMuestra(static_cast<float>(x + 12000));
    for (PPunto& p : puntos) p.ProcesarPunto();
    for (PFdo& f : fdos) {
      f.Procesar();
      suma += f.Valor;
    }
    // Adding up the outputs puts the results to use, and a NaN or infinity from any of them would
    // stay in the sum until the isfinite check.
    suma += o2.Procesar(x) + o4.Procesar(x) + integrador.Procesar(x) + demodulador.Procesar(x) +
            delay.Procesar(x) + delayTrg.Procesar(palabra);
    if (dec2.Procesar(x)) suma += dec2.Salida();
    if (decimador.Procesar(x)) suma += decimador.Salida();
    rpm.Procesar(palabra);
    // True at n = 11999, 23999 and so on, 40 times in 480,000 frames; the last falls on the final
    // frame, so no frame is left unwritten.
    if (n % 12000 == 11999) {  // the engine's update interval, 500 ms
      ASSERT_TRUE(digital.FileWrite());
      ASSERT_TRUE(analogico.FileWrite());
      for (PFdo& f : fdos) {
        ASSERT_TRUE(f.FileWrite());
      }
    }
  }
  // Counting stops before the checks and the closing of files, whose allocations are not
  // per-sample work.
  const uint64_t asignaciones = test_support::StopCountingAllocations();

  EXPECT_EQ(asignaciones, 0u) << "allocations during " << kFrames << " frames";
  EXPECT_TRUE(std::isfinite(suma));
  EXPECT_EQ(digital.Rpm, 3000.0f) << "the loop really ran";
  for (PFdo& f : fdos) f.FileClose();
  digital.FileClose();
  analogico.FileClose();
}

}  // namespace
