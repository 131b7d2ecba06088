// Cutting a time range of the open raw file into a new raw file, deleting the derived
// files of the recording folder, and the folder's notes and event log.
#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "offline/archivos_derivados.h"
#include "offline/plb_estado.h"
#include "offline/plb_service.h"
#include "offline/reemplazo.h"
#include "processing/modelo.h"
#include "recording/fecha_en_campos.h"
#include "recording/loggs.h"
#include "recording/notas.h"

namespace Corvel::Brantel::Analyzer::Service {

using namespace offline;

namespace {

// Stores the message in the shared m_UltimoError and passes the result through, so that a failing
// step can report and return in one statement.
RProcces Fallo(RProcces resultado, std::string texto) {
  m_UltimoError = std::move(texto);
  return resultado;
}

// The copy being written; a copy that does not end with Bien is deleted, so that no
// partial recording is left that would pass for a whole one.
class Copia {
 public:
  explicit Copia(std::filesystem::path nombre) : nombre_(std::move(nombre)) {}
  // The file is closed before it is removed. A path that Crear could not open is left alone,
  // because this object did not create what is there.
  ~Copia() {
    archivo_.Close();
    if (creada_ && !terminada_) {
      // The error_code form of remove reports a failure without throwing, which a destructor must
      // not do.
      std::error_code ignorado;
      std::filesystem::remove(nombre_, ignorado);
    }
  }
  Copia(const Copia&) = delete;
  Copia& operator=(const Copia&) = delete;

  // Fails without touching an existing file that another opener holds (the source
  // recording itself, for one).
  bool Crear() {
    creada_ = archivo_.Open(nombre_, platform::File::Access::Write, platform::File::Disposition::CreateAlways,
                            platform::File::Share::None);
    return creada_;
  }
  bool Escribir(const void* datos, int64_t bytes) {
    // A short write counts as a failure.
    return archivo_.Write(datos, static_cast<size_t>(bytes)) == bytes;
  }
  platform::File& Archivo() { return archivo_; }
  // Call it only after the last write: from here on the destructor keeps the file.
  void Terminar() {
    archivo_.Close();
    terminada_ = true;
  }

 private:
  std::filesystem::path nombre_;
  platform::File archivo_;
  bool creada_ = false;
  bool terminada_ = false;
};

// Expects m_KSNFile to stand at the first frame of the range already, and copies from there block
// by block through the shared m_FrameBuffer.
RProcces CopiarFrames(Copia& copia, const std::string& destino, int64_t cantidad, const PLBService::EventoPtr& Pe) {
  for (int64_t hechos = 0; hechos < cantidad;) {
    const int64_t n = std::min(kBloque, cantidad - hechos);
    if (!LeerExacto(m_KSNFile, m_FrameBuffer, n, m_FrameSize)) {
      return Fallo(RProcces::FileRead, m_KSNFileName.string() + ": frames " + std::to_string(hechos) + " to " +
                                           std::to_string(hechos + n - 1) +
                                           " of the range cannot be read (read failed or the file ends before them)");
    }
    if (!copia.Escribir(m_FrameBuffer, n * m_FrameSize)) {
      return Fallo(RProcces::FileDstWrite, destino + ": writing the copy failed (disk full?)");
    }
    hechos += n;
    // Progress counts frames already written, so the last report is 100. The cancel request is
    // looked at after each block, the last one included, and a cancelled copy is deleted by its
    // destructor.
    if (Pe) {
      Pe->RaiseOnAdvance(static_cast<float>(static_cast<double>(hechos) * 100.0 / static_cast<double>(cantidad)));
      if (Pe->Cancel()) return Fallo(RProcces::Cancelado, "cancelled after " + std::to_string(hechos) + " frames");
    }
  }
  return RProcces::Bien;
}

// The paths are built on each call, so notes and events follow n_PathName when the folder changes.
std::filesystem::path Notas() { return n_PathName / "Notas.dat"; }
std::filesystem::path Loggs() { return n_PathName / "Loggs.dat"; }

}  // namespace

RProcces PLBService::CopiarKSN(const std::string& DstFileName, DateTime Desde, DateTime Hasta, const EventoPtr& Pe) {
  m_UltimoError.clear();
  if (!m_Esy) return Fallo(RProcces::ErrorCfg, "no test description: Init was not given one");
  if (!m_KSNFile.IsOpen()) return Fallo(RProcces::ErrorCfg, "no recording is open");
  const int32_t test = m_Esy->TiempoDeEstablecimiento();
  processing::n_TEST = test;
  // The copy starts at the whole second that its header can state: the settling time
  // before Desde, the fraction of a second dropped, so that its frames keep their times.
  const DateTime inicioCopia = Desde.AddSeconds(-test).TruncatedToSecond();
  const double fs = m_KSNHeader.Fs;
  const int64_t origen = FechaInicial().Ticks();
  // Both ends are converted from the recording's origin and then subtracted. With Desde 13.7 s
  // after the origin, a settling time of 3 s and 6000 samples/s, the copy starts at 10 s, frame
  // 60000; Hasta at 25 s is frame 150000, so 90000 frames are copied.
  const int64_t inicio = Truncar(fs * static_cast<double>(inicioCopia.Ticks() - origen) / 1e7);
  const int64_t cantidad = Truncar(fs * static_cast<double>(Hasta.Ticks() - origen) / 1e7) - inicio;
  // The ticks are compared as well because a start less than one sample before the origin
  // truncates to frame 0, and inicio alone would not show it.
  if (inicioCopia.Ticks() < origen || inicio < 0) {
    return Fallo(RProcces::ErrorCfg, "Desde: " + Desde.ToIso() + " less the settling time (" + std::to_string(test) +
                                         " s) lies before the recording's start " + FechaInicial().ToIso());
  }
  // The division checks that the byte offset fits in int64 before it is computed. The seek leaves
  // the source where CopiarFrames starts reading.
  if (inicio > (INT64_MAX - m_KSNDataInicio) / m_FrameSize ||
      m_KSNFile.Seek(m_KSNDataInicio + inicio * m_FrameSize, platform::File::From::Begin) < 0) {
    return Fallo(RProcces::ErrorCfg, m_KSNFileName.string() + ": cannot be positioned at frame " + std::to_string(inicio));
  }
  // Only the start time changes. Everything else in the header still holds, since the frames are
  // copied byte for byte.
  recording::tagKSNFileHeader encabezado = m_KSNHeader;
  const recording::CamposDeFecha campos = recording::CamposDesdeLocal(inicioCopia);
  encabezado.Anio = campos.Anio;
  encabezado.Mes = campos.Mes;
  encabezado.Dia = campos.Dia;
  encabezado.Hora = campos.Hora;
  encabezado.Minuto = campos.Minuto;
  encabezado.Segundo = campos.Segundo;

  // Any return from here on without Terminar deletes the new file.
  Copia copia(DstFileName);
  if (!copia.Crear()) {
    return Fallo(RProcces::FileDstOpen, DstFileName + ": the copy cannot be created (folder missing, no permission, or the file is in use)");
  }
  // Only the entries the header counts are in use, so the lists are cut to those lengths.
  const std::vector<uint16_t> triggers(m_TriggerInput.begin(), m_TriggerInput.begin() + m_KSNHeader.CantTriggers);
  const std::vector<uint16_t> canales(m_CanalInput.begin(), m_CanalInput.begin() + m_KSNHeader.CantCanales);
  if (!recording::EscribirDisposicion(copia.Archivo(), encabezado, triggers, canales)) {
    return Fallo(RProcces::FileDstWrite, DstFileName + ": writing the copy's header failed");
  }
  const RProcces r = CopiarFrames(copia, DstFileName, cantidad, Pe);
  if (r == RProcces::Bien) copia.Terminar();
  return r;
}

void PLBService::ProcesarDelete() {
  // Names are collected first and deleted afterwards, so that the folder does not change while it
  // is being listed.
  std::vector<std::filesystem::path> borrar;
  std::error_code ec;
  // An error ends the listing without throwing; the files found up to then are still deleted.
  for (std::filesystem::directory_iterator it(n_PathName, ec), fin; !ec && it != fin; it.increment(ec)) {
    std::error_code tipo;
    if (it->is_regular_file(tipo) && EsArchivoDerivado(it->path())) borrar.push_back(it->path());
  }
  for (const auto& archivo : borrar) std::filesystem::remove(archivo, ec);  // failures ignored
}

bool PLBService::InsertNota(const std::shared_ptr<KSNNota>& Nota) {
  // A null note gives false before the notes file is touched.
  return Nota != nullptr && recording::InsertarNota(Notas(), *Nota);
}

std::vector<std::shared_ptr<KSNNota>> PLBService::GetNotas() { return recording::LeerNotas(Notas()); }

std::optional<std::vector<std::shared_ptr<KSNLogg>>> PLBService::GetLoggs(int32_t Inicio, int32_t Len) {
  return recording::LeerLoggs(Loggs(), Inicio, Len);
}

int32_t PLBService::CantidadDeLoggs() { return recording::ContarLoggs(Loggs()); }

}  // namespace Corvel::Brantel::Analyzer::Service
