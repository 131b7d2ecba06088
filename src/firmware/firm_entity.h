// FirmEntity: what a firmware image file holds, as FirmService::Load hands it to the
// front end. Created empty; every property is a getter and a setter of the same name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boundary/property.h"

namespace Corvel::Brantel::Analyzer::Entitys {

class FirmEntity {
 public:
  void Dispose() {}

  BRT_PROPERTY(std::optional<std::string>, FWName, std::nullopt)
  BRT_PROPERTY(std::optional<std::string>, FWDescripcion, std::nullopt)
  BRT_PROPERTY(std::optional<std::string>, FWVersion, std::nullopt)
  BRT_PROPERTY(int32_t, FWCfgVersion, 0)
  BRT_PROPERTY(int32_t, FWLen, 0)  // [bytes] of program code
  BRT_PROPERTY(int32_t, HWNumSerie, 0)
  BRT_PROPERTY(std::optional<std::string>, HWName, std::nullopt)
  BRT_PROPERTY(int32_t, HWVersion, 0)
  BRT_PROPERTY(std::vector<uint8_t>, Codigo, {})  // the program code, FWLen bytes
};


}  // namespace Corvel::Brantel::Analyzer::Entitys
