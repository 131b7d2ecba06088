// firmware pack, info and write: image files and writing them into an instrument.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "cli/commands.h"
#include "firmware/firm_image.h"
#include "firmware/firm_service.h"
#include "settings/settings.h"

namespace cli {

void WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& option) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw CommandError(option + " " + path + ": cannot create the file");
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    // No half-written file left behind (a device or pipe named as the output stays).
    std::error_code ignored;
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

std::vector<uint8_t> ReadWholeFile(const std::string& path, const std::string& option) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CommandError(option + " " + path + ": cannot open the file");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw CommandError(option + " " + path + ": read error");
  return bytes;
}

void Pack(const PackOptions& options) {
  const auto program = ReadWholeFile(options.program, "--program");
  if (program.size() > static_cast<size_t>(FirmService::kMaxProgram))
    throw CommandError("--program " + options.program + ": " + std::to_string(program.size()) +
                       " bytes, the instrument's program memory holds " + std::to_string(FirmService::kMaxProgram));
  std::string error;
  const auto image = firmware::BuildFirmImage(options.fields, program, firmware::FirmImageFormatFromSettings(), &error);
  if (image.empty()) throw CommandError("firmware pack: " + error);
  WriteBinaryFile(options.out, image, "--out");
  std::printf("%s: firmware image, %zu-byte program\n", options.out.c_str(), program.size());
}

std::shared_ptr<Entity> LoadOrExplain(const std::string& path) {
  std::string error;
  auto entity = firmware::ReadFirmImage(path, firmware::FirmImageFormatFromSettings(), &error);
  if (!entity) throw CommandError(error);
  return entity;
}

void Info(const std::string& path) {
  const auto e = LoadOrExplain(path);
  std::printf("FWName        %s\nFWDescripcion %s\nFWVersion     %s\nFWCfgVersion  %d\nFWLen         %d bytes\n"
              "HWNumSerie    %d\nHWName        %s\nHWVersion     %d\n",
              e->FWName().value_or("").c_str(), e->FWDescripcion().value_or("").c_str(),
              e->FWVersion().value_or("").c_str(), e->FWCfgVersion(), e->FWLen(), e->HWNumSerie(),
              e->HWName().value_or("").c_str(), e->HWVersion());
}

void ShowProgress(int32_t percent) {
  constexpr int kWidth = 40;
  const int filled = percent * kWidth / 100;
  std::printf("\r[%s%s] %3d %%", std::string(static_cast<size_t>(filled), '#').c_str(),
              std::string(static_cast<size_t>(kWidth - filled), ' ').c_str(), percent);
  std::fflush(stdout);
}

std::string Endpoint() {
  return settings::Text(settings::Setting::BroadcastAddress) + ":" +
         std::to_string(settings::Port(settings::Setting::RwxPort));
}

void Write(const std::string& path, int32_t serial) {
  const auto image = LoadOrExplain(path);
  if (image->FWLen() > FirmService::kMaxProgram)
    throw CommandError(path + ": the program has " + std::to_string(image->FWLen()) +
                       " bytes, the instrument's program memory holds " + std::to_string(FirmService::kMaxProgram));
  BlockInterrupts();
  std::atomic<int32_t> result{-1};
  std::thread update([&] { result = FirmService::UpdateFirmware(serial, image->Codigo(), image->FWLen()); });
  // Ctrl-C asks the update to stop after the block in flight.
  while (result == -1) {
    if (WaitForInterrupt(50)) FirmService::UpdateCancel(true);
    ShowProgress(FirmService::UpdateProggres());
  }
  update.join();
  ShowProgress(FirmService::UpdateProggres());
  std::printf("\n");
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
    default:
      throw CommandError(who + ": unexpected update result " + std::to_string(result.load()));
  }
}

}  // namespace

void AddFirmwareCommands(CLI::App& app) {
  auto* firmware = app.add_subcommand("firmware", "firmware image files and writing them into an instrument");
  firmware->require_subcommand(1);

  auto pack = std::make_shared<PackOptions>();
  auto* packCmd = firmware->add_subcommand("pack", "build an image file from a program and the header fields");
  packCmd->add_option("--program", pack->program, "the program code, a binary file")->required();
  packCmd->add_option("--out", pack->out, "the image file to write")->required();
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
    int32_t serial = 0;
  };
  auto write = std::make_shared<WriteOptions>();
  auto* writeCmd = firmware->add_subcommand("write", "write an image's program into an instrument and restart it");
  writeCmd->add_option("FILE", write->file, "firmware image")->required();
  writeCmd->add_option("--serial", write->serial, "the instrument's serial number")->required();
  writeCmd->callback([write] { Write(write->file, write->serial); });
}

}  // namespace cli
