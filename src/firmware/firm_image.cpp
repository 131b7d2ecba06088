/*
 * Reads and builds firmware image files: a 374-byte scrambled header followed by the program code.
 * Reading unscrambles the header, checks signature, checksum and length in that order, compares
 * the length with the file's size and only then loads the program. Building runs the other way: it
 * fills the fields, adds the checksum, scrambles the header and appends the program. Both need the
 * same signature and key start, passed in as the format, and both share the offsets below. The
 * program bytes are stored as they are, outside the scrambling and the header checksum.
 */
#include "firmware/firm_image.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "drivers/link/byte_order.h"
#include "drivers/link/link_helpers.h"
#include "settings/settings.h"

namespace firmware {
namespace {

using Corvel::Brantel::Analyzer::Entitys::FirmEntity;

// Place of a fixed-size text in the header; the name serves error messages only.
struct TextField {
  size_t offset, size;  // [bytes]
  const char* name;
};
// The fields fill the header without gaps: FWName covers 4 to 35, FWDescripcion 36 to 291, and so
// on to the two checksum bytes at 372. Changing one size or offset shifts the others and breaks
// existing images.
constexpr TextField kFWName{4, 32, "FWName"};
constexpr TextField kFWDescripcion{36, 256, "FWDescripcion"};
constexpr TextField kFWVersion{292, 32, "FWVersion"};
constexpr TextField kHWName{336, 32, "HWName"};
constexpr size_t kSignatureAt = 0;
constexpr size_t kFWCfgVersionAt = 324;
constexpr size_t kFWLenAt = 328;
constexpr size_t kHWNumSerieAt = 332;
constexpr size_t kHWVersionAt = 368;
constexpr size_t kChecksumAt = 372;
constexpr size_t kMaxPath = 259;  // characters, without the NUL

// XOR with a running key is its own inverse, so the same call scrambles and unscrambles. The key
// wraps at 256: a start of 250 gives 4 for byte 10.
void Scramble(uint8_t* header, uint8_t keyStart) {
  for (size_t i = 0; i < kFirHeaderSize; ++i) header[i] ^= static_cast<uint8_t>(keyStart + i);
}

std::string GetText(const uint8_t* header, const TextField& field) {
  const auto* start = reinterpret_cast<const char*>(header + field.offset);
  return std::string(start, strnlen(start, field.size));  // a full field has no NUL
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Returns false so that a check can report and leave in one statement. A null `error` drops the
// message.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

// Size of the open file [bytes], or -1 when it is not a regular file.
long long RegularFileSize(std::FILE* file) {
  // Asks the open file, not its path, so the size belongs to the file being read even if the path
  // is replaced meanwhile.
  struct stat info{};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size);
}

// Unscrambles a header read from a file in place and checks it; on success fills
// `entity` (all but Codigo). `error` says what is wrong, naming the field.
bool ParseFirHeader(uint8_t (&header)[kFirHeaderSize], const FirmImageFormat& format,
                    FirmEntity& entity, std::string* error) {
  Scramble(header, format.keyStart);
  const uint32_t signature = drivers::LoadLe32(header + kSignatureAt);
  // Tested before the checksum, so a foreign file or a wrong key start is reported as such and not
  // as damage.
  if (signature != format.signature)
    return Fail(error, "signature " + Hex(signature) + " at offset 0 is not the firmware image signature " +
                           Hex(format.signature));
  // The sum includes the stored checksum itself, which is why an intact header gives 0.
  const uint16_t sum = drivers::ChkSum(header, static_cast<int32_t>(kFirHeaderSize));
  if (sum != 0)
    return Fail(error, "header checksum over bytes 0-373 is " + Hex(sum) + ", not 0: the header is damaged");
  // A stored 0xFFFFFFFF reads as -1. Rejecting negatives here keeps the later conversion to size_t
  // from turning them into huge sizes.
  const auto fwLen = static_cast<int32_t>(drivers::LoadLe32(header + kFWLenAt));
  if (fwLen < 0)
    return Fail(error, "FWLen at offset 328 is " + std::to_string(fwLen) + ": a program length cannot be negative");
  // Filled only after every check has passed, so a rejected header leaves the entity untouched.
  entity.FWName(GetText(header, kFWName));
  entity.FWDescripcion(GetText(header, kFWDescripcion));
  entity.FWVersion(GetText(header, kFWVersion));
  entity.FWCfgVersion(static_cast<int32_t>(drivers::LoadLe32(header + kFWCfgVersionAt)));
  entity.FWLen(fwLen);
  entity.HWNumSerie(static_cast<int32_t>(drivers::LoadLe32(header + kHWNumSerieAt)));
  entity.HWName(GetText(header, kHWName));
  entity.HWVersion(static_cast<int32_t>(drivers::LoadLe32(header + kHWVersionAt)));
  return true;
}

}  // namespace

FirmImageFormat FirmImageFormatFromSettings() {
  return {settings::Number(settings::Setting::FirmwareSignature),
          static_cast<uint8_t>(settings::Number(settings::Setting::FirmwareKeyStart))};
}

std::shared_ptr<FirmEntity> ReadFirmImage(const std::string& path, const FirmImageFormat& format,
                                          std::string* error) {
  // Puts the path before each reason and returns the null pointer that tells the caller of
  // failure.
  auto fail = [&](const std::string& why) -> std::shared_ptr<FirmEntity> {
    if (error) *error = "firmware image " + path + ": " + why;
    return nullptr;
  };
  // Paths are limited to 259 characters; cutting a longer one would open another file.
  if (path.size() > kMaxPath)
    return fail("the path has " + std::to_string(path.size()) + " characters, at most 259 are allowed");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return fail(std::string("cannot open: ") + std::strerror(errno));
  // Declared once the file is known to be open, and closes it on every later return or exception.
  struct Closer {
    std::FILE* f;
    ~Closer() { std::fclose(f); }
  } closer{file};

  const long long fileSize = RegularFileSize(file);
  if (fileSize < 0) return fail("not a regular file");
  uint8_t header[kFirHeaderSize];
  const size_t got = std::fread(header, 1, sizeof header, file);
  if (got != sizeof header)
    return fail("the file has " + std::to_string(got) + " bytes, a firmware image header has 374");
  auto entity = std::make_shared<FirmEntity>();
  std::string why;
  if (!ParseFirHeader(header, format, *entity, &why)) return fail(why);
  // Checked against the file before allocating, so a damaged length cannot ask for gigabytes.
  const long long held = fileSize - static_cast<long long>(kFirHeaderSize);
  // Extra bytes after the program are accepted: a file of 1374 bytes holds 1000, so an FWLen of
  // 1000 or less passes and 1001 fails.
  if (entity->FWLen() > held)
    return fail("FWLen at offset 328 says " + std::to_string(entity->FWLen()) +
                " bytes of program, the file holds " + std::to_string(held) + " after the header");
  // An FWLen of 0 is valid and gives an empty program: the read then returns 0, as expected.
  std::vector<uint8_t> code(static_cast<size_t>(entity->FWLen()));
  if (std::fread(code.data(), 1, code.size(), file) != code.size())
    return fail("the program ends early (read error or the file shrank)");
  entity->Codigo(std::move(code));
  return entity;
}

std::vector<uint8_t> BuildFirmImage(const FirmImageFields& fields, std::span<const uint8_t> program,
                                    const FirmImageFormat& format, std::string* error) {
  // Starting from zeros supplies the texts' terminating NULs and padding, and keeps the checksum
  // bytes 0 until the sum is taken.
  std::vector<uint8_t> image(kFirHeaderSize, 0);
  uint8_t* header = image.data();
  const std::pair<const std::string*, TextField> texts[] = {{&fields.FWName, kFWName},
                                                             {&fields.FWDescripcion, kFWDescripcion},
                                                             {&fields.FWVersion, kFWVersion},
                                                             {&fields.HWName, kHWName}};
  for (const auto& [text, field] : texts) {
    // Keep room for the terminating NUL.
    if (text->size() >= field.size) {
      Fail(error, std::string(field.name) + ": " + std::to_string(text->size()) + " characters, at most " +
                      std::to_string(field.size - 1) + " fit");
      return {};
    }
    std::memcpy(header + field.offset, text->data(), text->size());
  }
  // FWLen is read back as a signed 32-bit number, so this is the largest length that stays
  // positive.
  if (program.size() > 0x7FFFFFFFu) {
    Fail(error, "the program is larger than FWLen can describe");
    return {};
  }
  drivers::StoreLe32(header + kSignatureAt, format.signature);
  drivers::StoreLe32(header + kFWCfgVersionAt, static_cast<uint32_t>(fields.FWCfgVersion));
  drivers::StoreLe32(header + kFWLenAt, static_cast<uint32_t>(program.size()));
  drivers::StoreLe32(header + kHWNumSerieAt, static_cast<uint32_t>(fields.HWNumSerie));
  drivers::StoreLe32(header + kHWVersionAt, static_cast<uint32_t>(fields.HWVersion));
  // Summed after all other fields are stored and before scrambling, because the reader unscrambles
  // first. Unlike the little-endian numbers, the checksum is stored big-endian.
  const uint16_t sum = drivers::ChkSum(header, static_cast<int32_t>(kFirHeaderSize));
  drivers::StoreBe16(header + kChecksumAt, sum);
  Scramble(header, format.keyStart);
  // Appending may move the buffer and leave `header` dangling, so all work on the header comes
  // before it.
  image.insert(image.end(), program.begin(), program.end());
  return image;
}

}  // namespace firmware
