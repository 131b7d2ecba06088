// RWP: the register exchange by which the KSN unit and the Quorra analyser expose their
// configuration as a flat address space over a TCP connection.
//
// Every request and every reply starts with the 8-byte tagRWPHeader:
//   offset 0  2 bytes  Operacion  0x0000 read, 0xFFFF write (same in either byte order)
//   offset 2  4 bytes  Direccion  register address
//   offset 6  2 bytes  Cantidad   number of data bytes
// Direccion and Cantidad are little-endian on the KSN unit's link and big-endian on the
// Quorra analyser's. A read is answered by the echo of its header followed by Cantidad
// data bytes; a write carries its Cantidad data bytes right after the header and is
// answered by the echo of the header alone. An echo that differs in any byte fails the
// exchange. There is no retry here: the socket's own time-outs bound each exchange.
#pragma once

#include <cstdint>

namespace drivers {

enum class RwpOrden { Little, Big };  // byte order of Direccion and Cantidad

inline constexpr uint16_t kRwpLeer = 0x0000;
inline constexpr uint16_t kRwpEscribir = 0xFFFF;
inline constexpr int kRwpHeaderSize = 8;
inline constexpr uint16_t kRwpMaxEscritura = 512;  // [bytes] of data per write

// The header bytes of one request in the link's byte order.
void RwpHeader(uint8_t out[kRwpHeaderSize], uint16_t operacion, uint32_t direccion, uint16_t cantidad,
               RwpOrden orden) noexcept;

// Reads `cantidad` bytes at register `direccion` into `datos` over the connected TCP
// socket `sock`; true only when the echo matches and all the data came.
bool RwpRead(int sock, RwpOrden orden, uint32_t direccion, uint16_t cantidad, void* datos);
// Writes `cantidad` bytes (at most 512; more fails without traffic) at `direccion`;
// true only when the echo matches.
bool RwpWrite(int sock, RwpOrden orden, uint32_t direccion, uint16_t cantidad, const void* datos);

}  // namespace drivers
