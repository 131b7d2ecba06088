// The library's recording reader is one per process: its state (the open raw file, the
// description and folder of the last Init) is class-wide. Every call from Python takes
// a turn for its whole length and opens the raw file only inside it; a call while
// another one runs (another thread, or a progress callback calling back in) raises
// ReaderBusyError at once instead of waiting, so parallel work goes to processes.
#pragma once

#include <filesystem>

namespace brtpy {

class ReaderTurn {
 public:
  explicit ReaderTurn(const char* what);  // what: the call, for the busy message
  ~ReaderTurn();                          // closes the raw file if this turn opened one
  ReaderTurn(const ReaderTurn&) = delete;
  ReaderTurn& operator=(const ReaderTurn&) = delete;

  // Opens the raw file in the reader; raises RecordingError saying why it cannot.
  void Open(const std::filesystem::path& raw);
};

}  // namespace brtpy
