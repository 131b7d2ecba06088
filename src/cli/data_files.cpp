#include "cli/data_files.h"

#include <system_error>
#include <vector>

#include "cli/commands.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

// The folder of the running program, from the kernel rather than argv[0], which may be
// a bare name found on PATH.
fs::path ProgramFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw CommandError("cannot find the program's own location (/proc/self/exe): " + ec.message());
  return self.parent_path();
}

}  // namespace

fs::path ExampleFile(const std::string& name) {
  const fs::path folder = ProgramFolder();
  // BRT_EXAMPLES_FROM_PROGRAM: the installed examples folder relative to the installed
  // program's folder, e.g. "../share/brt-analyzer/examples".
  const std::vector<fs::path> places{folder / "examples", (folder / BRT_EXAMPLES_FROM_PROGRAM).lexically_normal()};
  for (const auto& place : places) {
    std::error_code ec;
    if (fs::is_regular_file(place / name, ec)) return place / name;
  }
  throw CommandError(name + ": not found beside the program (" + places[0].string() + ") nor in the installed examples (" +
                     places[1].string() + "); give the file with --test");
}

}  // namespace cli
