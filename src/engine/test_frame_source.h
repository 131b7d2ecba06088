// A frame source for tests and demos: an in-process instrument whose motor pair
// behaves as a driver's does, so the whole live path runs without hardware.
//
// The request motor checks that a test is configured (else OnConnectError(Configs)),
// raises OnConnected (which sets the start time), releases the stream motor through
// the events, waits for the end of the run and raises OnDisconnected with m_TdF. The
// stream motor sets every trigger's `Analogico` before its first frame, then writes
// frames into the ring at the chosen pace: of a synthesised signal (per point a DC
// level and tones, per trigger edges at a shaft frequency or an analog sine) or of a
// recorded raw file. It fills the requested gaps with zero frames and gap marks, and
// counts seconds and gaps as a stream motor does.
//
// The synthesised signal is computed once per run for `SegundosDePatron` seconds and
// repeats after that; frequencies that are whole multiples of 1 / SegundosDePatron Hz
// repeat seamlessly. Frame n of the ring (gaps included) is pattern frame n mod the
// pattern length, or zero inside a gap.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "engine/engine.h"

namespace engine::testsource {

inline constexpr int kInstrumento = kFirstTestInstrument + 2;

struct Tono {
  double Amplitud = 0;    // peak [mV]
  double Frecuencia = 0;  // [Hz]
  double Fase = 0;        // [degrees], of a cosine
};

struct SenalDePunto {
  double Continua = 0;  // DC level [mV]
  std::vector<Tono> Tonos;
};

struct SenalDeTrigger {
  double Frecuencia = 0;   // shaft revolutions per second [Hz]; 0: no edges
  bool Analogico = false;  // analog samples (always for a trigger taken from a channel)
  double Amplitud = 1000;  // peak of the analog signal, a sine at Frecuencia [mV]
  std::vector<uint32_t> Omitidos = {};  // edges of each pattern left out (0: its first), a worn tape
};

struct Hueco {
  uint32_t Frame = 0;   // ring index of the first zero frame
  uint32_t Frames = 1;  // zero frames standing for the lost ones
};

struct Fuente {
  std::vector<SenalDePunto> Puntos;      // per configured point; a missing one is 0 mV
  std::vector<SenalDeTrigger> Triggers;  // per configured trigger; a missing one: no edges
  std::filesystem::path ArchivoKsn;      // frames of this raw file instead, played once
  double FramesPorSegundo = 0;           // pace [frames/s of wall time]; 0: as fast as possible
  uint32_t SegundosDePatron = 1;         // the synthesised signal repeats after this [s]
  uint64_t Frames = 0;  // end the run once this many frames are processed; 0: when disconnected
                        // (a file: at its end)
  std::vector<Hueco> Huecos;  // in ring order
  bool OverRunSiLleno = false;  // a full ring ends the run with OverRun, as a driver does;
                                // otherwise the source waits for room
};

// The source for the following runs; set before the connect.
void Configurar(const Fuente& fuente);

// Registers the motor pair under kInstrumento.
void Registrar();

// The synthesised frames of one pattern for the configured test (frame size × frames
// bytes), with the `Analogico` flags the stream motor will set; for tests that compare
// what was recorded. Sets those flags.
std::vector<uint8_t> Patron(const Fuente& fuente);

}  // namespace engine::testsource
