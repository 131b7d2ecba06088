#include "recording/carpeta.h"

#include <mutex>
#include <system_error>

#include "engine/engine.h"
#include "recording/archivos_laterales.h"
#include "recording/notas.h"

namespace recording {

using Corvel::Brantel::Analyzer::Entitys::KSNNota;

namespace {

std::mutex g_NombresLock;
std::filesystem::path m_FileName;
std::filesystem::path m_PathName;
std::filesystem::path m_NotaName;
std::filesystem::path m_LoggName;
std::string m_Descripcion;

}  // namespace

void KSNSave(const std::string& FileName) {
  std::lock_guard guard(g_NombresLock);
  if (engine::m_Grabar.load(std::memory_order_acquire)) return;
  const std::filesystem::path archivo(FileName);
  if (archivo.stem().empty()) {
    // No file named ("" or a folder): nothing to create or delete, least of all the
    // notes and log of the working folder. The recording cannot open and the run
    // ends with FileOpen, so the front end hears of it.
    m_FileName = m_PathName = m_NotaName = m_LoggName = std::filesystem::path();
    engine::m_Grabar.store(true, std::memory_order_release);
    return;
  }
  m_FileName = archivo;
  m_PathName = archivo.parent_path() / archivo.stem();
  m_NotaName = m_PathName / "Notas.dat";
  m_LoggName = m_PathName / "Loggs.dat";
  // Failures here show later: the files cannot be opened and the run ends with FileOpen.
  std::error_code ignorado;
  std::filesystem::create_directory(m_PathName, ignorado);
  std::filesystem::remove(m_NotaName, ignorado);
  std::filesystem::remove(m_LoggName, ignorado);
  // A folder recorded into before says nothing about this recording until it opens.
  BorrarArchivosLaterales(m_PathName);
  engine::m_Grabar.store(true, std::memory_order_release);
}

NombresDeGrabacion Nombres() {
  std::lock_guard guard(g_NombresLock);
  return {m_FileName, m_PathName, m_Descripcion};
}

void DescribirGrabacion(std::string Texto) {
  std::lock_guard guard(g_NombresLock);
  m_Descripcion = std::move(Texto);
}

bool KSNInsertNota(KSNNota& Nota) {
  std::lock_guard guard(g_NombresLock);
  return InsertarNota(m_NotaName, Nota);
}

std::vector<std::shared_ptr<KSNNota>> KSNGetNotas() {
  std::lock_guard guard(g_NombresLock);
  return LeerNotas(m_NotaName);
}

std::optional<ListaDeLoggs> KSNGetLoggs(int32_t Inicio, int32_t Len) {
  std::lock_guard guard(g_NombresLock);
  return LeerLoggs(m_LoggName, Inicio, Len);
}

int32_t KSNCantidadDeLoggs() {
  std::lock_guard guard(g_NombresLock);
  return ContarLoggs(m_LoggName);
}

void AnexarAlLog(const tagKSNFileLogg& Registro) {
  std::lock_guard guard(g_NombresLock);
  AnexarLogg(m_LoggName, Registro);
}

}  // namespace recording
