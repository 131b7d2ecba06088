// FirmEntity: what a firmware image file holds, as FirmService::Load hands it to the
// front end. Created empty; every property is a getter and a setter of the same name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Corvel::Brantel::Analyzer::Entitys {

#define BRT_FIRM_PROPERTY(Type, Name, Initial)            \
 public:                                                  \
  const Type& Name() const { return m_##Name; }           \
  void Name(Type value) { m_##Name = std::move(value); }  \
                                                          \
 private:                                                 \
  Type m_##Name = Initial;

class FirmEntity {
 public:
  void Dispose() {}

  BRT_FIRM_PROPERTY(std::optional<std::string>, FWName, std::nullopt)
  BRT_FIRM_PROPERTY(std::optional<std::string>, FWDescripcion, std::nullopt)
  BRT_FIRM_PROPERTY(std::optional<std::string>, FWVersion, std::nullopt)
  BRT_FIRM_PROPERTY(int32_t, FWCfgVersion, 0)
  BRT_FIRM_PROPERTY(int32_t, FWLen, 0)  // [bytes] of program code
  BRT_FIRM_PROPERTY(int32_t, HWNumSerie, 0)
  BRT_FIRM_PROPERTY(std::optional<std::string>, HWName, std::nullopt)
  BRT_FIRM_PROPERTY(int32_t, HWVersion, 0)
  BRT_FIRM_PROPERTY(std::vector<uint8_t>, Codigo, {})  // the program code, FWLen bytes
};

#undef BRT_FIRM_PROPERTY

}  // namespace Corvel::Brantel::Analyzer::Entitys
