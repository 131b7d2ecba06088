// Where the vector socket lives, and the owner-only folder for it when the user has no
// runtime directory.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vector_service/vector_pipe_path.h"
#include "vector_service/vector_service.h"

namespace Corvel::Brantel::Vector {
namespace {

std::mutex m_PathLock;
std::string m_ExplicitPath;  // from SetPipePath; empty: not set

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string FallbackFolder() { return "/tmp/brt-" + std::to_string(geteuid()); }

}  // namespace

std::string VectorService::PipePath() {
  {
    std::lock_guard lock(m_PathLock);
    if (!m_ExplicitPath.empty()) return m_ExplicitPath;
  }
  if (auto path = Environment("BRT_VECTOR_PIPE_PATH"); !path.empty()) return path;
  const std::string runtime = Environment("XDG_RUNTIME_DIR");
  const std::string folder = runtime.empty() ? FallbackFolder() : runtime;
  return folder + "/" + kPipeName;
}

void VectorService::SetPipePath(const std::string& path) {
  std::lock_guard lock(m_PathLock);
  m_ExplicitPath = path;
}

bool EnsurePrivateFolderFor(const std::string& socketPath, std::string* error) {
  const std::string folder = FallbackFolder();
  if (socketPath.rfind(folder + "/", 0) != 0) return true;  // not ours to make
  if (mkdir(folder.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) {
    *error = "cannot create folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  // Anyone can create names in /tmp: use the folder only if it really is ours and private.
  struct stat info{};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    *error = "folder " + folder + " is not a private folder of this user (owner-only directory expected)";
    return false;
  }
  return true;
}

}  // namespace Corvel::Brantel::Vector
