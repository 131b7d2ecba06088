#include "entities/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "entities/json_fields.h"

namespace entities {
namespace {

[[noreturn]] void FailWithErrno(const std::filesystem::path& path, const std::string& action,
                                int error) {
  Fail(path.string(), "", action + ": " + std::generic_category().message(error));
}

// Closes the descriptor when the scope ends, whatever path it takes.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  // Closes now and reports the result (a deferred write error may surface here).
  int Close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

void WriteAll(int fd, const std::string& text, const std::filesystem::path& path) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t count = ::write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) FailWithErrno(path, "cannot write", errno);
    written += static_cast<size_t>(count);
  }
}

// A name beside the target that no other writer, in this or another process, uses.
std::filesystem::path TemporaryNameFor(const std::filesystem::path& path) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary = path;
  temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return temporary;
}

// Makes the rename itself durable; a failure here loses nothing already in place.
void SyncFolderOf(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.Get() >= 0) ::fsync(directory.Get());
}

}  // namespace

std::string ReadTextFile(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) FailWithErrno(path, "cannot open", errno);
  std::string text;
  char block[65536];
  for (;;) {
    const ssize_t count = ::read(file.Get(), block, sizeof block);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) FailWithErrno(path, "cannot read", errno);
    if (count == 0) return text;
    text.append(block, static_cast<size_t>(count));
  }
}

void ReplaceFile(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temporary = TemporaryNameFor(path);
  // 0666 lets the process's umask decide the permissions, as for any new file.
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (file.Get() < 0) FailWithErrno(path, "cannot create " + temporary.string(), errno);
  try {
    WriteAll(file.Get(), text, path);
    if (::fsync(file.Get()) != 0) FailWithErrno(path, "cannot flush to disk", errno);
    if (file.Close() != 0) FailWithErrno(path, "cannot write", errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      FailWithErrno(path, "cannot replace the file", errno);
    }
  } catch (...) {
    ::unlink(temporary.c_str());  // ours: created above with O_EXCL
    throw;
  }
  SyncFolderOf(path);
}

}  // namespace entities
