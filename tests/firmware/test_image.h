// Firmware image files for the tests, built here from the header layout (offsets,
// little-endian integers, NUL-padded texts, the checksum word at 372, the XOR key
// k0 + i), apart from the library's packer.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "drivers/link/link_helpers.h"

namespace fwtest {

using Bytes = std::vector<uint8_t>;

struct ImageSpec {
  uint32_t signature = 0x57464E42;  // the settings' defaults
  uint8_t key = 0xA5;
  std::string name = "KSN2 main", description = "Acquisition firmware", version = "2.14.3";
  int32_t cfgVersion = 7;
  std::optional<int32_t> fwLen;  // written as given; otherwise the program's length
  int32_t hwSerial = -5;
  std::string hwName = "KSN-2 board";
  int32_t hwVersion = 0x01020304;
  Bytes program;
};

inline void PutLE(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutText(Bytes& b, size_t at, size_t size, const std::string& text) {
  std::memcpy(&b[at], text.data(), std::min(size, text.size()));  // a full field keeps no NUL
}

inline Bytes PlainHeader(const ImageSpec& s) {
  Bytes h(374, 0);
  PutLE(h, 0, s.signature);
  PutText(h, 4, 32, s.name);
  PutText(h, 36, 256, s.description);
  PutText(h, 292, 32, s.version);
  PutLE(h, 324, static_cast<uint32_t>(s.cfgVersion));
  PutLE(h, 328, static_cast<uint32_t>(s.fwLen.value_or(static_cast<int32_t>(s.program.size()))));
  PutLE(h, 332, static_cast<uint32_t>(s.hwSerial));
  PutText(h, 336, 32, s.hwName);
  PutLE(h, 368, static_cast<uint32_t>(s.hwVersion));
  const uint16_t sum = drivers::ChkSum(h.data(), 374);
  h[372] = static_cast<uint8_t>(sum >> 8);
  h[373] = static_cast<uint8_t>(sum);
  return h;
}

inline Bytes Scrambled(Bytes header, uint8_t key) {
  for (size_t i = 0; i < header.size(); ++i) header[i] ^= static_cast<uint8_t>(key + i);
  return header;
}

// Sized first and then filled: g++ 12 at -O3 flags the same append done by
// vector::insert with a false -Warray-bounds.
inline Bytes ImageBytes(const ImageSpec& s) {
  Bytes image = Scrambled(PlainHeader(s), s.key);
  const size_t header = image.size();
  image.resize(header + s.program.size());
  std::copy(s.program.begin(), s.program.end(), image.begin() + static_cast<std::ptrdiff_t>(header));
  return image;
}

inline Bytes Program(size_t length, uint32_t seed = 1) {
  Bytes p(length);
  for (size_t i = 0; i < length; ++i) p[i] = static_cast<uint8_t>((i * 131 + seed * 17 + (i >> 8)) & 0xFF);
  return p;
}

// A file in a folder of its own that is removed with it.
class TempFolder {
 public:
  TempFolder() {
    path_ = std::filesystem::temp_directory_path() /
            ("brt-firmware-test-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return file.string();
  }
  const std::filesystem::path& Path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path path_;
};

}  // namespace fwtest
