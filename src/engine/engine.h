// The acquisition engine: one per process. Its state, the events through which its
// five worker threads hand work to each other, the connect/disconnect handshake and
// the table of instrument motors. The measurement itself runs in the motors: the
// processing loop on the processing thread, the instrument drivers' request and
// stream motors on the two instrument threads.
//
// Everything here is written by one thread at a time and read elsewhere without
// locks; counters and flags are relaxed atomics, ring indexes release/acquire.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/event.h"
#include "platform/thread.h"

namespace engine {

using Motor = void (*)();

// Instrument kinds the motor table accepts: the three instruments, and kinds from
// kFirstTestInstrument up for in-process test instruments. Any other kind (such as 4)
// runs no motor.
inline constexpr int kInstrumentKsn = 1;
inline constexpr int kInstrumentHalden = 2;
inline constexpr int kInstrumentQuorra = 3;
inline constexpr int kMaxInstrumentKind = 15;
inline constexpr int kFirstTestInstrument = 8;

// --- instrument selection and run outcome ---
extern std::atomic<int32_t> m_Inst;   // instrument kind of the current run
extern std::atomic<uint32_t> m_Ip;    // instrument address, first octet most significant
extern std::atomic<int32_t> m_TdF;    // TipoDeFalla of the current run

// --- events ---
extern platform::Event m_ProcessEndEvt;  // manual: end of the current run
extern platform::Event m_ProcessSrtEvt;  // auto: start the processing motor
extern platform::Event m_ProcessRdyEvt;  // manual: processing thread idle
extern platform::Event m_InstRwpSrtEvt;  // auto: start the request motor
extern platform::Event m_InstRwpRdyEvt;  // manual: request thread idle
extern platform::Event m_InstFdoSrtEvt;  // auto: start the stream motor
extern platform::Event m_InstFdoRdyEvt;  // manual: stream thread idle
extern platform::Event m_SoundSrtEvt;    // auto: start the sound motor
extern platform::Event m_SoundRdyEvt;    // manual: sound thread idle
extern platform::Event m_SoundEndEvt;    // manual: end of sound output
extern platform::Event m_SoundCbkEvt;    // auto: a sound buffer is done

// --- thread handles, for the processor-time sampler ---
extern platform::ThreadHandle m_PrcsThrdHnd;
extern platform::ThreadHandle m_RwpThrdHnd;
extern platform::ThreadHandle m_FdoThrdHnd;

// --- counters and clocks (reset by the connect unless noted) ---
extern std::atomic<int32_t> m_PrcsSegCtr;   // seconds of frames processed
extern std::atomic<int32_t> m_FrameSegCtr;  // seconds of frames received
extern std::atomic<int32_t> m_FrameErrCtr;  // communication gaps
extern std::atomic<int32_t> m_FrameRtxCtr;  // retransmission requests
extern std::atomic<int32_t> m_FrameDesCtr;  // datagrams dropped: late duplicates, numbers too far ahead
extern std::atomic<int32_t> m_LoggCtr;      // event-log entries written in this run
extern std::atomic<uint64_t> m_FileSegCtr;  // milliseconds of recording written
// The ring's writer and reader indexes sit on cache lines of their own, so the two
// threads do not contend for one line.
alignas(64) extern std::atomic<uint32_t> m_FrameInIdx;   // frame ring, written by the stream motor
alignas(64) extern std::atomic<uint32_t> m_FrameOutIdx;  // frame ring, read by the processing loop
extern std::atomic<uint32_t> m_FrameErrInIdx;  // gap marks, written by the stream motor
extern std::atomic<uint32_t> m_FrameErrOutIdx; // gap marks, read by the processing loop
extern std::atomic<int32_t> m_UsoCPUTotal;  // % of the whole machine (never reset)
extern std::atomic<int32_t> m_UsoCPUInst;   // % of one processor, request + stream threads
extern std::atomic<int32_t> m_UsoCPUPrcs;   // % of one processor, processing thread

// --- recording flags ---
extern std::atomic<bool> m_Grabar;          // recording requested
extern std::atomic<bool> m_Grabando;        // recording files are open
extern std::atomic<bool> m_GrabarFecha;     // the front end accepted the recording start
extern std::atomic<bool> m_GrabarKsnFile;   // also record the raw frames

// Starts the engine's five threads; runs once, later calls do nothing.
void Init();

// Starts a run of instrument kind `Inst` at address `Ip`; false while busy.
bool KSNConnect(int32_t Inst, uint32_t Ip);
// Ends the current run and waits up to WaitTime [ms] for the three run threads.
void KSNDisconnect(uint32_t WaitTime);

// Motor registration. Done before a run starts (drivers at load, tests in set-up);
// the threads read the table at each start.
void RegisterInstrumentMotors(int kind, Motor requestMotor, Motor streamMotor);
void RegisterProcessingMotor(Motor motor);

// Registers an instrument kind's motors as the library loads. Each driver folder holds
// one, in its register_<instrument>.cpp:
//   const engine::InstrumentRegistration kRegistro{engine::kInstrumentKsn, KsnRwpMotor, KsnFdoMotor};
struct InstrumentRegistration {
  InstrumentRegistration(int kind, Motor requestMotor, Motor streamMotor) noexcept {
    RegisterInstrumentMotors(kind, requestMotor, streamMotor);
  }
};

}  // namespace engine
