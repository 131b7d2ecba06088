/*
 * Checks the layout of a recording file: a 30-byte header, the trigger words, the channel words,
 * then the frames. ValidHeader makes a header that passes, WriteRawFile puts it on disk with
 * patterned data, and ReadLayout opens the result and parses it into a DisposicionKSN. The tests
 * then compare sizes, offsets and error texts, cut the file short at chosen bytes, or spoil one
 * header field at a time. Both helpers keep their File local, so it goes out of scope before the
 * next step opens the same path without sharing.
 */
#include "recording/ksn_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "temp_folder.h"

namespace {

using platform::File;
using recording::DisposicionKSN;
using recording::tagKSNFileHeader;

// The optional from FromParts is dereferenced unchecked, so the parts must form a real date.
// HeaderBytesAreThoseOfTheFormat repeats these values as literals: change both together.
tagKSNFileHeader ValidHeader(uint16_t triggers, uint16_t channels) {
  const auto start = platform::DateTime::FromParts({2024, 3, 18, 9, 30, 15, 0});
  return recording::NuevoEncabezado(*start, 24000.0f, triggers, channels);
}

// Writes header, words and `frames` frames of `frameBytes` (byte i of the data = i mod
// 251), plus `extraBytes` of a partial frame.
void WriteRawFile(const std::filesystem::path& path, const tagKSNFileHeader& header,
                  const std::vector<uint16_t>& triggerWords, const std::vector<uint16_t>& channelWords,
                  int frames, int frameBytes, int extraBytes = 0) {
  // A failed ASSERT returns from this helper only and the calling test goes on, so a later read
  // failure may have its cause here.
  File file;
  ASSERT_TRUE(file.Open(path, File::Access::Write, File::Disposition::CreateAlways, File::Share::None));
  ASSERT_TRUE(recording::EscribirDisposicion(file, header, triggerWords, channelWords));
  // With 7 frames of 10 bytes and 9 extra bytes this is 79 bytes: seven whole frames and one that
  // lacks a byte.
  std::vector<uint8_t> data(static_cast<size_t>(frames * frameBytes + extraBytes));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 251);
  ASSERT_EQ(file.Write(data.data(), data.size()), static_cast<int64_t>(data.size()));
}

// Uses EXPECT because ASSERT needs a function returning void. The parser's result goes back to the
// caller, since some tests want a refusal.
bool ReadLayout(const std::filesystem::path& path, DisposicionKSN& layout, std::string& error) {
  File file;
  EXPECT_TRUE(file.Open(path, File::Access::Read, File::Disposition::OpenExisting, File::Share::None));
  return recording::LeerDisposicion(file, layout, error);
}

TEST(KsnFileWords, TriggerWordsFollowTheirSource) {
  // The low bits hold the index plus one and the high bits the source: none for digital, 0x4000
  // for analog, 0x8000 for a channel. The first argument selects which index counts: when false
  // the third (0 gives 1, the 7 is ignored), when true the fourth (2 gives 3).
  EXPECT_EQ(recording::PalabraDeTrigger(false, false, 0, 7), 0x0001);  // digital input 1
  EXPECT_EQ(recording::PalabraDeTrigger(false, true, 1, 7), 0x4002);   // analog input 2
  EXPECT_EQ(recording::PalabraDeTrigger(true, true, 3, 2), 0x8003);    // channel 3, analog or not
  EXPECT_EQ(recording::PalabraDeCanal(15), 16);
  // Bytes that the trigger takes in each frame: two for a digital one, four for the other sources.
  EXPECT_EQ(recording::BytesDeCampoDeTrigger(0x0001), 2);
  EXPECT_EQ(recording::BytesDeCampoDeTrigger(0x4002), 4);
  EXPECT_EQ(recording::BytesDeCampoDeTrigger(0x8003), 4);
}

// dataStart is 30 + 2 × (trigger words + channel words), and frameBytes is the sum of the trigger
// fields plus 4 per channel. For {0x0001, 0x4002, 0x8003} with two channels: 30 + 2 × 5 = 40, and
// 2 + 4 + 4 + 2 × 4 = 18.
struct LayoutCase {
  const char* name;
  std::vector<uint16_t> triggerWords;
  std::vector<uint16_t> channelWords;
  int frameBytes;
  int64_t dataStart;
};

class KsnFileRoundTrip : public testing::TestWithParam<LayoutCase> {};

TEST_P(KsnFileRoundTrip, ReadsBackWhatWasWritten) {
  const LayoutCase& c = GetParam();
  testutil::TempFolder folder;
  // The counts come from the word lists themselves, so header and words cannot disagree.
  const auto header = ValidHeader(static_cast<uint16_t>(c.triggerWords.size()),
                                  static_cast<uint16_t>(c.channelWords.size()));
  WriteRawFile(folder / "r.ksn", header, c.triggerWords, c.channelWords, 10, c.frameBytes);

  DisposicionKSN layout;
  std::string error;
  ASSERT_TRUE(ReadLayout(folder / "r.ksn", layout, error)) << error;
  // Compares raw bytes, so Fs must survive bit for bit as well.
  EXPECT_EQ(0, std::memcmp(&layout.Encabezado, &header, sizeof header));
  EXPECT_EQ(layout.PalabrasDeTrigger, c.triggerWords);
  EXPECT_EQ(layout.PalabrasDeCanal, c.channelWords);
  EXPECT_EQ(layout.FrameSize, c.frameBytes);
  EXPECT_EQ(layout.DataInicio, c.dataStart);
  EXPECT_EQ(recording::FramesCompletos(std::filesystem::file_size(folder / "r.ksn"), layout), 10);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KsnFileRoundTrip,
    testing::Values(
        // Two digital triggers, one taken from channel 3, four points on channels 1 to 4.
        LayoutCase{"TwoDigitalOneFromChannelFourPoints", {0x0001, 0x0002, 0x8003}, {1, 2, 3, 4}, 24, 44},
        LayoutCase{"OneChannelOnly", {}, {1}, 4, 32},
        LayoutCase{"DigitalAnalogFromChannelTwoPoints", {0x0001, 0x4002, 0x8003}, {1, 2}, 18, 40},
        LayoutCase{"LargestFrame", {0x4001, 0x4002, 0x4003, 0x4004},
                   {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 80, 70}),
    [](const auto& param) { return std::string(param.param.name); });

// Reads the header through byte offsets instead of its members, so a reordered, resized or padded
// field fails here even if writer and reader still agree with each other. u16 takes the low byte
// first.
TEST(KsnFileHeader, HeaderBytesAreThoseOfTheFormat) {
  const auto header = ValidHeader(3, 4);
  uint8_t bytes[30];
  std::memcpy(bytes, &header, sizeof bytes);
  EXPECT_EQ(0, std::memcmp(bytes, "KSNFILE\0", 8));
  const auto u16 = [&](int at) { return static_cast<int>(bytes[at] | (bytes[at + 1] << 8)); };
  EXPECT_EQ(u16(8), 100);
  EXPECT_EQ(u16(10), 2024);
  EXPECT_EQ(u16(12), 3);
  EXPECT_EQ(u16(14), 18);
  EXPECT_EQ(u16(16), 9);
  EXPECT_EQ(u16(18), 30);
  EXPECT_EQ(u16(20), 15);
  float fs = 0;
  // Offset 22 is not a multiple of 4, so the float is copied out instead of read through a cast
  // pointer.
  std::memcpy(&fs, bytes + 22, 4);
  EXPECT_EQ(fs, 24000.0f);
  EXPECT_EQ(u16(26), 3);
  EXPECT_EQ(u16(28), 4);
}

TEST(KsnFileTruncated, PartialLastFrameIsNotCounted) {
  testutil::TempFolder folder;
  WriteRawFile(folder / "r.ksn", ValidHeader(1, 2), {0x0001}, {1, 2}, 7, 10, 9);
  DisposicionKSN layout;
  std::string error;
  ASSERT_TRUE(ReadLayout(folder / "r.ksn", layout, error)) << error;
  EXPECT_EQ(recording::FramesCompletos(std::filesystem::file_size(folder / "r.ksn"), layout), 7);
  // A file that ends where the data starts has no frames.
  EXPECT_EQ(recording::FramesCompletos(layout.DataInicio, layout), 0);
}

// The full file has 30 + 2 × 2 + 2 × 3 = 40 bytes: trigger words from byte 30, channel words from
// byte 34. The error names the start of the block that came up short, not the place where the file
// ends: a cut at 37 is reported at 34.
TEST(KsnFileTruncated, ShortHeaderOrWordsAreRefusedWithTheirOffset) {
  testutil::TempFolder folder;
  WriteRawFile(folder / "full.ksn", ValidHeader(2, 3), {0x0001, 0x0002}, {1, 2, 3}, 0, 0);
  const auto full = testutil::ReadAll(folder / "full.ksn");
  ASSERT_EQ(full.size(), 40u);
  struct Cut {
    size_t length;
    const char* expected;
  };
  for (const Cut cut : {Cut{0, "header at byte 0"}, Cut{29, "header at byte 0"},
                        Cut{31, "trigger input words at byte 30"}, Cut{37, "channel input words at byte 34"}}) {
    testutil::WriteAll(folder / "cut.ksn", std::vector<char>(full.begin(), full.begin() + static_cast<long>(cut.length)));
    DisposicionKSN layout;
    std::string error;
    EXPECT_FALSE(ReadLayout(folder / "cut.ksn", layout, error)) << cut.length;
    EXPECT_NE(error.find(cut.expected), std::string::npos) << cut.length << ": " << error;
  }
}

// spoil makes one header invalid, and field is the text the error must begin with.
struct BadHeaderCase {
  const char* name;
  std::function<void(tagKSNFileHeader&)> spoil;
  const char* field;
};

class KsnFileBadHeader : public testing::TestWithParam<BadHeaderCase> {};

TEST_P(KsnFileBadHeader, IsRefusedNamingTheField) {
  const BadHeaderCase& c = GetParam();
  tagKSNFileHeader header = ValidHeader(1, 1);
  // The header must pass before it is spoiled, otherwise the refusal below would prove nothing
  // about the spoiled field.
  ASSERT_EQ(recording::RevisarEncabezado(header), "");
  c.spoil(header);
  const std::string error = recording::RevisarEncabezado(header);
  // rfind with position 0 matches only at the start, so a field name further on in the message
  // does not count.
  EXPECT_EQ(error.rfind(c.field, 0), 0u) << error;

  // The same through a file: the reader refuses it.
  testutil::TempFolder folder;
  // The lists are sized from the spoiled counts, so even five triggers or seventeen channels come
  // with as many words as the header announces.
  WriteRawFile(folder / "r.ksn", header, std::vector<uint16_t>(header.CantTriggers, 1),
               std::vector<uint16_t>(header.CantCanales, 1), 1, 4);
  DisposicionKSN layout;
  std::string readError;
  EXPECT_FALSE(ReadLayout(folder / "r.ksn", layout, readError));
  EXPECT_EQ(readError, "header: " + error);
}

// Most cases sit just past a limit. Day 30 of February lies within 1 to 31 and is refused only by
// a check against the month. NaN compares false with everything, so a test that merely looks for
// Fs too low or too high would let it pass.
INSTANTIATE_TEST_SUITE_P(
    Fields, KsnFileBadHeader,
    testing::Values(
        BadHeaderCase{"FirmaWithoutNul", [](auto& h) { h.Firma[7] = 'X'; }, "Firma"},
        BadHeaderCase{"FirmaOtherText", [](auto& h) { h.Firma[0] = 'k'; }, "Firma"},
        BadHeaderCase{"Version101", [](auto& h) { h.Version = 101; }, "Version"},
        BadHeaderCase{"Anio1999", [](auto& h) { h.Anio = 1999; }, "Anio"},
        BadHeaderCase{"Anio3001", [](auto& h) { h.Anio = 3001; }, "Anio"},
        BadHeaderCase{"Mes0", [](auto& h) { h.Mes = 0; }, "Mes"},
        BadHeaderCase{"Mes13", [](auto& h) { h.Mes = 13; }, "Mes"},
        BadHeaderCase{"Dia0", [](auto& h) { h.Dia = 0; }, "Dia"},
        BadHeaderCase{"Dia32", [](auto& h) { h.Dia = 32; }, "Dia"},
        BadHeaderCase{"Hora24", [](auto& h) { h.Hora = 24; }, "Hora"},
        BadHeaderCase{"Minuto60", [](auto& h) { h.Minuto = 60; }, "Minuto"},
        BadHeaderCase{"Segundo60", [](auto& h) { h.Segundo = 60; }, "Segundo"},
        BadHeaderCase{"FsZero", [](auto& h) { h.Fs = 0.0f; }, "Fs"},
        BadHeaderCase{"FsNegative", [](auto& h) { h.Fs = -24000.0f; }, "Fs"},
        BadHeaderCase{"Dia30February", [](auto& h) { h.Mes = 2; h.Dia = 30; }, "Dia"},
        BadHeaderCase{"FsAbove24000", [](auto& h) { h.Fs = 24001.0f; }, "Fs"},
        BadHeaderCase{"FsTiny", [](auto& h) { h.Fs = 1e-30f; }, "Fs"},
        BadHeaderCase{"FsNaN", [](auto& h) { h.Fs = std::numeric_limits<float>::quiet_NaN(); }, "Fs"},
        BadHeaderCase{"FiveTriggers", [](auto& h) { h.CantTriggers = 5; }, "CantTriggers"},
        BadHeaderCase{"SeventeenChannels", [](auto& h) { h.CantCanales = 17; }, "CantCanales"},
        BadHeaderCase{"NoInputs", [](auto& h) { h.CantTriggers = h.CantCanales = 0; }, "CantTriggers and CantCanales"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
