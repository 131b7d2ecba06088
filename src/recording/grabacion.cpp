/*
 * Opens, feeds and closes a recording, and adds entries to its log. KSNFileOpen fixes the start
 * time, raises an event that must grant the recording, then opens the raw file if wanted, the
 * processors' files and the gap record, and writes the side files last. The first failure returns
 * false without closing what was already opened; KSNFileClose does that. The log functions go
 * through the folder's names instead and need no open file here.
 */
#include "recording/grabacion.h"

#include <vector>

#include "engine/engine.h"
#include "engine/events.h"
#include "engine/frame_ring.h"
#include "platform/file.h"
#include "processing/modelo.h"
#include "recording/archivos_laterales.h"
#include "recording/carpeta.h"
#include "recording/huecos.h"
#include "recording/ksn_file.h"
#include "recording/loggs.h"

namespace recording {

using platform::File;

namespace {

// The open raw file; closed when not recording.
File m_KsnFileHnd;

// The tracking filter of variable i, or none: the model binds it through the variable.
processing::TrkFilter* TrkDeVariable(size_t i) {
  // The variable holds a const pointer, so its distance from the start of m_Trk gives the index of
  // the modifiable element: a pointer to the third filter gives 2. It must point into m_Trk.
  const processing::TrkFilter* trk = processing::m_Var[i].Trk;
  if (trk == nullptr) return nullptr;
  return &processing::m_Trk[static_cast<size_t>(trk - processing::m_Trk.data())];
}

bool AbrirArchivoKsn(const std::filesystem::path& FileName, platform::DateTime inicio) {
  using namespace processing;
  if (!m_KsnFileHnd.Open(FileName, File::Access::Write, File::Disposition::CreateAlways, File::Share::None)) {
    return false;
  }
  std::vector<uint16_t> palabrasDeTrigger;
  for (const PTrigger& trg : m_Trg) {
    palabrasDeTrigger.push_back(PalabraDeTrigger(trg.EnCanal, trg.Analogico, trg.TriggerIndex, trg.Canal));
  }
  std::vector<uint16_t> palabrasDeCanal;
  for (const PPunto& pnt : m_Pnt) palabrasDeCanal.push_back(PalabraDeCanal(pnt.Canal));
  // The header takes the start in UTC; the two word lists follow the order of m_Trg and m_Pnt,
  // whose sizes it carries.
  const tagKSNFileHeader encabezado =
      NuevoEncabezado(inicio.ToUtc(), m_Fs, static_cast<uint16_t>(m_Trg.size()), static_cast<uint16_t>(m_Pnt.size()));
  return EscribirDisposicion(m_KsnFileHnd, encabezado, palabrasDeTrigger, palabrasDeCanal);
}

bool AbrirArchivosDeProcesadores(const std::filesystem::path& PathName) {
  using namespace processing;
  for (size_t i = 0; i < m_Trg.size(); ++i) {
    if (!m_Trg[i].FileOpen(PathName, static_cast<int32_t>(i + 1))) return false;
  }
  for (size_t i = 0; i < m_Fdo.size(); ++i) {
    if (!m_Fdo[i].FileOpen(PathName, static_cast<int32_t>(i + 1))) return false;
  }
  for (size_t i = 0; i < m_Var.size(); ++i) {
    if (!m_Var[i].FileOpen(PathName, static_cast<int32_t>(i + 1))) return false;
    TrkFilter* trk = TrkDeVariable(i);
    // The filter's file takes the variable's number, not its own place in m_Trk: for the variable
    // at index 4 it is "5.vc", whichever filter is bound.
    if (trk != nullptr && !trk->FileOpen(PathName, static_cast<int32_t>(i + 1))) return false;
  }
  return true;
}

// The folder's side files: the description, and the derived files' start, which is the
// raw file's first frame. Once per recording, when its files have opened.
bool DescribirCarpeta(const NombresDeGrabacion& nombres, platform::DateTime inicio) {
  InicioDeDerivados registro;
  registro.Origen = inicio;
  registro.EscritosPor = InicioDeDerivados::Autor::EnVivo;
  registro.Descripcion = nombres.Descripcion;
  // With no description its file is skipped, but the start record is still written, with a null
  // description.
  if (!nombres.Descripcion.empty() && !EscribirDescripcion(nombres.PathName, nombres.Descripcion, nullptr)) return false;
  return EscribirInicio(nombres.PathName, registro, nullptr);
}

}  // namespace

bool KSNFileOpen() {
  using namespace processing;
  if (m_Pnt.empty() && m_Trg.empty()) return false;

  // Read once, so that the event, the raw file's header and the start record agree on the same
  // instant.
  const platform::DateTime inicio = engine::HoraDeMedicion();
  // Cleared first so that a grant left from an earlier recording does not count: only a value set
  // before the load below lets this one go on.
  engine::m_GrabarFecha.store(false, std::memory_order_relaxed);
  engine::RaiseOnSaveInit(inicio);
  if (!engine::m_GrabarFecha.load(std::memory_order_relaxed)) return false;

  // One copy, taken after the event, serves all the opening steps, so a Save arriving meanwhile
  // cannot mix two recordings' names.
  const NombresDeGrabacion nombres = Nombres();
  if (nombres.PathName.empty()) return false;  // Save named no file
  if (engine::m_GrabarKsnFile.load(std::memory_order_relaxed) && !AbrirArchivoKsn(nombres.FileName, inicio)) {
    return false;
  }
  if (!AbrirArchivosDeProcesadores(nombres.PathName)) return false;
  if (!HuecosOpen(nombres.PathName)) return false;
  if (!DescribirCarpeta(nombres, inicio)) return false;

  // Reached only once everything has opened, so a failed attempt leaves the event counts as they
  // were.
  for (PPunto& pnt : m_Pnt) pnt.CantEventos = 0;
  // Gaps before the recording are not logged. The marks still pending lie in frames not
  // yet processed, which the recording will hold, so they stay.
  engine::FrameRingReader::DropGapMarksBeforeCurrentFrame();
  return true;
}

void KSNFileClose() {
  using namespace processing;
  m_KsnFileHnd.Close();
  HuecosClose();
  for (PTrigger& trg : m_Trg) trg.FileClose();
  for (PFdo& fdo : m_Fdo) fdo.FileClose();
  for (PVar& var : m_Var) var.FileClose();
  for (TrkFilter& trk : m_Trk) trk.FileClose();
}

// False also when no raw file is open, as in a recording made without one; a partial write counts
// as failed.
bool KSNFileWriteFrames(const uint8_t* frames, size_t bytes) {
  return m_KsnFileHnd.IsOpen() && m_KsnFileHnd.Write(frames, bytes) == static_cast<int64_t>(bytes);
}

void KSNInsertLogg(int32_t Tipo, int32_t PntIdx) {
  tagKSNFileLogg registro{};
  registro.Fecha = CamposDesdeLocal(engine::HoraDeMedicion());
  registro.Logg = Tipo;
  // Only types below 3 refer to a point. Type 1 with index 2 stores 2 and that point's channel;
  // type 3 stores 0 and 0, which does not mean point 0.
  const bool dePunto = Tipo < 3 && PntIdx >= 0 && static_cast<size_t>(PntIdx) < processing::m_Pnt.size();
  registro.Punto = dePunto ? PntIdx : 0;
  registro.Canal = dePunto ? processing::m_Pnt[static_cast<size_t>(PntIdx)].Canal : 0;
  // Counted before the append, which fails silently, so the counter can run ahead of the file.
  engine::m_LoggCtr.fetch_add(1, std::memory_order_relaxed);
  AnexarAlLog(registro);
}

void KSNInsertLoggDeReparacion(int32_t TrgIdx, int32_t Reparados) {
  tagKSNFileLogg registro{};
  registro.Fecha = CamposDesdeLocal(engine::HoraDeMedicion());
  registro.Logg = kLoggReparacionDeTacometro;
  // This type reuses the point fields: Punto holds the trigger's index and Canal the number
  // repaired, so a reader must look at Logg first.
  registro.Punto = TrgIdx;
  registro.Canal = Reparados;
  engine::m_LoggCtr.fetch_add(1, std::memory_order_relaxed);
  AnexarAlLog(registro);
}

}  // namespace recording
