// The KSN acquisition unit during a run: the control procedure KsnRwpMotor on the
// engine's request thread (connect, identify, read the calibration, check the test,
// program the stream, start, supervise, stop) and the stream decoder KsnFdoMotor on the
// engine's stream thread. Both are registered in the engine's motor table for
// instrument kind kInstrumentKsn when the library loads (register_ksn.cpp).
//
// Either thread may close both sockets to end the other's blocking call (SharedSocket).
#pragma once

#include <cstdint>
#include <memory>

#include "boundary/entities.h"
#include "drivers/ksn/entradas.h"
#include "drivers/ksn/ksn_program.h"
#include "drivers/ksn/ksn_registers.h"
#include "drivers/link/shared_socket.h"

namespace drivers {

// --- driver state, one instance ---
extern SharedSocket m_RwpSock;     // TCP register link
extern SharedSocket m_FdoSock;     // UDP sample stream
extern int32_t m_KsnHrdVersion;    // 1 or 2, found at connection
extern tagStrCal m_KsnCal;         // first-generation calibration
extern strKsnSettings m_KsnSets;   // second-generation settings block

// Register exchange on m_RwpSock; true on success.
bool KsnRwpRead(uint32_t direccion, uint16_t cantidad, void* datos);
bool KsnRwpWrite(uint32_t direccion, uint16_t cantidad, const void* datos);


// Opens the register link to m_Ip, identifies the unit, fills eqp, reads the
// calibration; m_RwpSock must be open.
bool KsnMotorConnect(Corvel::Brantel::Analyzer::Entitys::Equipo& eqp);
// Open the stream socket's options, bind and connect it, and program the acquisition.
bool Ksn1MotorConfig(const KsnEntradas& in);
bool Ksn2MotorConfig(const KsnEntradas& in);
// Writes Value to the run-control register: 0xFF starts, 0x00 stops.
bool Ksn1StartStop(uint8_t Value);
bool Ksn2StartStop(uint8_t Value);

// Shuts both sockets, which ends the other thread's blocking call; either thread may.
void KsnCerrarAmbos() noexcept;

void KsnRwpMotor();
void KsnFdoMotor();

}  // namespace drivers
