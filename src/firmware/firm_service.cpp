#include "firmware/firm_service.h"

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "drivers/rwx/rwx_link.h"
#include "firmware/firm_image.h"
#include "settings/settings.h"

namespace Corvel::Brantel::Analyzer::Service {
namespace {

uint8_t m_BufferPrograma[FirmService::kMaxProgram];
std::atomic<int32_t> m_Progreso{0};
std::atomic<bool> m_Cancel{false};

constexpr uint32_t kConnectTimeOut = 500;  // [ms]
constexpr uint32_t kRequestTimeOut = 50;   // [ms]
constexpr uint32_t kAttempts = 10;
constexpr int32_t kBlock = 512;            // [bytes] per write

// The instrument is found by its serial number through a broadcast.
uint32_t BroadcastAddress() {
  in_addr addr{};
  inet_pton(AF_INET, settings::Text(settings::Setting::BroadcastAddress).c_str(), &addr);
  return addr.s_addr;
}

int32_t Disconnected(int32_t result) {
  drivers::RWXDisconnect();
  return result;
}

// Writes the buffer's first `size` bytes from kProgramAddress on; 0 when done.
int32_t WriteBlocks(int32_t size) {
  uint32_t address = FirmService::kProgramAddress;
  for (int32_t offset = 0; offset < size; offset += kBlock, address += kBlock) {
    const int32_t length = std::min(kBlock, size - offset);
    if (!drivers::RWXWrite(address, static_cast<uint16_t>(length), m_BufferPrograma + offset))
      return FirmService::kBlockFailed;
    if (m_Cancel) return FirmService::kCancelled;
    m_Progreso = offset * 100 / size;  // the share written before this block
  }
  return 0;
}

}  // namespace

std::shared_ptr<Entitys::FirmEntity> FirmService::Load(const std::string& FileSource) {
  return firmware::ReadFirmImage(FileSource, firmware::FirmImageFormatFromSettings(), nullptr);
}

int32_t FirmService::UpdateFirmware(int32_t NumeroDeSerie, std::span<const uint8_t> Programa, int32_t Size) {
  // Seeded once, so that the handshake's numbers differ from one run of the program to the next.
  drivers::RWXSeedOnce();

  m_Progreso = 0;
  // More than the program memory holds, or than the caller gave, cannot be copied.
  if (Size > kMaxProgram || (Size > 0 && static_cast<size_t>(Size) > Programa.size())) return kBlockFailed;
  // A negative size copies nothing and writes nothing.
  const int32_t size = std::max(Size, 0);
  if (size > 0) std::memcpy(m_BufferPrograma, Programa.data(), static_cast<size_t>(size));

  if (m_Cancel) return kCancelled;
  drivers::RWXTimeOut(kConnectTimeOut, kRequestTimeOut, kAttempts);
  if (m_Cancel) return kCancelled;
  if (!drivers::RWXConnect(NumeroDeSerie, BroadcastAddress(), settings::Port(settings::Setting::RwxPort)))
    return kNoConnection;
  if (m_Cancel) return Disconnected(kCancelled);

  if (const int32_t failure = WriteBlocks(size)) return Disconnected(failure);
  m_Progreso = 100;
  if (!drivers::RWXReset()) return Disconnected(kResetFailed);
  return Disconnected(kWritten);
}

int32_t FirmService::UpdateProggres() { return m_Progreso; }
void FirmService::UpdateProggres(int32_t value) { m_Progreso = value; }
bool FirmService::UpdateCancel() { return m_Cancel; }
void FirmService::UpdateCancel(bool value) { m_Cancel = value; }

}  // namespace Corvel::Brantel::Analyzer::Service
