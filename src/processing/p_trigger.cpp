#include "processing/p_trigger.h"

#include <new>

#include "processing/ticks.h"

namespace processing {

void PTrigger::Init(float FsAdquisicion) {
  Rpm = 0.0f;
  TicksPorMuestra = processing::TicksPorMuestra(FsAdquisicion);
  Fs = FsAdquisicion;
  Flancos = Ticks = TicksUltimoFlanco = 0;
  Armado = false;
  NivelValido = false;
  // The waveforms' latency, 15 × (256·Fs/24000 − 1) samples: 3825 at 24000 samples/s.
  const int32_t retardo = (256 / TicksPorMuestra) * 15 - 15;
  RetardoTrg.Config(retardo);
  RetardoSenal.Config(retardo);
  RetardoHueco.Config(TratarHuecos ? retardo : 0);
  Reparador.Config(ToleranciaDeReparacion, TicksPorMuestra);
  ReabrirVentana = false;
  MuestrasVentana = TruncarEntero(FsAdquisicion);
  Maximo = -100000000.0f;  // the first window starts empty
  Minimo = 100000000.0f;
  ContVentana = 0;
}

bool PTrigger::FileOpen(const std::filesystem::path& Path, int32_t Idx) {
  FileClose();
  const size_t entradas = EntradasPorSegundo(Fs);
  if (entradas == 0) return false;
  try {
    BufferTrg.assign(entradas, 0);
    if (Analogico) BufferSenal.assign(entradas, 0.0f);
  } catch (const std::bad_alloc&) {
    FileClose();
    return false;
  }
  const bool creados = CrearArchivo(ArchivoTrg, NombreDeArchivo(Path, Idx, ".tr")) &&
                       (!Analogico || CrearArchivo(ArchivoSenal, NombreDeArchivo(Path, Idx, ".trv")));
  if (!creados) {
    FileClose();
    return false;
  }
  CantTrg = 0;
  CantSenal = 0;
  Desbordado = false;
  return true;
}

bool PTrigger::FileWrite() {
  const int32_t cantTrg = CantTrg;
  CantTrg = 0;
  bool escrito = EscribirEntradas(ArchivoTrg, BufferTrg, cantTrg);
  if (Analogico) {
    const int32_t cantSenal = CantSenal;
    CantSenal = 0;
    escrito = EscribirEntradas(ArchivoSenal, BufferSenal, cantSenal) && escrito;
  }
  if (Desbordado) {
    Desbordado = false;
    escrito = false;
  }
  return escrito;
}

void PTrigger::FileClose() noexcept {
  ArchivoTrg.Close();
  ArchivoSenal.Close();
  LiberarBuffer(BufferTrg);
  LiberarBuffer(BufferSenal);
  CantTrg = 0;
  CantSenal = 0;
  Desbordado = false;
}

}  // namespace processing
