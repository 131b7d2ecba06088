// The processing loop (KSNPrcsMotor), run by the processing thread once per run. It
// consumes the frame ring: every frame goes through the measurement model, into the
// raw-record buffer and, for the played waveform, into the sound ring; the captures
// run once the settling time has passed. Once per update interval of acquired data
// (not of wall-clock time) it computes the variables, writes what is being recorded,
// logs DC events and communication gaps, opens a requested recording, and raises
// OnVariableReady after the settling time.
//
// Update intervals longer than one second while recording: the raw-record buffer and
// the trigger and waveform record buffers hold one second of data, so the loop also
// flushes those (and the tracking filters' records) after every second of frames
// since the last interval. The files get exactly the entries they would get with
// buffers large enough; variable entries, log entries and the recorded time stay once
// per update interval.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// The raw-record buffer: one second of frames at the highest rate, 24,000 × 80 bytes.
inline constexpr size_t kKsnFileBufBytes = 1'920'000;
extern uint8_t m_KsnFileBuf[kKsnFileBufBytes];

void KSNPrcsMotor();

}  // namespace engine
