// The gap record: as written live and read offline, a partial last record, none.
#include <gtest/gtest.h>

#include <fstream>

#include "recording/huecos.h"
#include "temp_folder.h"

namespace {

using recording::tagKSNFileHueco;

// The sizes are compared first, so that indexing b with a's positions stays in range.
bool Iguales(const std::vector<tagKSNFileHueco>& a, const std::vector<tagKSNFileHueco>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Frame != b[i].Frame || a[i].Frames != b[i].Frames) return false;
  }
  return true;
}

TEST(Huecos, WrittenLiveInIntervalsAndReadBack) {
  testutil::TempFolder folder;
  ASSERT_TRUE(recording::HuecosOpen(folder.Path()));
  EXPECT_TRUE(recording::LeerHuecos(folder.Path())->empty()) << "a recording without gaps has an empty record";
  recording::AnotarHueco(2000, 51);
  recording::AnotarHueco(5000000000ull, 102);  // beyond 32 bits of frames
  ASSERT_TRUE(recording::HuecosWrite());
  // More than the memory holds before the next interval: written meanwhile.
  for (uint64_t g = 0; g < 1500; ++g) recording::AnotarHueco(6000000000ull + g * 100, 1);
  // No HuecosWrite follows the 1500 gaps of the loop, so they must reach the file through
  // AnotarHueco itself or through this close.
  recording::HuecosClose();
  const auto huecos = recording::LeerHuecos(folder.Path());
  ASSERT_TRUE(huecos);
  // 2 + 1500 gaps. The last one, at index 1501, comes from g = 1499.
  ASSERT_EQ(huecos->size(), 1502u);
  EXPECT_EQ((*huecos)[1].Frame, 5000000000ull);
  EXPECT_EQ((*huecos)[1].Frames, 102u);
  EXPECT_EQ((*huecos)[1501].Frame, 6000000000ull + 1499 * 100);
}

TEST(Huecos, APartialLastRecordIsSkippedAndAMissingRecordIsNone) {
  testutil::TempFolder folder;
  // With no record file the result itself is empty, unlike the empty list of a recording without
  // gaps.
  EXPECT_FALSE(recording::LeerHuecos(folder.Path()));
  const std::vector<tagKSNFileHueco> dos = {{10, 3}, {40, 5}};
  ASSERT_TRUE(recording::EscribirHuecos(folder.Path(), dos));
  // The temporary stream is destroyed at the end of this statement, which flushes the three stray
  // bytes before LeerHuecos opens the file.
  std::ofstream(folder.Path() / recording::kArchivoDeHuecos, std::ios::binary | std::ios::app) << "cut";
  const auto leidos = recording::LeerHuecos(folder.Path());
  ASSERT_TRUE(leidos);
  EXPECT_TRUE(Iguales(*leidos, dos));
}

}  // namespace
