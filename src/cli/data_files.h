// Where the program finds the files installed with it (the example test descriptions),
// wherever it is started from.
#pragma once

#include <filesystem>
#include <string>

namespace cli {

// The example test description `name`: beside the program in a build tree
// (`<program's folder>/examples`), else in the installed data folder found from the
// program's own location (relocatable, so a staged or moved install works too).
// Throws CommandError naming both places when neither has it.
std::filesystem::path ExampleFile(const std::string& name);

}  // namespace cli
