// Notas.dat and Loggs.dat of any content. The input is split into the two files; then a
// new note is appended and an existing one overwritten, and the log is read over a
// range and appended to. A stored note reads back under its Id; the log reads back as
// many whole records as the range holds, and an appended entry as the next whole one.
#include <filesystem>
#include <string>

#include "fuzz_input.h"
#include "recording/loggs.h"
#include "recording/notas.h"

namespace Entitys = Corvel::Brantel::Analyzer::Entitys;

namespace {

void CheckNotes(const std::filesystem::path& file, fuzz::Input& in) {
  Entitys::KSNNota nueva;
  const auto bytes = in.Bytes(in.Below(70));
  std::string title(bytes.begin(), bytes.end());
  for (char& c : title) c = c == '\0' ? '?' : c;  // a NUL would end the text read back
  nueva.Titulo(title + "#");                     // never empty, so it is told apart
  if (!recording::InsertarNota(file, nueva)) return;
  auto notas = recording::LeerNotas(file);
  FUZZ_CHECK(nueva.Id() >= 0 && static_cast<size_t>(nueva.Id()) < notas.size());
  const std::string stored = nueva.Titulo()->substr(0, 51);
  FUZZ_CHECK(notas[static_cast<size_t>(nueva.Id())]->Titulo().value_or("") == stored);

  auto& vieja = notas[in.Below(static_cast<uint32_t>(notas.size()))];
  const int32_t id = vieja->Id();
  vieja->Titulo(std::string("overwritten"));
  FUZZ_CHECK(recording::InsertarNota(file, *vieja));
  FUZZ_CHECK(vieja->Id() == id);
  const auto despues = recording::LeerNotas(file);
  FUZZ_CHECK(despues.size() == notas.size());
  FUZZ_CHECK(despues[static_cast<size_t>(id)]->Titulo().value_or("") == "overwritten");
}

void CheckLog(const std::filesystem::path& file, uintmax_t bytes, fuzz::Input& in) {
  const int32_t count = recording::ContarLoggs(file);
  FUZZ_CHECK(static_cast<uintmax_t>(count) == bytes / 24);
  const int32_t inicio = in.Take<int32_t>() % 64, len = in.Take<int32_t>() % 64;
  const auto loggs = recording::LeerLoggs(file, inicio, len);
  if (inicio < 0 || len <= 0 || inicio >= count) {
    FUZZ_CHECK(!loggs || loggs->empty());
  } else {
    FUZZ_CHECK(loggs && static_cast<int32_t>(loggs->size()) == std::min(len, count - inicio));
  }
  // An appended entry is the next whole record, whatever the file ended in.
  recording::tagKSNFileLogg registro{};
  registro.Logg = 3;
  registro.Punto = in.Take<int32_t>();
  registro.Canal = in.Take<int32_t>();
  FUZZ_CHECK(recording::AnexarLogg(file, registro));
  FUZZ_CHECK(recording::ContarLoggs(file) == count + 1);
  const auto ultimo = recording::LeerLoggs(file, count, 1);
  FUZZ_CHECK(ultimo && ultimo->size() == 1);
  FUZZ_CHECK((*ultimo)[0]->Punto() == registro.Punto && (*ultimo)[0]->Canal() == registro.Canal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const auto notes = fuzz::ScratchFolder() / "Notas.dat";
  const auto log = fuzz::ScratchFolder() / "Loggs.dat";
  const auto notesBytes = in.Bytes(in.Take<uint16_t>() % 4096);
  const auto logBytes = in.Bytes(in.Take<uint16_t>() % 1024);
  fuzz::WriteFile(notes, notesBytes);
  fuzz::WriteFile(log, logBytes);
  CheckNotes(notes, in);
  CheckLog(log, logBytes.size(), in);
  return 0;
}
