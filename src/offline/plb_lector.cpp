// The recording reader: Init, opening and checking a raw file, the header getters, the
// location of an input's field in a frame, and the offline model's derived files.
#include <algorithm>
#include <system_error>

#include "offline/plb_estado.h"
#include "offline/plb_service.h"
#include "offline/por_registro.h"
#include "platform/file.h"
#include "processing/modelo.h"
#include "recording/fecha_en_campos.h"

namespace offline {

// Per derived file: 64 KiB, about 0.7 s of a waveform at 24000 samples/s; a few MB for
// the largest models.
constexpr size_t kBytesPorEscritura = size_t{64} * 1024;

std::shared_ptr<Ensayo> m_Esy;
std::filesystem::path n_PathName;
platform::File m_KSNFile;
std::filesystem::path m_KSNFileName;
recording::tagKSNFileHeader m_KSNHeader{};
std::array<uint16_t, recording::kMaxTriggers> m_TriggerInput{};
std::array<uint16_t, recording::kMaxCanales> m_CanalInput{};
int64_t m_KSNDataInicio = 0;
int32_t m_FrameSize = 0;
uint8_t m_FrameBuffer[kBloque * recording::kMaxFrameBytes];
std::string m_UltimoError;

namespace {

bool EsAnalogica(uint16_t palabra) { return recording::BytesDeCampoDeTrigger(palabra) == 4; }
int32_t NumeroDeEntrada(uint16_t palabra) { return palabra & recording::kNumeroDeEntrada; }
bool EsDeCanal(uint16_t palabra) { return (palabra & recording::kTriggerEnCanal) != 0; }

int32_t BytesDeTriggers() {
  int32_t bytes = 0;
  for (uint16_t i = 0; i < m_KSNHeader.CantTriggers; ++i) bytes += recording::BytesDeCampoDeTrigger(m_TriggerInput[i]);
  return bytes;
}

bool OpenFile(const std::filesystem::path& path) {
  platform::File archivo;
  if (!archivo.Open(path, platform::File::Access::Read, platform::File::Disposition::OpenExisting,
                    platform::File::Share::None)) {
    m_UltimoError = path.string() + ": cannot be opened (missing, unreadable, not a regular file or in use by another program)";
    return false;
  }
  recording::DisposicionKSN disposicion;
  std::string error;
  if (!recording::LeerDisposicion(archivo, disposicion, error)) {
    m_UltimoError = path.string() + ": " + error;
    return false;
  }
  // Only a file that passed every check replaces the reader's state.
  m_KSNHeader = disposicion.Encabezado;
  m_TriggerInput.fill(0);
  m_CanalInput.fill(0);
  std::copy(disposicion.PalabrasDeTrigger.begin(), disposicion.PalabrasDeTrigger.end(), m_TriggerInput.begin());
  std::copy(disposicion.PalabrasDeCanal.begin(), disposicion.PalabrasDeCanal.end(), m_CanalInput.begin());
  m_KSNDataInicio = disposicion.DataInicio;
  m_FrameSize = disposicion.FrameSize;
  m_KSNFile = std::move(archivo);
  m_KSNFileName = path;
  m_UltimoError.clear();
  return true;
}

}  // namespace

int32_t PLBGetChannelIndex(int32_t Chn) {
  int32_t offset = BytesDeTriggers();
  for (uint16_t i = 0; i < m_KSNHeader.CantCanales; ++i) {
    if (m_CanalInput[i] == Chn) return offset;
    offset += 4;
  }
  return -1;
}

int32_t PLBGetTriggerIndex(bool UsarChn, bool TrgAnl, int32_t Trg, int32_t Chn) {
  int32_t offset = 0;
  for (uint16_t i = 0; i < m_KSNHeader.CantTriggers; ++i) {
    const uint16_t palabra = m_TriggerInput[i];
    if (UsarChn) {
      if (EsDeCanal(palabra) && NumeroDeEntrada(palabra) == Chn) return TrgAnl ? offset : -1;
    } else if (!EsDeCanal(palabra) && NumeroDeEntrada(palabra) == Trg) {
      return TrgAnl == EsAnalogica(palabra) ? offset : -1;
    }
    offset += recording::BytesDeCampoDeTrigger(palabra);
  }
  return -1;
}

bool PLBFileOpen(const std::filesystem::path& Carpeta) {
  using namespace processing;
  if (n_Pnt.empty() && n_Trg.empty()) return false;
  std::error_code ignorado;  // an existing folder is fine; a missing one fails below
  std::filesystem::create_directories(Carpeta, ignorado);
  for (size_t i = 0; i < n_Trg.size(); ++i) {
    if (!n_Trg[i].FileOpen(Carpeta, static_cast<int32_t>(i + 1))) return false;
  }
  for (size_t i = 0; i < n_Fdo.size(); ++i) {
    if (!n_Fdo[i].FileOpen(Carpeta, static_cast<int32_t>(i + 1))) return false;
  }
  for (size_t i = 0; i < n_Var.size(); ++i) {
    if (!n_Var[i].FileOpen(Carpeta, static_cast<int32_t>(i + 1))) return false;
    const TrkFilter* trk = n_Var[i].Trk;
    if (trk == nullptr) continue;
    TrkFilter& propio = n_Trk[static_cast<size_t>(trk - n_Trk.data())];
    if (!propio.FileOpen(Carpeta, static_cast<int32_t>(i + 1))) return false;
  }
  // Nobody reads them before the run has ended and moved them in place, so their writes
  // gather: a system call per buffer instead of one per file and update interval. A
  // file that gets no buffer writes straight through, as live recording does.
  ParaCadaRegistro(nullptr, true, [](auto& objeto) {
    objeto.ParaCadaArchivo([](platform::File& archivo) {
      if (archivo.IsOpen()) archivo.GatherWrites(kBytesPorEscritura);
    });
    return true;
  });
  return true;
}

bool PLBFileFlush(processing::GrupoDeHilos* grupo) {
  return ParaCadaRegistro(grupo, true, [](auto& objeto) {
    bool guardado = true;
    objeto.ParaCadaArchivo([&](platform::File& archivo) {
      if (archivo.IsOpen() && !archivo.Flush()) guardado = false;
    });
    return guardado;
  });
}

void PLBFileClose(processing::GrupoDeHilos* grupo) {
  // The close of a file created over an old one starts its writeback in the closing
  // thread, so one thread alone would wait for every file's block allocation in turn.
  ParaCadaRegistro(grupo, true, [](auto& objeto) {
    objeto.FileClose();
    return true;
  });
}

}  // namespace offline

namespace Corvel::Brantel::Analyzer::Service {

using namespace offline;

void PLBService::Init(std::shared_ptr<Ensayo> Esy, const std::string& PrjPath) {
  const bool conEnsayo = Esy != nullptr;
  m_Esy = std::move(Esy);
  if (conEnsayo) n_PathName = PrjPath;
}

bool PLBService::Open(const std::string& FileName) { return OpenFile(FileName); }

void PLBService::Close() { m_KSNFile.Close(); }

bool PLBService::Opened() { return m_KSNFile.IsOpen(); }

DateTime PLBService::FechaInicial() {
  const recording::tagKSNFileHeader& h = m_KSNHeader;
  return recording::LocalDesdeCampos({h.Anio, h.Mes, h.Dia, h.Hora, h.Minuto, h.Segundo});
}

DateTime PLBService::FechaFinal() {
  const DateTime inicio = FechaInicial();
  const int64_t tamano = m_KSNFile.IsOpen() ? m_KSNFile.Size() : -1;
  if (tamano < 0 || m_FrameSize <= 0) return inicio;
  const int64_t frames = (tamano - m_KSNDataInicio) / m_FrameSize;
  const float fs = m_KSNHeader.Fs;
  const auto segundos = static_cast<int64_t>(static_cast<float>(frames - 1) / fs);
  return inicio.AddSeconds(segundos);
}

float PLBService::Fs() { return m_KSNHeader.Fs; }

int32_t PLBService::CantCanales() { return m_KSNHeader.CantCanales; }

int64_t PLBService::Frames() {
  const int64_t tamano = m_KSNFile.IsOpen() ? m_KSNFile.Size() : -1;
  if (tamano < m_KSNDataInicio || m_FrameSize <= 0) return 0;
  return (tamano - m_KSNDataInicio) / m_FrameSize;
}

int32_t PLBService::CantTriggers() { return m_KSNHeader.CantTriggers; }

int32_t PLBService::CanalEntrada(int32_t Index) {
  if (Index < 0 || Index >= m_KSNHeader.CantCanales) return 0;
  return m_CanalInput[static_cast<size_t>(Index)];
}

namespace {
uint16_t PalabraDeTrigger(int32_t Index) {
  if (Index < 0 || Index >= m_KSNHeader.CantTriggers) return 0;
  return m_TriggerInput[static_cast<size_t>(Index)];
}
}  // namespace

bool PLBService::TriggerFromChannel(int32_t Index) { return EsDeCanal(PalabraDeTrigger(Index)); }

int32_t PLBService::TriggerEntrada(int32_t Index) { return NumeroDeEntrada(PalabraDeTrigger(Index)); }

bool PLBService::TriggerAnalogico(int32_t Index) { return EsAnalogica(PalabraDeTrigger(Index)); }

const std::string& PLBService::UltimoError() { return m_UltimoError; }

}  // namespace Corvel::Brantel::Analyzer::Service
