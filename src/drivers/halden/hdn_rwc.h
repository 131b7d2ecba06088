// The Halden register exchange (RWC) over the FTDI byte stream. Little-endian frame:
//   offset 0      2 bytes  operation: 0 read, 1 write
//   offset 2      4 bytes  register address
//   offset 6      2 bytes  byte count c (at most 1014, so a frame fits 1024 bytes)
//   offset 8      c bytes  data: write request and read reply only
//   offset 8 + c  2 bytes  checksum: sum of all preceding bytes, modulo 65536
// A read request and a write reply are 10 bytes; a write request and a read reply
// c + 10. The codec is pure over byte buffers; HdnRwcRead and HdnRwcWrite run one
// exchange on a device (before the stream starts, so without the driver's lock).
#pragma once

#include <cstddef>
#include <cstdint>

namespace halden {

class FtdiDevice;

inline constexpr uint16_t kRwcLeer = 0;
inline constexpr uint16_t kRwcEscribir = 1;
inline constexpr size_t kRwcHeaderSize = 8;
inline constexpr size_t kRwcChecksumSize = 2;
inline constexpr uint16_t kRwcMaxCantidad = 1014;
inline constexpr size_t kRwcMaxFrame = kRwcHeaderSize + kRwcMaxCantidad + kRwcChecksumSize;  // 1024

// Sum of the bytes modulo 65536.
uint16_t HdnRwcSuma(const uint8_t* data, size_t n) noexcept;

// Builds a request into `out` (kRwcMaxFrame bytes): a read request carries no data, a
// write request the `cantidad` bytes of `datos`. Its length, or 0 when `cantidad`
// exceeds kRwcMaxCantidad.
size_t HdnRwcPedido(uint8_t* out, uint16_t operacion, uint32_t direccion, uint16_t cantidad, const void* datos) noexcept;

// Length of the reply to a request: c + 10 for a read, 10 for a write.
size_t HdnRwcLargoRespuesta(uint16_t operacion, uint16_t cantidad) noexcept;

// Whether `reply` (`n` bytes) answers the request: exactly the reply's length, the
// same operation, address and count, and a correct checksum.
bool HdnRwcRespuestaValida(const uint8_t* reply, size_t n, uint16_t operacion, uint32_t direccion,
                           uint16_t cantidad) noexcept;

// One exchange on `device`; false on any failure (the request not fully written, the
// reply short within the read time-out, or not valid). A count above kRwcMaxCantidad
// is refused before any traffic.
bool HdnRwcRead(FtdiDevice& device, uint32_t direccion, uint16_t cantidad, void* datos);
bool HdnRwcWrite(FtdiDevice& device, uint32_t direccion, uint16_t cantidad, const void* datos);

}  // namespace halden
