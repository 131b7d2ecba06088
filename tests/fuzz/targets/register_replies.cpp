// Register replies of the KSN unit's RWP link: the input is what the unit sends back on
// the TCP connection (optionally after the correct echo, so that the data is reached)
// to one read or write of the registers the driver uses. A read succeeds only with the
// exact echo and all the data; whatever the data, the identification text, the
// calibration block and the settings block give a decoding table for any test the
// check accepts whose every slot lies inside the sample set.
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "drivers/ksn/ksn_ident.h"
#include "drivers/link/ident_text.h"
#include "drivers/ksn/ksn_program.h"
#include "drivers/ksn/ksn_registers.h"
#include "drivers/link/rwp.h"
#include "fuzz_input.h"
#include "boundary/entity_factory.h"

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;

namespace {

struct Register {
  uint32_t direccion;
  uint16_t cantidad;
};
constexpr Register kRegisters[] = {{drivers::ksn1::kIdentificacion, drivers::kKsnIdentSize},
                                   {drivers::ksn1::kCalibracion, drivers::tagStrCal::kSize},
                                   {drivers::ksn2::kSettings, drivers::strKsnSettings::kSize},
                                   {drivers::ksn1::kKeepAlive, drivers::ksn1::kKeepAliveSize},
                                   {drivers::ksn2::kKeepAlive, drivers::ksn2::kKeepAliveSize}};

// A test of up to 4 points and 2 triggers on the channels and inputs the input names.
drivers::KsnEntradas Entradas(fuzz::Input& in) {
  drivers::KsnEntradas e;
  e.Fs = 24000.0f / static_cast<float>(1u << in.Below(6));
  for (uint32_t i = 0, n = in.Below(5); i < n; ++i) e.Puntos.push_back({static_cast<int32_t>(in.Below(18)) - 1, false});
  for (uint32_t i = 0, n = in.Below(3); i < n; ++i)
    e.Triggers.push_back({in.Flag(), static_cast<int32_t>(in.Below(4)) - 1, static_cast<int32_t>(in.Below(18)) - 1});
  return e;
}

// What the driver would program: a test the check accepts, with at least one slot.
bool Decodable(const drivers::KsnEntradas& e, int generacion) {
  return !drivers::KsnCheckProblem(e, generacion, 16, 2) && drivers::KsnSlotCount(drivers::KsnSlotMask(e, generacion)) > 0;
}

void CheckTable(const drivers::KsnTabla& t) {
  FUZZ_CHECK(t.n > 0 && t.P > 0 && t.S == 3 * t.n && t.L == 4 + t.P * t.S && t.FrameSize <= 80);
  for (int i = 0; i < t.CantPuntos; ++i) FUZZ_CHECK(t.Puntos[i].Desplazamiento >= 0 && t.Puntos[i].Desplazamiento + 3 <= t.S);
  for (int i = 0; i < t.CantTriggers; ++i)
    if (t.Triggers[i].Analogico) FUZZ_CHECK(t.Triggers[i].Desplazamiento >= 0 && t.Triggers[i].Desplazamiento + 3 <= t.S);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t mode = in.Take<uint8_t>();
  const auto orden = (mode & 1) ? drivers::RwpOrden::Big : drivers::RwpOrden::Little;
  const bool escribir = (mode & 2) != 0, conEco = (mode & 4) != 0;
  const Register reg = kRegisters[(mode >> 3) % 5];
  const drivers::KsnEntradas entradas = Entradas(in);
  const auto reply = in.Rest();

  int link[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, link) != 0) return 0;
  uint8_t eco[drivers::kRwpHeaderSize];
  drivers::RwpHeader(eco, escribir ? drivers::kRwpEscribir : drivers::kRwpLeer, reg.direccion, reg.cantidad, orden);
  if (conEco) (void)!write(link[1], eco, sizeof eco);
  (void)!write(link[1], reply.data(), reply.size());
  shutdown(link[1], SHUT_WR);  // the unit has said all it says

  uint8_t datos[drivers::kKsnIdentSize] = {};
  bool ok;
  if (escribir) {
    ok = drivers::RwpWrite(link[0], orden, reg.direccion, reg.cantidad, datos);
    FUZZ_CHECK(!ok || reply.size() + (conEco ? 8 : 0) >= 8);
  } else {
    ok = drivers::RwpRead(link[0], orden, reg.direccion, reg.cantidad, datos);
    FUZZ_CHECK(!ok || reply.size() + (conEco ? 8 : 0) >= 8u + reg.cantidad);
  }
  close(link[0]);
  close(link[1]);
  if (!ok || escribir) return 0;

  if (reg.direccion == drivers::ksn1::kIdentificacion) {
    const auto text = drivers::IdentText(datos, reg.cantidad);
    drivers::Ksn1EqpFromBuffer(*Entitys::NewEquipo(), text);
    drivers::Ksn2EqpFromBuffer(*Entitys::NewEquipo(), text);
  } else if (reg.direccion == drivers::ksn1::kCalibracion) {
    drivers::tagStrCal cal;
    std::memcpy(cal.Bytes, datos, sizeof cal.Bytes);
    if (Decodable(entradas, 1)) CheckTable(drivers::Ksn1Tabla(entradas, cal));
  } else if (reg.direccion == drivers::ksn2::kSettings) {
    drivers::strKsnSettings sets;
    std::memcpy(sets.Bytes, datos, sizeof sets.Bytes);
    (void)drivers::KsnSettingsValid(sets);
    if (Decodable(entradas, 2)) CheckTable(drivers::Ksn2Tabla(entradas, sets));
  }
  return 0;
}
