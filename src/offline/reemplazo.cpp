#include "offline/reemplazo.h"

#include <set>
#include <system_error>
#include <vector>

#include "processing/grupo_de_hilos.h"
#include "recording/archivos_laterales.h"

namespace offline {

namespace fs = std::filesystem;

bool EsArchivoDerivado(const fs::path& archivo) {
  const std::string ext = archivo.extension().string();
  return ext == ".wf" || ext == ".tr" || ext == ".trv" || ext == ".vr" || ext == ".vc";
}

namespace {

std::vector<fs::path> ArchivosDerivados(const fs::path& carpeta) {
  std::vector<fs::path> archivos;
  std::error_code ec;
  for (fs::directory_iterator it(carpeta, ec), fin; !ec && it != fin; it.increment(ec)) {
    std::error_code tipo;
    if (it->is_regular_file(tipo) && EsArchivoDerivado(it->path())) archivos.push_back(it->path());
  }
  return archivos;
}

}  // namespace

Reemplazo::Reemplazo(fs::path carpeta) : carpeta_(std::move(carpeta)), destino_(carpeta_ / kCarpetaDeProceso) {}

Reemplazo::~Reemplazo() {
  if (!preparado_) return;
  std::error_code ignorado;
  fs::remove_all(destino_, ignorado);
}

bool Reemplazo::Preparar(std::string& error) {
  std::error_code ec;
  fs::create_directories(carpeta_, ec);
  fs::remove_all(destino_, ec);  // left by a run that did not end
  if (!fs::create_directory(destino_, ec) || ec) {
    error = destino_.string() + ": the derived files cannot be created there (" + ec.message() + ")";
    return false;
  }
  preparado_ = true;
  return true;
}

bool Reemplazo::Confirmar(bool limpiar, std::string& error, processing::GrupoDeHilos* grupo) {
  recording::BorrarInicio(carpeta_);
  const std::vector<fs::path> nuevos = ArchivosDerivados(destino_);
  if (limpiar) {
    std::set<fs::path> escritos;
    for (const fs::path& n : nuevos) escritos.insert(n.filename());
    std::error_code ignorado;
    for (const fs::path& viejo : ArchivosDerivados(carpeta_))
      if (!escritos.count(viejo.filename())) fs::remove(viejo, ignorado);
  }
  // Every file is moved even when one cannot be: each rename replaces one file whole,
  // so what was moved is a finished run's file. On a pool the renames run as tasks: a
  // replaced file's old inode is freed after the rename, in the renaming thread.
  std::vector<std::error_code> errores(nuevos.size());
  auto mover = [&](int32_t i, int32_t) {
    const fs::path& nuevo = nuevos[static_cast<size_t>(i)];
    fs::rename(nuevo, carpeta_ / nuevo.filename(), errores[static_cast<size_t>(i)]);
  };
  const auto cantidad = static_cast<int32_t>(nuevos.size());
  if (grupo != nullptr) {
    grupo->Repartir(cantidad, mover);
  } else {
    for (int32_t i = 0; i < cantidad; ++i) mover(i, 0);
  }
  for (size_t i = 0; i < nuevos.size(); ++i) {
    if (!errores[i]) continue;
    error = (carpeta_ / nuevos[i].filename()).string() + ": cannot be replaced (" + errores[i].message() +
            "); it keeps what it held, the other new derived files are in place, and the folder has no start record";
    return false;
  }
  return true;
}

}  // namespace offline
