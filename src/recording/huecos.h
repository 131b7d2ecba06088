// Huecos.dat: the gap record of a recording, in its folder beside the derived files.
// It lists where the stream lost data, whose frames the raw file holds as zero frames,
// so that offline processing knows them as live processing did. The raw file is as it
// always was; a recording without the record (made before it existed) has no known gap.
// No header; record k (0-based) starts at byte k × 12. Little-endian, packed. Records
// are appended at each update interval, in frame order; a write cut short can leave a
// partial last record, which readers skip.
//
// tagKSNFileHueco (12 bytes):
//   0   uint64  Frame: the gap's first frame, counted from the recording's first frame
//               (the raw file's first frame, and the derived files' first entry)
//   8   uint32  Frames: the frames it holds
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace recording {

struct __attribute__((packed)) tagKSNFileHueco {
  uint64_t Frame;
  uint32_t Frames;
};
static_assert(sizeof(tagKSNFileHueco) == 12);

inline constexpr const char* kArchivoDeHuecos = "Huecos.dat";

// The gap record of the recording folder `Carpeta`, in frame order; none when the
// folder has no record; an empty list when it has one without gaps.
std::optional<std::vector<tagKSNFileHueco>> LeerHuecos(const std::filesystem::path& Carpeta);

// Writes a whole gap record into `Carpeta` (replacing one); false when it cannot.
bool EscribirHuecos(const std::filesystem::path& Carpeta, const std::vector<tagKSNFileHueco>& Huecos);

// The live record, on the processing thread. HuecosOpen creates an empty record in the
// recording folder; AnotarHueco keeps a gap (allocation-free; a second's worth waits
// in memory, more are written at once); HuecosWrite writes what waits, once per update
// interval; HuecosClose writes the rest and closes. Write failures are reported by the
// next HuecosWrite.
bool HuecosOpen(const std::filesystem::path& Carpeta);
void AnotarHueco(uint64_t Frame, uint32_t Frames) noexcept;
bool HuecosWrite() noexcept;
void HuecosClose() noexcept;

}  // namespace recording
