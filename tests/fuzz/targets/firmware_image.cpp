// The firmware image reader. The first byte chooses how the rest is read: as the file
// itself, or as an unscrambled header that the target signs, checksums and scrambles
// before the program bytes, so that the fuzzer reaches the fields behind the checks.
// An accepted image has exactly FWLen bytes of code and texts within their fields, and
// an image built from the fields read back reads back to the same fields.
#include <cstring>
#include <string>

#include "drivers/link/byte_order.h"
#include "drivers/link/link_helpers.h"
#include "firmware/firm_image.h"
#include "fuzz_input.h"

namespace {

constexpr firmware::FirmImageFormat kFormat{0x4D524946, 0xA5};

std::vector<uint8_t> SignedImage(fuzz::Input& in) {
  std::vector<uint8_t> image(firmware::kFirHeaderSize, 0);
  const auto header = in.Bytes(firmware::kFirHeaderSize);
  std::memcpy(image.data(), header.data(), header.size());
  drivers::StoreLe32(image.data(), kFormat.signature);
  image[372] = image[373] = 0;
  drivers::StoreBe16(image.data() + 372, drivers::ChkSum(image.data(), static_cast<int32_t>(image.size())));
  for (size_t i = 0; i < firmware::kFirHeaderSize; ++i) image[i] ^= static_cast<uint8_t>(kFormat.keyStart + i);
  const auto program = in.Rest();
  image.insert(image.end(), program.begin(), program.end());
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const auto file = fuzz::ScratchFolder() / "imagen.fir";
  if (in.Flag()) {
    fuzz::WriteFile(file, SignedImage(in));
  } else {
    fuzz::WriteFile(file, in.Rest());
  }
  std::string error;
  const auto entity = firmware::ReadFirmImage(file.string(), kFormat, &error);
  if (!entity) {
    FUZZ_CHECK(!error.empty());
    return 0;
  }
  FUZZ_CHECK(entity->FWLen() >= 0 && entity->Codigo().size() == static_cast<size_t>(entity->FWLen()));
  FUZZ_CHECK(entity->FWName().value_or("").size() <= 32 && entity->FWDescripcion().value_or("").size() <= 256);
  FUZZ_CHECK(entity->FWVersion().value_or("").size() <= 32 && entity->HWName().value_or("").size() <= 32);

  firmware::FirmImageFields fields{entity->FWName().value_or(""), entity->FWDescripcion().value_or(""),
                                   entity->FWVersion().value_or(""), entity->FWCfgVersion(), entity->HWNumSerie(),
                                   entity->HWName().value_or(""), entity->HWVersion()};
  const auto rebuilt = firmware::BuildFirmImage(fields, entity->Codigo(), kFormat, &error);
  if (rebuilt.empty()) return 0;  // a text that fills its field has no room for its NUL
  fuzz::WriteFile(file, rebuilt);
  const auto again = firmware::ReadFirmImage(file.string(), kFormat, &error);
  FUZZ_CHECK(again && again->FWName() == entity->FWName() && again->FWDescripcion() == entity->FWDescripcion());
  FUZZ_CHECK(again->FWVersion() == entity->FWVersion() && again->HWName() == entity->HWName());
  FUZZ_CHECK(again->FWCfgVersion() == entity->FWCfgVersion() && again->HWNumSerie() == entity->HWNumSerie());
  FUZZ_CHECK(again->HWVersion() == entity->HWVersion() && again->Codigo() == entity->Codigo());
  return 0;
}
