#include "drivers/link/rwp.h"

#include <sys/socket.h>

#include <cstring>

#include "drivers/link/byte_order.h"

namespace drivers {
namespace {

// Staging buffer of write requests, shared by both network drivers: only one instrument
// is active at a time and its exchanges run on its control thread only.
uint8_t m_RwpBuffer[1024];

// MSG_NOSIGNAL: a peer that dropped the link fails the send instead of killing the
// process with SIGPIPE.
bool SendAll(int sock, const uint8_t* data, size_t len) {
  return send(sock, data, len, MSG_NOSIGNAL) == static_cast<ssize_t>(len);
}

// One receive call that waits for the whole count: TCP may deliver a reply in several
// segments, which is not a failure. The socket's receive time-out still bounds it.
bool ReceiveAll(int sock, void* data, size_t len) {
  if (len == 0) return true;
  return recv(sock, data, len, MSG_WAITALL) == static_cast<ssize_t>(len);
}

bool EchoMatches(int sock, const uint8_t* header) {
  uint8_t echo[kRwpHeaderSize];
  return ReceiveAll(sock, echo, sizeof echo) && std::memcmp(echo, header, sizeof echo) == 0;
}

}  // namespace

void RwpHeader(uint8_t out[kRwpHeaderSize], uint16_t operacion, uint32_t direccion, uint16_t cantidad,
               RwpOrden orden) noexcept {
  StoreLe16(out, operacion);
  if (orden == RwpOrden::Little) {
    StoreLe32(out + 2, direccion);
    StoreLe16(out + 6, cantidad);
  } else {
    StoreBe32(out + 2, direccion);
    StoreBe16(out + 6, cantidad);
  }
}

bool RwpRead(int sock, RwpOrden orden, uint32_t direccion, uint16_t cantidad, void* datos) {
  uint8_t header[kRwpHeaderSize];
  RwpHeader(header, kRwpLeer, direccion, cantidad, orden);
  if (!SendAll(sock, header, sizeof header)) return false;
  if (!EchoMatches(sock, header)) return false;
  return ReceiveAll(sock, datos, cantidad);
}

bool RwpWrite(int sock, RwpOrden orden, uint32_t direccion, uint16_t cantidad, const void* datos) {
  if (cantidad > kRwpMaxEscritura) return false;
  RwpHeader(m_RwpBuffer, kRwpEscribir, direccion, cantidad, orden);
  if (cantidad > 0) std::memcpy(m_RwpBuffer + kRwpHeaderSize, datos, cantidad);
  if (!SendAll(sock, m_RwpBuffer, kRwpHeaderSize + size_t{cantidad})) return false;
  return EchoMatches(sock, m_RwpBuffer);
}

}  // namespace drivers
