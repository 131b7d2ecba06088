// firmware pack, info and write: image files and writing them into an instrument.
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "cli/commands.h"
#include "cli/progreso.h"
#include "drivers/rwx/rwx_link.h"
#include "firmware/firm_image.h"
#include "firmware/firm_service.h"
#include "settings/settings.h"

namespace cli {

// Writes the bytes over whatever the path held before and throws on failure; option is only the
// prefix that ties the message to the command-line argument.
void WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& option) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw CommandError(option + " " + path + ": cannot create the file");
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing comes before the test because buffered bytes may reach the disk only now. A full disk
  // would otherwise go unnoticed, since the stream's destructor reports nothing.
  out.close();
  if (!out) {
    // No half-written file left behind (a device or pipe named as the output stays).
    std::error_code ignored;
    // The error_code overloads do not throw on file-system errors, so a failed clean-up cannot
    // hide the write error reported below.
    if (std::filesystem::is_regular_file(path, ignored)) std::filesystem::remove(path, ignored);
    throw CommandError(option + " " + path + ": cannot write the file (nothing kept)");
  }
}

namespace {

using Corvel::Brantel::Analyzer::Service::FirmService;
using Entity = Corvel::Brantel::Analyzer::Entitys::FirmEntity;

struct PackOptions {
  std::string program, out;
  firmware::FirmImageFields fields;
};

// Takes the file as raw bytes; an empty file gives an empty vector, not an error.
std::vector<uint8_t> ReadWholeFile(const std::string& path, const std::string& option) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CommandError(option + " " + path + ": cannot open the file");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw CommandError(option + " " + path + ": read error");
  return bytes;
}

void Pack(const PackOptions& options) {
  const auto program = ReadWholeFile(options.program, "--program");
  // Checked before the image is built, so an oversized program leaves no output file. A program of
  // exactly kMaxProgram bytes is accepted.
  if (program.size() > static_cast<size_t>(FirmService::kMaxProgram))
    throw CommandError("--program " + options.program + ": " + std::to_string(program.size()) +
                       " bytes, the instrument's program memory holds " + std::to_string(FirmService::kMaxProgram));
  std::string error;
  // Packing and LoadOrExplain both take the format from the settings, so an image has to be read
  // under the same format settings it was built with.
  const auto image = firmware::BuildFirmImage(options.fields, program, firmware::FirmImageFormatFromSettings(), &error);
  // An empty result is the sign of failure, with the reason in error; nothing has been written to
  // --out by then.
  if (image.empty()) throw CommandError("firmware pack: " + error);
  WriteBinaryFile(options.out, image, "--out");
  std::printf("%s: firmware image, %zu-byte program\n", options.out.c_str(), program.size());
}

// Turns a failed read into a CommandError, so Info and Write can use the returned pointer without
// testing it.
std::shared_ptr<Entity> LoadOrExplain(const std::string& path) {
  std::string error;
  auto entity = firmware::ReadFirmImage(path, firmware::FirmImageFormatFromSettings(), &error);
  if (!entity) throw CommandError(error);
  return entity;
}

void Info(const std::string& path) {
  const auto e = LoadOrExplain(path);
  // Text fields that are not set print as empty, so the list keeps the same lines for every image.
  std::printf("FWName        %s\nFWDescripcion %s\nFWVersion     %s\nFWCfgVersion  %d\nFWLen         %d bytes\n"
              "HWNumSerie    %d\nHWName        %s\nHWVersion     %d\n",
              e->FWName().value_or("").c_str(), e->FWDescripcion().value_or("").c_str(),
              e->FWVersion().value_or("").c_str(), e->FWCfgVersion(), e->FWLen(), e->HWNumSerie(),
              e->HWName().value_or("").c_str(), e->HWVersion());
}

// Used only in messages, to show the user which settings the request went out with.
std::string Endpoint() {
  return settings::Text(settings::Setting::BroadcastAddress) + ":" +
         std::to_string(settings::Port(settings::Setting::RwxPort));
}

// All bits set: the serial number of an identification request that any instrument
// answers; never an instrument's own.
constexpr uint32_t kAnyInstrument = 0xFFFFFFFF;

// "Any instrument" made explicit: the one instrument that answers an identification
// broadcast, named before anything is written; none or several is an error.
uint32_t TheOneThatAnswers() {
  in_addr address{};
  // inet_pton takes numeric IPv4 addresses only and returns 1 on success, so a host name in the
  // setting is refused here.
  if (inet_pton(AF_INET, settings::Text(settings::Setting::BroadcastAddress).c_str(), &address) != 1)
    throw CommandError("the BroadcastAddress setting holds no address to identify instruments at", 2);
  std::vector<uint32_t> serials;
  constexpr uint32_t kListenMs = 500;
  // A false return means the request was not sent, which is told apart from silence below. The
  // callback adds to a local vector that is read straight afterwards, so the answers have to be in
  // before the call returns.
  if (!drivers::RWXIdent(kListenMs, kAnyInstrument, address.s_addr, settings::Port(settings::Setting::RwxPort),
                         [&](int32_t serial, const uint8_t*, uint16_t) { serials.push_back(static_cast<uint32_t>(serial)); }))
    throw CommandError("the identification could not be sent to " + Endpoint());
  if (serials.empty()) throw CommandError("no instrument answered the identification sent to " + Endpoint());
  if (serials.size() > 1) {
    std::string list;
    // The separator is added only from the second serial on: 12 and 34 give "12, 34".
    for (const uint32_t s : serials) list += (list.empty() ? "" : ", ") + std::to_string(s);
    throw CommandError(std::to_string(serials.size()) + " instruments answered (" + list +
                           "); give the one to write into with --serial", 2);
  }
  std::printf("instrument %u answered the identification; writing into it\n", serials[0]);
  return serials[0];
}

// Runs the update in a second thread while this one draws progress and listens for Ctrl-C, then
// turns the result code into a message and exit status. The image is loaded and its size checked
// before the instrument is contacted.
void Write(const std::string& path, uint32_t serial) {
  const auto image = LoadOrExplain(path);
  if (image->FWLen() > FirmService::kMaxProgram)
    throw CommandError(path + ": the program has " + std::to_string(image->FWLen()) +
                       " bytes, the instrument's program memory holds " + std::to_string(FirmService::kMaxProgram));
  // A new thread starts with the signal mask of the one that creates it, so this has to come
  // before the update thread.
  BlockInterrupts();
  // -1 means still running, so no result code of the update may be -1, or the loop below would not
  // end. It is atomic because one thread writes it and the other polls it.
  std::atomic<int32_t> result{-1};
  // The lambda refers to locals of this function, so the thread must be joined before any return
  // or throw; destroying an unjoined std::thread also ends the program.
  std::thread update([&] {
    result = FirmService::UpdateFirmware(static_cast<int32_t>(serial), image->Codigo(), image->FWLen());
  });
  // Ctrl-C asks the update to stop after the block in flight.
  int shown = -1;
  while (result == -1) {
    // The wait also paces the loop. Cancelling is only a request: polling goes on until the thread
    // sets its result.
    if (WaitForInterrupt(50)) FirmService::UpdateCancel(true);
    if (FirmService::UpdateProggres() != shown) BarraDeProgreso(shown = FirmService::UpdateProggres());
  }
  update.join();
  // The thread may finish between two polls, so the bar is drawn once more with the final
  // progress.
  BarraDeProgreso(FirmService::UpdateProggres());
  if (isatty(STDERR_FILENO) != 0) std::fputc('\n', stderr);
  // Cleared only after the join, so the running update cannot miss the request and a later one
  // does not start out cancelled.
  FirmService::UpdateCancel(false);

  // The exit status is the update's result code.
  const std::string who = "instrument " + std::to_string(serial);
  switch (result) {
    case FirmService::kWritten:
      std::printf("%s: %d bytes written, restart acknowledged\n", who.c_str(), image->FWLen());
      return;
    case FirmService::kNoConnection:
      throw CommandError(who + " did not answer on " + Endpoint() +
                             " (check the serial number and the BroadcastAddress and RwxPort settings)",
                         result);
    case FirmService::kBlockFailed:
      throw CommandError(who + ": writing a program block failed; its program is incomplete, write it again",
                         result);
    case FirmService::kResetFailed:
      throw CommandError(who + ": program written, but the restart was not acknowledged", result);
    case FirmService::kCancelled:
      throw CommandError(who + ": cancelled; the program may be incomplete, write it again", result);
    // No result code is passed here, so the exit status is CommandError's own default.
    default:
      throw CommandError(who + ": unexpected update result " + std::to_string(result.load()));
  }
}

}  // namespace

void AddFirmwareCommands(CLI::App& app) {
  auto* firmware = app.add_subcommand("firmware", "firmware image files and writing them into an instrument");
  firmware->require_subcommand(1);

  // The callback shares ownership, since the parser fills these options after this function has
  // returned.
  auto pack = std::make_shared<PackOptions>();
  auto* packCmd = firmware->add_subcommand("pack", "build an image file from a program and the header fields");
  packCmd->add_option("--program", pack->program, "the program code, a binary file")->required();
  packCmd->add_option("--out", pack->out, "the image file to write")->required();
  // The header options write straight into the image fields; any left out keep the defaults of
  // FirmImageFields.
  packCmd->add_option("--name", pack->fields.FWName, "FWName (up to 31 characters)");
  packCmd->add_option("--description", pack->fields.FWDescripcion, "FWDescripcion (up to 255 characters)");
  packCmd->add_option("--fw-version", pack->fields.FWVersion, "FWVersion text (up to 31 characters)");
  packCmd->add_option("--cfg-version", pack->fields.FWCfgVersion, "FWCfgVersion, the configuration version expected");
  packCmd->add_option("--hw-serial", pack->fields.HWNumSerie, "HWNumSerie");
  packCmd->add_option("--hw-name", pack->fields.HWName, "HWName (up to 31 characters)");
  packCmd->add_option("--hw-version", pack->fields.HWVersion, "HWVersion");
  packCmd->callback([pack] { Pack(*pack); });

  auto infoFile = std::make_shared<std::string>();
  auto* infoCmd = firmware->add_subcommand("info", "show what an image file holds");
  infoCmd->add_option("FILE", *infoFile, "firmware image")->required();
  infoCmd->callback([infoFile] { Info(*infoFile); });

  struct WriteOptions {
    std::string file;
    // 0 is a serial number the option accepts, so this default cannot mean "not given"; the
    // callback asks the option's count instead.
    uint32_t serial = 0;
    bool any = false;
  };
  auto write = std::make_shared<WriteOptions>();
  auto* writeCmd = firmware->add_subcommand("write", "write an image's program into an instrument and restart it");
  writeCmd->add_option("FILE", write->file, "firmware image")->required();
  // The range stops one short of kAnyInstrument, so that value cannot be entered as a serial and
  // reach the write.
  auto* serial = writeCmd->add_option("--serial", write->serial, "the instrument's serial number, 0 to 4294967294")
                     ->check(CLI::Range(uint32_t{0}, kAnyInstrument - 1));
  auto* any = writeCmd->add_flag("--any-instrument", write->any,
                                 "write into whichever instrument answers (only one should be on the network)");
  // Giving both is refused by the parser, so the callback only has to deal with neither being
  // given.
  serial->excludes(any);
  writeCmd->callback([write, serial] {
    if (!write->any && serial->count() == 0)
      throw CommandError("firmware write: give --serial N, or --any-instrument for whichever answers", 2);
    // The argument is evaluated first, so with --any-instrument the identification takes place
    // before the image file is opened.
    Write(write->file, write->any ? TheOneThatAnswers() : write->serial);
  });
}

}  // namespace cli
