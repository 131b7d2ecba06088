// FirmService: loads a firmware image file and writes its program into an instrument's
// program memory over the RWX link, then tells the instrument to restart. Class-level
// operations only. UpdateFirmware blocks its caller; another thread may poll
// UpdateProggres and set UpdateCancel meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "firmware/firm_entity.h"

namespace Corvel::Brantel::Analyzer::Service {

class FirmService {
 public:
  // Results of UpdateFirmware.
  static constexpr int32_t kWritten = 10;        // program written and restart acknowledged
  static constexpr int32_t kNoConnection = 1;    // the instrument did not answer the connect
  static constexpr int32_t kBlockFailed = 2;     // a block write failed, or the program is unfit
  static constexpr int32_t kResetFailed = 3;     // the restart was not acknowledged
  static constexpr int32_t kCancelled = 4;

  static constexpr int32_t kMaxProgram = 114688;      // [bytes] program memory size
  static constexpr uint32_t kProgramAddress = 0x24000;  // where the program starts

  FirmService() = delete;

  // The image at FileSource, or nullptr when it is not a complete, intact image.
  static std::shared_ptr<Entitys::FirmEntity> Load(const std::string& FileSource);

  // Writes Size bytes of Programa into the instrument NumeroDeSerie, found by broadcast
  // on the RWX port, and restarts it. Size above kMaxProgram or above Programa's length
  // gives kBlockFailed before any traffic; a negative Size writes nothing.
  static int32_t UpdateFirmware(int32_t NumeroDeSerie, std::span<const uint8_t> Programa, int32_t Size);

  // Progress of the running or last update [percent].
  static int32_t UpdateProggres();
  static void UpdateProggres(int32_t value);
  // A cancel request, seen before connecting, after connecting and after every block.
  // UpdateFirmware never clears it: the caller does.
  static bool UpdateCancel();
  static void UpdateCancel(bool value);
};

}  // namespace Corvel::Brantel::Analyzer::Service
