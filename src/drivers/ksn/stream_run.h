// The stream thread's side of a run of a network instrument: receiving datagrams on
// the stream socket, turning a decoder's verdict or a failed receive into the run's
// failure type, and the loop of a reordered stream (second-generation KSN unit, Quorra
// analyser). The control thread and this one share the two sockets and end each
// other's blocking calls by closing both (SharedSocket).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "drivers/ksn/ksn_program.h"
#include "drivers/ksn/ksn_stream.h"
#include "drivers/link/shared_socket.h"

namespace drivers {

// Records the loss of the link as the run's failure (KeepAlive), unless a failure is
// recorded already; safe against the other thread recording its own at the same time.
void EnlacePerdido() noexcept;

// One datagram from the stream socket fd (a use of `sock`) into `buffer`; its length,
// or -1 when the run must end, with the failure recorded: a time-out as TimeOut,
// sockets closed by the control thread as nothing, any other error as a lost link.
ssize_t RecibirDatagrama(const SharedSocket& sock, int fd, uint8_t* buffer, size_t capacity) noexcept;

// Records the failure of a decoder's verdict; false when the run goes on.
bool TerminarCorrida(KsnFin fin) noexcept;

// Receives and decodes a reordered stream of table t into the frame ring until the run
// ends; retransmission requests go out on fd.
void CorrerReordenado(const SharedSocket& sock, int fd, const KsnTabla& t);

}  // namespace drivers
