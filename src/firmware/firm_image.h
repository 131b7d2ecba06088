// Firmware image file: a 374-byte header stored scrambled, then FWLen bytes of program
// code stored as they are.
//
// Header after unscrambling (integers little-endian, texts 8-bit, NUL-terminated
// within their field unless they fill it):
//   offset size field
//      0     4  signature (a setting: marks a firmware image)
//      4    32  FWName
//     36   256  FWDescripcion
//    292    32  FWVersion
//    324     4  FWCfgVersion (int32)
//    328     4  FWLen (int32) [bytes of program]
//    332     4  HWNumSerie (int32)
//    336    32  HWName
//    368     4  HWVersion (int32)
//    372     2  checksum word: ChkSum over all 374 bytes is 0 (stored big-endian)
// Scrambling: byte i of the header is XORed with (k0 + i) mod 256, k0 a setting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "firmware/firm_entity.h"

namespace firmware {

inline constexpr size_t kFirHeaderSize = 374;  // [bytes]

// The constants that make a file a firmware image of this format.
struct FirmImageFormat {
  uint32_t signature = 0;
  uint8_t keyStart = 0;  // k0
};
FirmImageFormat FirmImageFormatFromSettings();

// The header fields a packer supplies (FWLen is the program's length).
struct FirmImageFields {
  std::string FWName, FWDescripcion, FWVersion;
  int32_t FWCfgVersion = 0;
  int32_t HWNumSerie = 0;
  std::string HWName;
  int32_t HWVersion = 0;
};

// Reads a whole image file: nullptr, with `error` saying what and where, when it is
// not a complete image of this format.
std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::FirmEntity> ReadFirmImage(
    const std::string& path, const FirmImageFormat& format, std::string* error);

// The bytes of an image file holding `program`; empty, with `error` saying which
// field, when a text does not fit its field.
std::vector<uint8_t> BuildFirmImage(const FirmImageFields& fields, std::span<const uint8_t> program,
                                    const FirmImageFormat& format, std::string* error);

}  // namespace firmware
