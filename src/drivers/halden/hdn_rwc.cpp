/*
 * Runs one register exchange at a time: it forms a request, sends it and hands data back only from
 * a reply that echoes it. Both public calls go through Exchange, where HdnRwcPedido builds the
 * frame, HdnRwcLargoRespuesta fixes how many bytes to read and HdnRwcRespuestaValida judges them.
 * Nothing is retried here, and a failed read leaves the caller's buffer untouched.
 */
#include "drivers/halden/hdn_rwc.h"

#include <cstring>

#include "drivers/link/byte_order.h"
#include "drivers/halden/ftdi.h"

namespace halden {

uint16_t HdnRwcSuma(const uint8_t* data, size_t n) noexcept {
  uint32_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum += data[i];
  return static_cast<uint16_t>(sum);
}

size_t HdnRwcPedido(uint8_t* out, uint16_t operacion, uint32_t direccion, uint16_t cantidad, const void* datos) noexcept {
  if (cantidad > kRwcMaxCantidad) return 0;
  drivers::StoreLe16(out, operacion);
  drivers::StoreLe32(out + 2, direccion);
  drivers::StoreLe16(out + 6, cantidad);
  size_t n = kRwcHeaderSize;
  if (operacion == kRwcEscribir && cantidad > 0) {
    std::memcpy(out + n, datos, cantidad);
    n += cantidad;
  }
  // The sum covers header and data, so it goes in last. Writing the byte 0x55 to register 1700 (A4
  // 06) sums 1 + 164 + 6 + 1 + 85 = 257, stored as 01 01.
  drivers::StoreLe16(out + n, HdnRwcSuma(out, n));
  return n + kRwcChecksumSize;
}

size_t HdnRwcLargoRespuesta(uint16_t operacion, uint16_t cantidad) noexcept {
  return kRwcHeaderSize + (operacion == kRwcLeer ? cantidad : 0u) + kRwcChecksumSize;
}

bool HdnRwcRespuestaValida(const uint8_t* reply, size_t n, uint16_t operacion, uint32_t direccion,
                           uint16_t cantidad) noexcept {
  if (n != HdnRwcLargoRespuesta(operacion, cantidad)) return false;
  const size_t body = n - kRwcChecksumSize;
  return drivers::LoadLe16(reply) == operacion && drivers::LoadLe32(reply + 2) == direccion &&
         drivers::LoadLe16(reply + 6) == cantidad && drivers::LoadLe16(reply + body) == HdnRwcSuma(reply, body);
}

namespace {

bool Exchange(FtdiDevice& device, uint16_t operacion, uint32_t direccion, uint16_t cantidad, const void* datosOut,
              void* datosIn) {
  // The reply overwrites the request in this buffer, which is why the check below compares with
  // the arguments and not with the bytes sent.
  uint8_t frame[kRwcMaxFrame];
  const size_t n = HdnRwcPedido(frame, operacion, direccion, cantidad, datosOut);
  if (n == 0) return false;
  uint32_t done = 0;
  if (device.Write(frame, static_cast<uint32_t>(n), &done) != FtStatus::Ok || done != n) return false;
  const size_t want = HdnRwcLargoRespuesta(operacion, cantidad);
  if (device.Read(frame, static_cast<uint32_t>(want), &done) != FtStatus::Ok || done != want) return false;
  if (!HdnRwcRespuestaValida(frame, want, operacion, direccion, cantidad)) return false;
  // Null for a write, whose reply has no data bytes to copy.
  if (datosIn) std::memcpy(datosIn, frame + kRwcHeaderSize, cantidad);
  return true;
}

}  // namespace

bool HdnRwcRead(FtdiDevice& device, uint32_t direccion, uint16_t cantidad, void* datos) {
  return Exchange(device, kRwcLeer, direccion, cantidad, nullptr, datos);
}

bool HdnRwcWrite(FtdiDevice& device, uint32_t direccion, uint16_t cantidad, const void* datos) {
  return Exchange(device, kRwcEscribir, direccion, cantidad, datos, nullptr);
}

}  // namespace halden
