/*
 * Runs the notes and the log of a recording through KSNService and checks the bytes left in
 * Notas.dat and Loggs.dat. Save sets the recording's names and its folder, and the later inserts,
 * appends and reads work there. Both files are plain rows of fixed-size records, 580 bytes per
 * note and 24 per log entry, so a record's position follows from the file size and a note's Id is
 * its position. The names and the request flag engine::m_Grabar are global and outlive a test, so
 * the fixture resets them before each one.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "engine/engine.h"
#include "recording/carpeta.h"
#include "recording/loggs.h"
#include "recording/notas.h"
#include "service/ksn_service.h"
#include "temp_folder.h"

namespace {

using Corvel::Brantel::Analyzer::Entitys::KSNLogg;
using Corvel::Brantel::Analyzer::Entitys::KSNNota;
using Corvel::Brantel::Analyzer::Service::KSNService;
using platform::DateTime;

// Each test names a new recording; the connect that would clear the request between
// recordings is not part of these tests.
class RecordingFolder : public testing::Test {
 protected:
  // The flag is cleared before Save, because a pending request makes Save keep the earlier names,
  // and again afterwards, because Save raises it. A test can then call Save itself and have it
  // take effect.
  void SetUp() override {
    engine::m_Grabar = false;
    KSNService::Save((temp_ / "rec.ksn").string());
    engine::m_Grabar = false;
  }
  // The folder is the recording's path without its extension: rec.ksn goes with rec.
  std::filesystem::path Folder() const { return temp_ / "rec"; }

  testutil::TempFolder temp_;
};

// The time carries a fraction of a second, so that the loss of the fraction in the file can be
// seen. Notes start with Id -1, so InsertNota appends them.
std::shared_ptr<KSNNota> NewNote(const std::string& title, const std::string& text = "text") {
  auto note = std::make_shared<KSNNota>();
  note->Titulo(title);
  note->Descripcion(text);
  note->Fecha(*DateTime::FromParts({2024, 3, 18, 9, 30, 15, 1234567}));
  return note;
}

TEST_F(RecordingFolder, SaveCreatesTheFolderAndStartsWithoutNotesOrLog) {
  ASSERT_TRUE(std::filesystem::is_directory(Folder()));
  testutil::WriteAll(Folder() / "Notas.dat", std::vector<char>(580, 'x'));
  testutil::WriteAll(Folder() / "Loggs.dat", std::vector<char>(48, 'x'));
  testutil::WriteAll(Folder() / "1.wf", std::vector<char>(8, 'x'));

  // SetUp left the flag clear, so this Save is carried out: it removes the one note and two log
  // entries planted above, but not the waveform file.
  KSNService::Save((temp_ / "rec.ksn").string());  // the same recording again
  EXPECT_FALSE(std::filesystem::exists(Folder() / "Notas.dat"));
  EXPECT_FALSE(std::filesystem::exists(Folder() / "Loggs.dat"));
  EXPECT_TRUE(std::filesystem::exists(Folder() / "1.wf"));  // the folder is kept as it is
  EXPECT_TRUE(engine::m_Grabar.load());
  EXPECT_TRUE(KSNService::GetNotas().empty());
  EXPECT_EQ(KSNService::CantidadDeLoggs(), 0);
}

TEST_F(RecordingFolder, SecondSaveBeforeTheRecordingOpensKeepsTheFirstNames) {
  // SetUp cleared the flag, so this Save takes its name and raises the flag. The next one finds
  // the request pending and changes neither folder nor names.
  KSNService::Save((temp_ / "first.ksn").string());
  KSNService::Save((temp_ / "second.ksn").string());
  EXPECT_TRUE(std::filesystem::is_directory(temp_ / "first"));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "second"));
  ASSERT_TRUE(KSNService::InsertNota(NewNote("a")));
  EXPECT_TRUE(std::filesystem::exists(temp_ / "first" / "Notas.dat"));
  EXPECT_EQ(recording::Nombres().FileName, temp_ / "first.ksn");
}

// A name without a file part must not lead to the notes and log of the working folder.
TEST_F(RecordingFolder, SaveOfANameWithoutAFileTouchesNoOtherFolder) {
  // Joined to an empty PathName, a file name stays relative and resolves in the working folder.
  // The temporary folder becomes that folder, and files planted in it would show any removal or
  // write.
  const testutil::InFolder working(temp_.Path());
  testutil::WriteAll("Notas.dat", std::vector<char>(580, 'n'));
  testutil::WriteAll("Loggs.dat", std::vector<char>(24, 'l'));
  for (const std::string& name : {std::string(), (temp_ / "sub").string() + "/"}) {
    SCOPED_TRACE('"' + name + '"');
    // Without this the second name would meet the request of the first and be ignored.
    engine::m_Grabar = false;
    KSNService::Save(name);
    EXPECT_TRUE(engine::m_Grabar.load());  // requested: it fails when it opens
    EXPECT_EQ(recording::Nombres().PathName, std::filesystem::path());
    EXPECT_FALSE(KSNService::InsertNota(NewNote("nowhere")));
    EXPECT_TRUE(KSNService::GetNotas().empty());
    EXPECT_EQ(KSNService::CantidadDeLoggs(), 0);
  }
  EXPECT_EQ(testutil::ReadAll("Notas.dat"), std::vector<char>(580, 'n'));
  EXPECT_EQ(testutil::ReadAll("Loggs.dat"), std::vector<char>(24, 'l'));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "sub"));
}

TEST_F(RecordingFolder, PathsHaveNoLengthLimit) {
  std::filesystem::path deep = temp_.Path();
  // Four folders of 100 letters plus separators and the file name exceed 400 characters, while
  // each single name stays within what file systems usually allow.
  for (int i = 0; i < 4; ++i) deep /= std::string(100, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  ASSERT_GT((deep / "rec.ksn").string().size(), 400u);
  KSNService::Save((deep / "rec.ksn").string());
  ASSERT_TRUE(KSNService::InsertNota(NewNote("deep")));
  ASSERT_EQ(KSNService::GetNotas().size(), 1u);
  EXPECT_EQ(*KSNService::GetNotas()[0]->Titulo(), "deep");
}

// InsertNota writes the new position into the note it is given, so inserting the same object again
// overwrites its record instead of appending another.
TEST_F(RecordingFolder, NotesGetTheirPositionAsIdAndOverwriteByIt) {
  auto first = NewNote("first");
  EXPECT_EQ(first->Id(), -1);
  ASSERT_TRUE(KSNService::InsertNota(first));
  EXPECT_EQ(first->Id(), 0);
  auto second = NewNote("second");
  ASSERT_TRUE(KSNService::InsertNota(second));
  EXPECT_EQ(second->Id(), 1);

  first->Titulo("first, corrected");
  ASSERT_TRUE(KSNService::InsertNota(first));  // Id 0: overwrites record 0
  EXPECT_EQ(first->Id(), 0);
  // Still two records: the third insert added none.
  EXPECT_EQ(std::filesystem::file_size(Folder() / "Notas.dat"), 2u * 580u);

  const auto notes = KSNService::GetNotas();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0]->Id(), 0);
  EXPECT_EQ(*notes[0]->Titulo(), "first, corrected");
  EXPECT_EQ(notes[1]->Id(), 1);
  EXPECT_EQ(*notes[1]->Titulo(), "second");
  EXPECT_EQ(*notes[1]->Descripcion(), "text");
}

// The title field starts at byte 16 and has 51 bytes, the description starts at 67 and has 513,
// and 67 + 513 = 580. Both texts are longer than their fields, so neither leaves room for a
// terminator and a reader has to stop at the field's length.
TEST_F(RecordingFolder, NoteTextsAreCutToTheirFieldsWithoutNul) {
  const std::string title(60, 'T');
  const std::string text = std::string(512, 'd') + "XYZ";
  ASSERT_TRUE(KSNService::InsertNota(NewNote(title, text)));

  const auto bytes = testutil::ReadAll(Folder() / "Notas.dat");
  ASSERT_EQ(bytes.size(), 580u);
  // Built with an explicit length, since without a NUL the text would run on into the description.
  EXPECT_EQ(std::string(bytes.data() + 16, 51), title.substr(0, 51));  // the whole field, no NUL
  EXPECT_EQ(bytes[67], 'd');                                         // the description follows at once
  EXPECT_EQ(bytes[579], 'X');                                        // 513th byte of the description

  const auto notes = KSNService::GetNotas();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(*notes[0]->Titulo(), title.substr(0, 51));
  EXPECT_EQ(*notes[0]->Descripcion(), text.substr(0, 513));
}

TEST_F(RecordingFolder, NoteTimeIsStoredInUtcFieldsAndReadBackAsLocalTime) {
  auto note = NewNote("t");
  note->Titulo(std::nullopt);  // nothing is stored as an empty field
  ASSERT_TRUE(KSNService::InsertNota(note));
  const auto bytes = testutil::ReadAll(Folder() / "Notas.dat");
  // The expected fields are derived from the note's own time, so the test holds in whatever time
  // zone it runs.
  const platform::DateParts utc = note->Fecha().ToUtc().Parts();
  // Six 16-bit fields fill the first 12 bytes of the record.
  uint16_t fields[6];
  std::memcpy(fields, bytes.data(), sizeof fields);
  EXPECT_EQ(fields[0], utc.year);
  EXPECT_EQ(fields[1], utc.month);
  EXPECT_EQ(fields[2], utc.day);
  EXPECT_EQ(fields[3], utc.hour);
  EXPECT_EQ(fields[4], utc.minute);
  EXPECT_EQ(fields[5], utc.second);
  EXPECT_EQ(bytes[16], '\0');

  const auto notes = KSNService::GetNotas();
  ASSERT_EQ(notes.size(), 1u);
  // The file keeps whole seconds only, so the time read back equals the original without its
  // fraction.
  EXPECT_EQ(notes[0]->Fecha(), note->Fecha().TruncatedToSecond());
  // A missing title comes back as an empty string: the file cannot tell the two apart.
  EXPECT_EQ(notes[0]->Titulo(), std::optional<std::string>(""));
}

TEST_F(RecordingFolder, APartialLastNoteIsNotANote) {
  ASSERT_TRUE(KSNService::InsertNota(NewNote("whole")));
  auto bytes = testutil::ReadAll(Folder() / "Notas.dat");
  // 880 bytes hold one whole record of 580 and 300 bytes that do not count.
  bytes.resize(580 + 300, 'x');
  testutil::WriteAll(Folder() / "Notas.dat", bytes);
  EXPECT_EQ(KSNService::GetNotas().size(), 1u);
}

// A new note after a partial last record takes that record's place: it reads back under
// the Id it was given, and the whole notes before it stay as they were.
TEST_F(RecordingFolder, ANewNoteAfterAPartialRecordReadsBackUnderItsId) {
  // The tail is a single byte, some middle length, and one byte short of a whole note, where
  // rounding up would go wrong.
  for (const size_t partial : {1u, 100u, 579u}) {
    SCOPED_TRACE(partial);
    // Each round starts without a file, so the two whole notes get Ids 0 and 1 again.
    std::filesystem::remove(Folder() / "Notas.dat");
    ASSERT_TRUE(KSNService::InsertNota(NewNote("first")));
    ASSERT_TRUE(KSNService::InsertNota(NewNote("second")));
    auto bytes = testutil::ReadAll(Folder() / "Notas.dat");
    bytes.resize(2 * 580 + partial, 'x');
    testutil::WriteAll(Folder() / "Notas.dat", bytes);

    auto note = NewNote("after the cut");
    ASSERT_TRUE(KSNService::InsertNota(note));
    // The Id counts whole records only: (1160 + partial) / 580 is 2 for each tail.
    EXPECT_EQ(note->Id(), 2);
    const auto notes = KSNService::GetNotas();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(*notes[0]->Titulo(), "first");
    EXPECT_EQ(*notes[1]->Titulo(), "second");
    EXPECT_EQ(*notes[2]->Titulo(), "after the cut");
  }
}

TEST_F(RecordingFolder, NotesFailWhenTheFolderIsGone) {
  // With the folder gone an insert reports failure, while reading just gives an empty list.
  std::filesystem::remove_all(Folder());
  EXPECT_FALSE(KSNService::InsertNota(NewNote("lost")));
  EXPECT_TRUE(KSNService::GetNotas().empty());
  EXPECT_FALSE(KSNService::InsertNota(nullptr));
}

// Takes local time and stores it through CamposDesdeLocal. The tests vary the second to tell
// entries apart.
recording::tagKSNFileLogg LogRecord(int32_t type, int32_t point, int32_t channel, int second) {
  recording::tagKSNFileLogg r{};
  r.Fecha = recording::CamposDesdeLocal(*DateTime::FromParts({2024, 3, 18, 9, 30, second, 0}));
  r.Logg = type;
  r.Punto = point;
  r.Canal = channel;
  return r;
}

class ThreeLogEntries : public RecordingFolder {
 protected:
  // The base SetUp must run first: it names the recording and creates the folder that AnexarAlLog
  // writes to. The entries get seconds 10, 11 and 12.
  void SetUp() override {
    RecordingFolder::SetUp();
    recording::AnexarAlLog(LogRecord(1, 2, 5, 10));
    recording::AnexarAlLog(LogRecord(0, 2, 5, 11));
    recording::AnexarAlLog(LogRecord(3, 0, 0, 12));
  }
};

TEST_F(ThreeLogEntries, EntriesReadBackWithTheirFields) {
  ASSERT_EQ(std::filesystem::file_size(Folder() / "Loggs.dat"), 72u);
  EXPECT_EQ(KSNService::CantidadDeLoggs(), 3);
  const auto loggs = KSNService::GetLoggs(0, 10);
  ASSERT_TRUE(loggs);
  ASSERT_EQ(loggs->size(), 3u);
  // The stored number becomes the enumerator: 1 is TensionBaja here, 3 is ErrorDeComunicacion
  // below, and a later test logs 2 for TensionAlta.
  EXPECT_EQ((*loggs)[0]->Logg(), KSNLogg::TipoDeLogg::TensionBaja);
  EXPECT_EQ((*loggs)[0]->Punto(), 2);
  EXPECT_EQ((*loggs)[0]->Canal(), 5);
  EXPECT_EQ((*loggs)[0]->Fecha(), *DateTime::FromParts({2024, 3, 18, 9, 30, 10, 0}));
  EXPECT_EQ((*loggs)[2]->Logg(), KSNLogg::TipoDeLogg::ErrorDeComunicacion);
  EXPECT_EQ((*loggs)[2]->Fecha(), *DateTime::FromParts({2024, 3, 18, 9, 30, 12, 0}));
}

struct RangeCase {
  int32_t start;
  int32_t length;
  std::vector<int> seconds;  // of the entries returned
};

// The length is an upper limit: from entry 1, asking for 10 gives the two that remain. A negative
// start is not shifted to 0: -1 with length 5 gives nothing, though entries 0 to 2 exist. Ranges
// that select nothing give an empty list, not a null result.
TEST_F(ThreeLogEntries, RangesReturnTheEntriesThatExist) {
  for (const RangeCase& c : {RangeCase{0, 10, {10, 11, 12}}, RangeCase{5, 2, {}}, RangeCase{-1, 5, {}},
                             RangeCase{0, 0, {}}, RangeCase{0, -3, {}}, RangeCase{1, 10, {11, 12}},
                             RangeCase{2, 1, {12}}, RangeCase{0, INT_MAX, {10, 11, 12}}}) {
    const auto loggs = KSNService::GetLoggs(c.start, c.length);
    ASSERT_TRUE(loggs) << c.start << ", " << c.length;
    std::vector<int> seconds;
    for (const auto& logg : *loggs) seconds.push_back(logg->Fecha().Parts().second);
    EXPECT_EQ(seconds, c.seconds) << "GetLoggs(" << c.start << ", " << c.length << ")";
  }
}

TEST_F(ThreeLogEntries, APartialLastEntryIsSkipped) {
  auto bytes = testutil::ReadAll(Folder() / "Loggs.dat");
  // 72 + 10 = 82 bytes, still three whole entries of 24.
  bytes.resize(bytes.size() + 10, '\x7f');
  testutil::WriteAll(Folder() / "Loggs.dat", bytes);
  EXPECT_EQ(KSNService::CantidadDeLoggs(), 3);
  EXPECT_EQ(KSNService::GetLoggs(0, 10)->size(), 3u);
}

// An entry logged after a partial last record (a write cut short, e.g. by a full disk)
// takes that record's place: it reads back with its own fields, after the whole ones.
TEST_F(ThreeLogEntries, AnEntryAfterAPartialRecordReadsBackWhole) {
  for (const size_t partial : {1u, 10u, 23u}) {
    SCOPED_TRACE(partial);
    auto bytes = testutil::ReadAll(Folder() / "Loggs.dat");
    // In the first round this lengthens the file by a filler byte. Later rounds start with four
    // entries, so it shortens the file and the tail is the beginning of the entry logged in the
    // round before.
    bytes.resize(3 * 24 + partial, '\x7f');
    testutil::WriteAll(Folder() / "Loggs.dat", bytes);

    recording::AnexarAlLog(LogRecord(2, 7, 9, 13));
    // Exactly four records: the new entry started at byte 72, over the tail. Appended after it,
    // the entry would sit off the 24-byte grid and read back garbled.
    EXPECT_EQ(std::filesystem::file_size(Folder() / "Loggs.dat"), 4 * 24u);
    const auto loggs = KSNService::GetLoggs(0, 10);
    ASSERT_TRUE(loggs);
    ASSERT_EQ(loggs->size(), 4u);
    EXPECT_EQ((*loggs)[2]->Fecha().Parts().second, 12);
    EXPECT_EQ((*loggs)[3]->Logg(), KSNLogg::TipoDeLogg::TensionAlta);
    EXPECT_EQ((*loggs)[3]->Punto(), 7);
    EXPECT_EQ((*loggs)[3]->Canal(), 9);
    EXPECT_EQ((*loggs)[3]->Fecha(), *DateTime::FromParts({2024, 3, 18, 9, 30, 13, 0}));
  }
}

// Save leaves no Loggs.dat behind and nothing has been logged, so the file does not exist. Callers
// still get a list they can use.
TEST_F(RecordingFolder, MissingLogReadsAsEmpty) {
  EXPECT_EQ(KSNService::CantidadDeLoggs(), 0);
  const auto loggs = KSNService::GetLoggs(0, 10);
  ASSERT_TRUE(loggs);
  EXPECT_TRUE(loggs->empty());
}

}  // namespace
