// Halden register replies (RWC): a reply of any bytes checked against the request the
// input chooses (operation, address, count), optionally with its header and checksum
// made right so that the data behind them is reached. A reply is valid only with the
// exact length, the request's operation, address and count, and its checksum; a
// request is built within its frame or refused.
#include <algorithm>
#include <cstring>
#include <vector>

#include "drivers/halden/hdn_rwc.h"
#include "drivers/link/byte_order.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.Take<uint8_t>();
  const uint16_t operacion = (mode & 1) ? halden::kRwcEscribir : halden::kRwcLeer;
  const uint32_t direccion = in.Take<uint32_t>();
  const uint16_t cantidad = in.Take<uint16_t>() % 1100;
  const auto rest = in.Rest();
  std::vector<uint8_t> reply(rest.begin(), rest.end());  // exactly as long as received
  if ((mode & 2) && reply.size() >= halden::kRwcHeaderSize + halden::kRwcChecksumSize) {
    drivers::StoreLe16(reply.data(), operacion);
    drivers::StoreLe32(reply.data() + 2, direccion);
    drivers::StoreLe16(reply.data() + 6, cantidad);
    const size_t body = reply.size() - halden::kRwcChecksumSize;
    drivers::StoreLe16(reply.data() + body, halden::HdnRwcSuma(reply.data(), body));
  }
  if (halden::HdnRwcRespuestaValida(reply.data(), reply.size(), operacion, direccion, cantidad)) {
    FUZZ_CHECK(reply.size() == halden::HdnRwcLargoRespuesta(operacion, cantidad));
    FUZZ_CHECK(drivers::LoadLe16(reply.data()) == operacion && drivers::LoadLe32(reply.data() + 2) == direccion);
    FUZZ_CHECK(drivers::LoadLe16(reply.data() + 6) == cantidad);
  }
  uint8_t request[halden::kRwcMaxFrame];
  uint8_t datos[halden::kRwcMaxCantidad] = {};
  if (!reply.empty()) std::memcpy(datos, reply.data(), std::min(reply.size(), sizeof datos));
  const size_t length = halden::HdnRwcPedido(request, operacion, direccion, cantidad, datos);
  if (cantidad > halden::kRwcMaxCantidad) {
    FUZZ_CHECK(length == 0);
  } else {
    FUZZ_CHECK(length == (operacion == halden::kRwcLeer ? 10u : cantidad + 10u));
    FUZZ_CHECK(halden::HdnRwcSuma(request, length - 2) == drivers::LoadLe16(request + length - 2));
  }
  return 0;
}
