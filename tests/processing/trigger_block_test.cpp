// A trigger over a block of frames against the same trigger one frame at a time: every
// frame's delayed edge word, gap mark and sample, and every field after each block.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <iterator>
#include <vector>

#include "medicion.h"
#include "processing/decimador_bloque.h"
#include "processing/p_trigger.h"
#include "processing/ticks.h"

namespace {

using processing::PTrigger;

// One row of the test's table. Frames shapes the input from it and Trigger the settings, so both
// must see the same row. The rows are filled by position, so the order of the fields matters.
struct Caso {
  const char* Nombre;
  bool Analogico;
  bool Ascendente;
  float Fs;
  float Tolerancia;  // edge repair, 0: none
  bool Grabando;
  bool Huecos;  // a gap frame before every fourth block
};

// Frames of 11 bytes with the trigger's field at byte 3: unaligned, as in the files.
constexpr size_t kPaso = 11;
constexpr int32_t kCampo = 3;

// Seven seconds: a speed that rises, a second and a half without edges (the speed falls
// silent), then a steady train with a lost and an extra pulse, and (digital) invalid
// edge words.
std::vector<uint8_t> Frames(const Caso& c) {
  const auto total = static_cast<int64_t>(7 * c.Fs);
  // The filler around the field is not zero, so a read at a wrong offset or step picks up 0x5a
  // bytes instead of an innocent 0.
  std::vector<uint8_t> frames(static_cast<size_t>(total) * kPaso, 0x5a);
  const int32_t ticksPorMuestra = processing::TicksPorMuestra(c.Fs);
  double fase = 0;
  int64_t pulso = 0;
  for (int64_t n = 0; n < total; ++n) {
    const double t = static_cast<double>(n) / c.Fs;
    // With hz at 0 the phase stands still: the digital train has no edge, and the analog signal
    // keeps only its ripple of ±40.
    const bool quieto = t > 2.0 && t < 3.5;
    const double hz = quieto ? 0.0 : t < 2.0 ? 20.0 + 15.0 * t : 40.0;
    const double antes = fase;
    fase += hz / c.Fs;
    uint8_t* campo = frames.data() + static_cast<size_t>(n) * kPaso + kCampo;
    if (c.Analogico) {
      float x = static_cast<float>(900.0 * std::sin(medicion::Fase(fase)) + 40.0 * std::sin(0.37 * n));
      // 0.025 s is one period at 40 Hz. The signal is held on the side from which the crossing
      // looked for would start: low for rising edges, high for falling ones.
      if (t >= 5.2 && t < 5.225) x = c.Ascendente ? -900.0f : 900.0f;  // a lost pulse
      if (t >= 5.8 && t < 5.8025) x = -x;                               // an extra one
      std::memcpy(campo, &x, sizeof x);
      continue;
    }
    uint16_t palabra = 0;
    // The phase counts revolutions, so an edge lies in this sample when its whole part grows. That
    // needs hz above 0, which also keeps the division below from being by zero.
    if (std::floor(fase) > std::floor(antes)) {
      ++pulso;
      const double despues = (fase - std::floor(fase)) / (hz / c.Fs);  // [samples] past the edge
      // Words run from 1 to ticksPorMuestra. At 8000 samples/s there are 3 ticks per sample: an
      // edge half a sample back gives floor(1.5) + 1 = 2. At 24000 the word is 1.
      palabra = static_cast<uint16_t>(std::floor(despues * ticksPorMuestra) + 1);
      if (pulso == 150) palabra = 0;  // lost
    }
    if (pulso == 170 && n % 97 == 0) palabra = 1;  // an extra pulse, sometimes twice
    // Written last, so it replaces a real edge that falls on the same frame. At 24000 the words
    // are 2 to 8, all above the single valid tick.
    if (n % 5003 == 0) palabra = static_cast<uint16_t>(ticksPorMuestra + 1 + n % 7);  // invalid
    std::memcpy(campo, &palabra, sizeof palabra);
  }
  return frames;
}

PTrigger Trigger(const Caso& c) {
  PTrigger t;
  t.Analogico = c.Analogico;
  t.Ascendente = c.Ascendente;
  t.ToleranciaDeReparacion = c.Tolerancia;
  t.TratarHuecos = c.Huecos;
  t.Init(c.Fs);
  return t;
}

// Comparing bit patterns tells -0 from +0 and lets a NaN equal itself, which == on floats does
// not.
uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }

// Compares the whole buffer and its position, so a difference shows before the entry leaves the
// delay.
template <typename T>
void EsperarLinea(const processing::RetardoFijo<T>& a, const processing::RetardoFijo<T>& b, const char* cual) {
  EXPECT_EQ(a.Pos, b.Pos) << cual;
  EXPECT_TRUE(a.Buffer == b.Buffer) << cual;
}

// EXPECT rather than ASSERT, so one failing block lists every field that differs.
void EsperarIguales(const PTrigger& a, const PTrigger& b) {
  EXPECT_EQ(Bits(a.Rpm), Bits(b.Rpm));
  EXPECT_EQ(Bits(a.Nivel), Bits(b.Nivel));
  EXPECT_EQ(Bits(a.NivelAnterior), Bits(b.NivelAnterior));
  EXPECT_EQ(Bits(a.Muestra), Bits(b.Muestra));
  EXPECT_EQ(Bits(a.MuestraAnterior), Bits(b.MuestraAnterior));
  EXPECT_EQ(a.TrgRetardado, b.TrgRetardado);
  EXPECT_EQ(a.HuecoRetardado, b.HuecoRetardado);
  EXPECT_EQ(a.ReabrirVentana, b.ReabrirVentana);
  EXPECT_EQ(Bits(a.SenalRetardada), Bits(b.SenalRetardada));
  EXPECT_EQ(a.Flancos, b.Flancos);
  EXPECT_EQ(a.Ticks, b.Ticks);
  EXPECT_EQ(a.TicksUltimoFlanco, b.TicksUltimoFlanco);
  EXPECT_EQ(Bits(a.Maximo), Bits(b.Maximo));
  EXPECT_EQ(Bits(a.Minimo), Bits(b.Minimo));
  EXPECT_EQ(a.ContVentana, b.ContVentana);
  EXPECT_EQ(a.NivelValido, b.NivelValido);
  EXPECT_EQ(Bits(a.NivelVentana), Bits(b.NivelVentana));
  EXPECT_EQ(Bits(a.NivelArmado), Bits(b.NivelArmado));
  EXPECT_EQ(a.Armado, b.Armado);
  EXPECT_EQ(a.Reparador.Insertados.Load(), b.Reparador.Insertados.Load());
  EXPECT_EQ(a.Reparador.Quitados.Load(), b.Reparador.Quitados.Load());
  EsperarLinea(a.RetardoTrg, b.RetardoTrg, "edge delay");
  EsperarLinea(a.RetardoSenal, b.RetardoSenal, "sample delay");
  EsperarLinea(a.RetardoHueco, b.RetardoHueco, "gap delay");
  EXPECT_EQ(a.CantTrg, b.CantTrg);
  EXPECT_EQ(a.CantSenal, b.CantSenal);
  EXPECT_EQ(a.Desbordado, b.Desbordado);
  EXPECT_TRUE(a.BufferTrg == b.BufferTrg);
  // The four-iterator form also fails when the lengths differ.
  EXPECT_TRUE(std::equal(a.BufferSenal.begin(), a.BufferSenal.end(), b.BufferSenal.begin(), b.BufferSenal.end(),
                         [](float x, float y) { return Bits(x) == Bits(y); }));
}

TEST(PTriggerBloque, EqualsOneFrameAtATimeFieldByFieldAndArrayByArray) {
  const Caso casos[] = {
      {"analog rising", true, true, 24000, 0, false, false},
      {"analog falling, recording", true, false, 24000, 0, true, false},
      {"analog rising, repair, gaps", true, true, 24000, 0.3f, false, true},
      {"analog falling at 12000, repair, recording, gaps", true, false, 12000, 0.3f, true, true},
      {"digital", false, true, 24000, 0, false, false},
      {"digital, repair, recording", false, true, 24000, 0.3f, true, false},
      {"digital at 8000, gaps, recording", false, true, 8000, 0, true, true},
      {"digital at 8000, repair, gaps", false, true, 8000, 0.3f, false, true},
  };
  // Around the 3825 frames of the delays at 24000, and across the 512-frame passes.
  const int32_t bloques[] = {1, 0, 700, 3825, 16384, 511, 4000, 2, 3826, 513, 1024, 3824, 9000};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.Nombre);
    const std::vector<uint8_t> frames = Frames(c);
    const auto total = static_cast<int32_t>(frames.size() / kPaso);
    medicion::CarpetaTemporal carpetaA, carpetaB;
    PTrigger a = Trigger(c), b = Trigger(c);
    if (c.Grabando) {
      // Both triggers record under number 1, hence a folder for each.
      ASSERT_TRUE(a.FileOpen(carpetaA.Ruta(), 1));
      ASSERT_TRUE(b.FileOpen(carpetaB.Ruta(), 1));
    }
    std::vector<uint16_t> retardado(processing::kMaxBloque), hueco(processing::kMaxBloque);
    std::vector<float> senal(processing::kMaxBloque);
    // HasFailure covers the whole test, so a failure left by an earlier case must not be taken for
    // one of this case.
    const bool fallaba = ::testing::Test::HasFailure();
    int32_t f = 0, rpmCero = 0, flancos = 0, huecos = 0;
    for (size_t k = 0; f < total; ++k) {
      if (c.Huecos && k % 4 == 3) {
        a.ProcesarHueco();
        b.ProcesarHueco();
        // The gap takes the place of a frame, whose field neither trigger reads. If it was the
        // last one, n below is 0.
        ++f;
      }
      // The 13 sizes repeat while gaps come every fourth block, so gaps precede different sizes on
      // each pass: 3825, 2 and 3824 first, then 700. No size may exceed kMaxBloque, the length of
      // the output arrays.
      const int32_t n = std::min(bloques[k % std::size(bloques)], total - f);
      const uint8_t* bloque = frames.data() + static_cast<size_t>(f) * kPaso;
      // b takes the whole block at once; a then goes through the same frames singly as the
      // reference. A block of 0 frames must leave b untouched.
      b.ProcesarBloque(bloque, kPaso, kCampo, n, retardado.data(), hueco.data(), senal.data());
      for (int32_t i = 0; i < n; ++i) {
        const uint8_t* campo = bloque + static_cast<size_t>(i) * kPaso + kCampo;
        if (c.Analogico) {
          float x;
          std::memcpy(&x, campo, sizeof x);
          a.ProcesarAnl(x);
        } else {
          uint16_t w;
          std::memcpy(&w, campo, sizeof w);
          a.ProcesarDig(w);
        }
        ASSERT_EQ(retardado[static_cast<size_t>(i)], a.TrgRetardado) << "frame " << f + i;
        ASSERT_EQ(hueco[static_cast<size_t>(i)], a.HuecoRetardado) << "frame " << f + i;
        ASSERT_EQ(Bits(senal[static_cast<size_t>(i)]), Bits(a.SenalRetardada)) << "frame " << f + i;
        flancos += a.TrgRetardado != 0;
        huecos += a.HuecoRetardado != 0;
        // Counts frames where the trigger's own edge count is 0 again after edges have left the
        // delay, the sign that the silence was reached.
        rpmCero += a.Flancos == 0 && flancos > 0;
      }
      f += n;
      EsperarIguales(a, b);
      // FAIL leaves the test here, since later blocks would only repeat the same difference.
      if (!fallaba && ::testing::Test::HasFailure()) FAIL() << "after the block ending at frame " << f;
      if (c.Grabando && k % 2 == 1) {
        // The results must agree, not be true: at 12000 samples/s the buffer holds 12001 entries,
        // so the 16384-frame block overflows it and both must report the loss.
        EXPECT_EQ(a.FileWrite(), b.FileWrite());
      }
    }
    // The fixture reaches what it is for: edges, the silence, gap marks, repairs.
    EXPECT_GT(flancos, 100);
    EXPECT_GT(rpmCero, 0);
    EXPECT_EQ(huecos > 0, c.Huecos);
    if (c.Tolerancia > 0) {
      EXPECT_GT(a.Reparador.Insertados.Load() + a.Reparador.Quitados.Load(), 0u);
    }
    if (c.Grabando) {
      // Writes out what the blocks since the last odd k left in the buffers.
      EXPECT_EQ(a.FileWrite(), b.FileWrite());
    }
    a.FileClose();
    b.FileClose();
    if (c.Grabando) {
      // Read only after FileClose, to compare what reached the disk and not just the buffers.
      EXPECT_EQ(medicion::LeerEntradas<uint16_t>(carpetaA.Ruta() / "1.tr"),
                medicion::LeerEntradas<uint16_t>(carpetaB.Ruta() / "1.tr"));
    }
  }
}

}  // namespace
