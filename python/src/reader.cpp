/*
 * Guards the process's one reader with a mutex that is tried, not waited for: the constructor
 * takes it or throws ReaderBusy, and the destructor closes the reader and unlocks.
 */
#include "reader.h"

#include <atomic>
#include <mutex>
#include <string>

#include "errors.h"
#include "offline/plb_service.h"

namespace brtpy {

using Corvel::Brantel::Analyzer::Service::PLBService;

namespace {
std::mutex turn;
std::atomic<const char*> holder{""};  // the call that holds the turn, for a refused caller
}  // namespace

ReaderTurn::ReaderTurn(const char* what) {
  if (!turn.try_lock()) {
    throw Error(ErrorKind::ReaderBusy,
                std::string(what) + ": the recording reader is busy with " + holder.load() +
                    "; the library has one reader per process, so calls on recordings run one at a time "
                    "(process recordings in parallel with brt.batch, which uses processes)");
  }
  holder = what;
}

ReaderTurn::~ReaderTurn() {
  PLBService::Close();
  // Reset before the unlock; afterwards a new holder may already have stored its own name here.
  holder = "";
  turn.unlock();
}

void ReaderTurn::Open(const std::filesystem::path& raw) {
  if (!PLBService::Open(raw.string())) throw Error(ErrorKind::Recording, PLBService::UltimoError());
}

}  // namespace brtpy
