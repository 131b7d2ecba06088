// Whole-file reads and crash-safe replacement of a file, for the description files.
// Failures throw TestDescriptionError naming the file and the system's reason.
#pragma once

#include <filesystem>
#include <string>

namespace entities {

std::string ReadTextFile(const std::filesystem::path& path);

// Writes `text` to a new file beside `path`, flushes it to the disk and renames it over
// `path`; on any failure the new file is removed and `path` is left as it was.
void ReplaceFile(const std::filesystem::path& path, const std::string& text);

}  // namespace entities
