// The Quorra analyser during a run: the control procedure QraRwpMotor on the engine's
// request thread (connect, identify, read the settings and rates, check the test,
// program the stream, start, supervise, stop) and the stream decoder QraFdoMotor on the
// engine's stream thread. Both are registered in the engine's motor table for
// instrument kind 3 when the library loads.
//
// Either thread may close both sockets to end the other's blocking call (SharedSocket).
#pragma once

#include <cstdint>

#include "boundary/entities.h"
#include "drivers/ksn/entradas.h"
#include "drivers/link/shared_socket.h"
#include "drivers/quorra/qra_program.h"

namespace drivers {

// --- driver state, one instance ---
namespace qra {
extern SharedSocket m_RwpSock;     // TCP register link
extern SharedSocket m_FdoSock;     // UDP sample stream
extern StrQraSettings m_QraSet; // settings block read at connection
}  // namespace qra

// Register exchange on the register link (big-endian address and count); true on success.
bool QraRwpRead(uint32_t direccion, uint16_t cantidad, void* datos);
bool QraRwpWrite(uint32_t direccion, uint16_t cantidad, const void* datos);

// Opens the register link to m_Ip, identifies the analyser, fills eqp with its
// description and rates, reads the settings block; the register link must be open.
bool QraMotorConnect(Corvel::Brantel::Analyzer::Entitys::Equipo& eqp);
// Prepares the stream socket and programs the slot mask and the host's port.
bool QraMotorConfig(const KsnEntradas& in);
// Writes Value to the run-control register: 0xFF starts, 0x00 stops.
bool QraStartStop(uint8_t Value);
// Shuts both sockets, which ends the other thread's blocking call; either thread may.
void QraCerrarAmbos() noexcept;

void QraRwpMotor();
void QraFdoMotor();

}  // namespace drivers
