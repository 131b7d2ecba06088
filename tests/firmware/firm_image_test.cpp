// Firmware image files: every field read from its place, the packer's output, and
// every kind of damaged or foreign file refused with a reason (random files included,
// for the AddressSanitizer build).
#include <gtest/gtest.h>

#include <random>

#include "firmware/firm_image.h"
#include "firmware/firm_service.h"
#include "settings/settings.h"
#include "test_image.h"

namespace {

using namespace fwtest;
using Corvel::Brantel::Analyzer::Service::FirmService;
using settings::Setting;

// An image with its texts at their limits and a program of 1000 bytes. The tests that damage an
// image start from it, so the sizes in their expected messages (374 of header, 1000 of program)
// depend on these values.
ImageSpec FullSpec() {
  ImageSpec s;
  s.description = std::string(255, 'd');  // longest text that keeps its NUL
  s.hwName = std::string(32, 'H');         // fills its field: no NUL at all
  s.program = Program(1000);
  return s;
}

TEST(FirmImage, LoadReadsEveryFieldFromItsPlace) {
  TempFolder folder;
  const ImageSpec spec = FullSpec();
  const auto entity = FirmService::Load(folder.Write("full.fw", ImageBytes(spec)));
  ASSERT_TRUE(entity);
  EXPECT_EQ(entity->FWName(), "KSN2 main");
  EXPECT_EQ(entity->FWDescripcion(), spec.description);
  EXPECT_EQ(entity->FWVersion(), "2.14.3");
  EXPECT_EQ(entity->FWCfgVersion(), 7);
  EXPECT_EQ(entity->FWLen(), 1000);
  // A negative number shows that the field is read as signed.
  EXPECT_EQ(entity->HWNumSerie(), -5);
  // With no NUL in the field, the reader has to stop at its width of 32; a plain C string read
  // would run on into the next field.
  EXPECT_EQ(entity->HWName(), std::string(32, 'H'));
  // Four different bytes, so a wrong byte order is seen: reversed, it would read 0x04030201.
  EXPECT_EQ(entity->HWVersion(), 0x01020304);
  EXPECT_EQ(entity->Codigo(), spec.program);
}

TEST(FirmImage, EmptyProgramAndTrailingBytesAreAccepted) {
  TempFolder folder;
  ImageSpec empty;
  const auto none = FirmService::Load(folder.Write("empty.fw", ImageBytes(empty)));
  ASSERT_TRUE(none);
  EXPECT_EQ(none->FWLen(), 0);
  EXPECT_TRUE(none->Codigo().empty());

  ImageSpec spec;
  spec.program = Program(10);
  Bytes image = ImageBytes(spec);
  // The program's length comes from FWLen and not from the size of the file, so the five extra
  // bytes must not appear in Codigo.
  image.insert(image.end(), 5, 0xEE);  // after the program: not part of the image
  const auto entity = FirmService::Load(folder.Write("trailing.fw", image));
  ASSERT_TRUE(entity);
  EXPECT_EQ(entity->Codigo(), spec.program);
}

TEST(FirmImage, PackerWritesTheLayoutByteForByte) {
  const ImageSpec spec = FullSpec();
  firmware::FirmImageFields fields{spec.name, spec.description, spec.version, spec.cfgVersion,
                                   spec.hwSerial, std::string(31, 'H'), spec.hwVersion};
  // The expected bytes come from the test's own image builder, so the packer is compared with a
  // second writer of the layout and not with the reader it is paired with.
  ImageSpec expected = spec;
  expected.hwName = std::string(31, 'H');  // the packer keeps every text NUL-terminated
  std::string error;
  EXPECT_EQ(firmware::BuildFirmImage(fields, spec.program, firmware::FirmImageFormatFromSettings(), &error),
            ImageBytes(expected))
      << error;

  // One character more than fits beside the NUL. The packer must refuse it with an empty result
  // and a reason, not shorten the name.
  fields.FWName = std::string(32, 'n');
  EXPECT_TRUE(firmware::BuildFirmImage(fields, spec.program, firmware::FirmImageFormatFromSettings(), &error).empty());
  EXPECT_EQ(error, "FWName: 32 characters, at most 31 fit");
}

TEST(FirmImage, SignatureAndKeyComeFromTheSettings) {
  TempFolder folder;
  ImageSpec spec;
  spec.signature = 0x12345678;
  spec.key = 0x3C;
  const std::string path = folder.Write("other.fw", ImageBytes(spec));
  // The same file is first refused and then accepted, with nothing but the two settings changed in
  // between.
  EXPECT_FALSE(FirmService::Load(path));
  ASSERT_TRUE(settings::Set(Setting::FirmwareSignature, "0x12345678"));
  ASSERT_TRUE(settings::Set(Setting::FirmwareKeyStart, "0x3C"));
  EXPECT_TRUE(FirmService::Load(path));
  // Load() takes only a path, so the settings it uses outlive this test; left changed, they would
  // make later tests in the same process refuse good images.
  settings::Restore(Setting::FirmwareSignature);
  settings::Restore(Setting::FirmwareKeyStart);
}

// One damaged image and the reason expected for it. The bytes are a function so that each image is
// built when its case runs. The name becomes part of the test's name, so it may hold only letters
// and digits.
struct BadImage {
  const char* name;
  std::function<Bytes()> bytes;
  const char* reason;  // part of the error text
};

// GoogleTest finds this function by its name and uses it to show the parameter; without it, a
// failing case would be printed as raw bytes.
void PrintTo(const BadImage& image, std::ostream* out) { *out << image.name; }

Bytes Cut(Bytes b, size_t length) {
  b.resize(length);
  return b;
}

const std::vector<BadImage>& BadImages() {
  static const std::vector<BadImage> list = {
      {"Empty", [] { return Bytes{}; }, "the file has 0 bytes, a firmware image header has 374"},
      {"ShortHeader", [] { return Cut(ImageBytes(FullSpec()), 373); }, "has 373 bytes"},
      {"OneBitInDescription", [] {
         Bytes b = ImageBytes(FullSpec());
         // One changed bit in a text leaves the header readable, so nothing but the checksum can
         // tell that it is damaged.
         b[200] ^= 0x04;
         return b;
       }, "header checksum over bytes 0-373 is"},
      {"OneBitInChecksumWord", [] {
         Bytes b = ImageBytes(FullSpec());
         // Offset 373 is the last byte of the 374-byte header, so this also catches a checksum
         // that stops one byte early.
         b[373] ^= 0x80;
         return b;
       }, "the header is damaged"},
      {"OtherSignature", [] {
         ImageSpec s = FullSpec();
         s.signature = 0x57464E43;
         return ImageBytes(s);
       }, "signature 0x57464E43 at offset 0 is not the firmware image signature 0x57464E42"},
      {"OtherKey", [] {
         ImageSpec s = FullSpec();
         // With another key the signature no longer reads as expected, and that is the reason to
         // report.
         s.key = 0xA6;
         return ImageBytes(s);
       }, "is not the firmware image signature"},
      {"ProgramOneByteShort", [] { return Cut(ImageBytes(FullSpec()), 374 + 999); },
       "FWLen at offset 328 says 1000 bytes of program, the file holds 999 after the header"},
      {"NegativeFWLen", [] {
         ImageSpec s = FullSpec();
         // Taken as unsigned, -1 would be a length of about 4 GB; the sign has to be looked at
         // before the length is used.
         s.fwLen = -1;
         return ImageBytes(s);
       }, "FWLen at offset 328 is -1: a program length cannot be negative"},
      {"HugeFWLen", [] {
         ImageSpec s = FullSpec();
         // The largest signed 32-bit number: adding the 374 bytes of header in 32 bits would
         // overflow, so a length check made that way could let it through.
         s.fwLen = 0x7FFFFFFF;
         return ImageBytes(s);
       }, "says 2147483647 bytes of program, the file holds 1000"},
  };
  return list;
}

class FirmImageRejects : public testing::TestWithParam<BadImage> {};

TEST_P(FirmImageRejects, WithTheReason) {
  TempFolder folder;
  const std::string path = folder.Write("bad.fw", GetParam().bytes());
  // Load() only tells that the image was refused. The text is checked through ReadFirmImage() on
  // the same file, so both ways in are covered.
  EXPECT_FALSE(FirmService::Load(path));
  std::string error;
  EXPECT_FALSE(firmware::ReadFirmImage(path, firmware::FirmImageFormatFromSettings(), &error));
  EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
  EXPECT_NE(error.find(path), std::string::npos) << "the error does not name the file: " << error;
}

INSTANTIATE_TEST_SUITE_P(Table, FirmImageRejects, testing::ValuesIn(BadImages()),
                         [](const testing::TestParamInfo<BadImage>& p) { return std::string(p.param.name); });

// Goes through 374 x 8 = 2992 images, each with a single bit turned over, the checksum bytes
// included. Refusals are counted and compared once at the end, so that a broken check gives one
// failure and not thousands.
TEST(FirmImage, RejectsEveryOneBitChangeOfTheHeader) {
  TempFolder folder;
  const Bytes good = ImageBytes(FullSpec());
  int loaded = 0;
  for (size_t at = 0; at < 374; ++at) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes damaged = good;
      damaged[at] ^= static_cast<uint8_t>(1 << bit);
      loaded += FirmService::Load(folder.Write("bit.fw", damaged)) != nullptr;
    }
  }
  EXPECT_EQ(loaded, 0);
}

TEST(FirmImage, RejectsPathsThatAreNotImageFiles) {
  TempFolder folder;
  std::string error;
  const auto format = firmware::FirmImageFormatFromSettings();
  EXPECT_FALSE(firmware::ReadFirmImage((folder.Path() / "missing.fw").string(), format, &error));
  EXPECT_NE(error.find("cannot open: No such file or directory"), std::string::npos) << error;
  // A directory can be opened on Linux, so it needs a refusal of its own and not the message for a
  // missing file.
  EXPECT_FALSE(firmware::ReadFirmImage(folder.Path().string(), format, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  // Longer than paths may be: refused, not cut down to another file's name.
  const std::string longPath = folder.Write(std::string(250, 'a'), ImageBytes(FullSpec()));
  // Makes sure the long path is really beyond the limit wherever the temporary folder lies. The
  // file holds a good image, so only the length of its path can be the ground for refusing it.
  ASSERT_GT(longPath.size(), 259u);
  EXPECT_FALSE(FirmService::Load(longPath));
}

TEST(FirmImage, RandomFilesNeverLoadOrOverrun) {
  TempFolder folder;
  // The fixed seed gives the same files on each run, so a failure can be repeated.
  std::mt19937 random(99);
  const Bytes good = ImageBytes(FullSpec());
  int loaded = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes file;
    if (round % 2 == 0) {  // pure garbage of any length
      // Lengths from 0 to 1499 fall on both sides of the 374-byte header and of the complete image
      // of 1374 bytes.
      file.resize(random() % 1500);
      for (auto& b : file) b = static_cast<uint8_t>(random());
    } else {  // a good image with a few random bytes changed and a random cut
      // The + 1 lets the full length occur too, so some files are damaged but not cut.
      file = Cut(good, random() % (good.size() + 1));
      // The changes stay within the header, where the checksum must notice them. Two hits on one
      // byte cancel out, but three hits are an odd number, so at least one byte stays changed. An
      // empty file is left alone, as the remainder by zero is undefined.
      for (int i = 0; i < 3 && !file.empty(); ++i) file[random() % std::min<size_t>(file.size(), 374)] ^= 0x5A;
    }
    loaded += FirmService::Load(folder.Write("random.fw", file)) != nullptr;
  }
  EXPECT_EQ(loaded, 0);
}

}  // namespace
