#include "processing/p_fdo.h"

#include <new>

#include "processing/butterworth.h"
#include "processing/ticks.h"

namespace processing {

void PFdo::Init(float FsAdquisicion) {
  // The largest decimation factor at this rate: 256 at 24000 samples/s.
  const int32_t L = TruncarEntero(static_cast<double>(FsAdquisicion) * 256.0 / 24000.0);
  Decimador.Config(FsAdquisicion, Fs);
  // Only a factor up to L leaves anything to align. A nonsensical waveform rate (0,
  // negative, far below the acquisition rate) gives a factor anywhere in the int32 range,
  // which the decimator never serves and for which (L − Fd) × 15 would overflow.
  const int32_t Fd = Decimador.GetFd();
  Retardo.Config(Fd >= 1 && Fd <= L ? (L - Fd) * 15 : 0);
  switch (Modo) {
    case kPasaBanda:
    case kUnaIntegracion:
    case kDosIntegraciones:
      CadenaTrasDecimador().Config(Modo, Fmin, Fmax, Ganancia1, Ganancia2, Fs);
      break;
    default:  // envelope: carrier band at the acquisition rate, envelope band after
      PasaAlto1.Config(kPasaAlto, Fmin, FsAdquisicion);
      PasaBajo1.Config(kPasaBajo, Fmax, FsAdquisicion);
      Demodulador.Config(Fmin, FsAdquisicion);
      PasaAlto2.Config(kPasaAlto, DemFmin, Fs);
      PasaBajo2.Config(kPasaBajo, DemFmax, Fs);
      break;
  }
}

bool PFdo::FileOpen(const std::filesystem::path& Path, int32_t Idx) {
  FileClose();
  const size_t entradas = EntradasPorSegundo(Fs);
  if (entradas == 0) return false;
  try {
    Buffer.assign(entradas, 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!CrearArchivo(Archivo, NombreDeArchivo(Path, Idx, ".wf"))) {
    FileClose();
    return false;
  }
  CantBuffer = 0;
  Desbordado = false;
  return true;
}

bool PFdo::FileWrite() {
  const int32_t cant = CantBuffer;
  CantBuffer = 0;
  bool escrito = EscribirEntradas(Archivo, Buffer, cant);
  if (Desbordado) {
    Desbordado = false;
    escrito = false;
  }
  return escrito;
}

void PFdo::FileClose() noexcept {
  Archivo.Close();
  LiberarBuffer(Buffer);
  CantBuffer = 0;
  Desbordado = false;
}

}  // namespace processing

namespace processing {

int32_t PFdo::ProcesarBloque(const double* x, int32_t n, double* salida, int32_t* posiciones,
                             BorradorDeFdo& b) noexcept {
  double* entrada = b.Entrada[0].data();
  AlinearBloque(x, n, entrada);
  if (Modo == kEnvolvente) EnvolventeBloque(entrada, n);
  const int32_t salidas = DecimarBloqueDe(entrada, n, salida, posiciones, b.Decimacion);
  SeccionesTrasDecimador(salida, salidas);
  CerrarBloque(salida, posiciones, salidas, n);
  return salidas;
}

// The sections run on local copies, put back after the block: their memory then stays
// in registers rather than going through the object at every sample, which the compiler
// must assume the block arrays may overlap.
void PFdo::EnvolventeBloque(double* entrada, int32_t n) noexcept {
  FiltroO2 pa1 = PasaAlto1, pb1 = PasaBajo1;
  processing::Demodulador dem = Demodulador;
  for (int32_t f = 0; f < n; ++f) entrada[f] = dem.Procesar(pb1.Procesar(pa1.Procesar(entrada[f])));
  PasaAlto1 = pa1, PasaBajo1 = pb1;
  Demodulador = dem;
}

void PFdo::SeccionesTrasDecimador(double* salida, int32_t salidas) noexcept {
  switch (Modo) {
    case kPasaBanda:
    case kUnaIntegracion:
    case kDosIntegraciones: {
      FiltroO2 pb1 = PasaBajo1, pa1 = PasaAlto1, pa2 = PasaAlto2, pa3 = PasaAlto3;
      Integrador i1 = Integrador1, i2 = Integrador2;
      Cadena cadena{pb1, pa1, pa2, pa3, i1, i2};
      for (int32_t r = 0; r < salidas; ++r) salida[r] = cadena.Procesar(Modo, salida[r]);
      PasaBajo1 = pb1, PasaAlto1 = pa1, PasaAlto2 = pa2, PasaAlto3 = pa3;
      Integrador1 = i1, Integrador2 = i2;
      break;
    }
    case kEnvolvente: {
      FiltroO2 pa2 = PasaAlto2, pb2 = PasaBajo2;
      for (int32_t r = 0; r < salidas; ++r) salida[r] = pb2.Procesar(pa2.Procesar(salida[r]));
      PasaAlto2 = pa2, PasaBajo2 = pb2;
      break;
    }
    default:
      break;
  }
}

void PFdo::CerrarBloque(const double* salida, const int32_t* posiciones, int32_t salidas, int32_t n) noexcept {
  AnotarEntradas(Buffer, CantBuffer, Desbordado, salida, salidas);
  if (n <= 0) return;
  NuevaMuestra = salidas > 0 && posiciones[salidas - 1] == n - 1;
  if (salidas > 0) Valor = salida[salidas - 1];
}

}  // namespace processing
