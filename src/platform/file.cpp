#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace platform {
namespace {

int AccessFlags(File::Access access) {
  switch (access) {
    case File::Access::Read: return O_RDONLY;
    case File::Access::Write: return O_WRONLY;
    case File::Access::ReadWrite: return O_RDWR;
  }
  return O_RDONLY;
}

// Truncation for CreateAlways is left out here: it happens only once the lock is held,
// so that an opener refused by the lock never destroys the holder's data.
int DispositionFlags(File::Disposition disposition) {
  switch (disposition) {
    case File::Disposition::CreateAlways: return O_CREAT;
    case File::Disposition::CreateNew: return O_CREAT | O_EXCL;
    case File::Disposition::OpenExisting: return 0;
    case File::Disposition::OpenAlways: return O_CREAT;
  }
  return 0;
}

}  // namespace

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      gathered_(std::move(other.gathered_)),
      capacity_(std::exchange(other.capacity_, 0)),
      used_(std::exchange(other.used_, 0)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    gathered_ = std::move(other.gathered_);
    capacity_ = std::exchange(other.capacity_, 0);
    used_ = std::exchange(other.used_, 0);
  }
  return *this;
}

bool File::Open(const std::filesystem::path& path, Access access, Disposition disposition,
                Share share) {
  Close();
  // Without O_NONBLOCK a FIFO would block the open until someone writes to it; the
  // files of this system are regular files, and nothing else is opened.
  const int flags = AccessFlags(access) | DispositionFlags(disposition) | O_CLOEXEC | O_NONBLOCK;
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  struct stat info{};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return false;
  }
  // Without waiting: a second opener must be refused at once, as the share modes require.
  const int lock = (share == Share::None ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const bool locked = ::flock(fd, lock) == 0;
  if (!locked || (disposition == Disposition::CreateAlways && ::ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void File::Close() {
  if (fd_ >= 0) {
    Flush();
    ::close(fd_);  // closing also releases the lock
  }
  fd_ = -1;
  gathered_.reset();
  capacity_ = used_ = 0;
}

bool File::GatherWrites(size_t bytes) {
  if (!IsOpen() || bytes == 0 || !Flush()) return false;
  gathered_.reset(new (std::nothrow) char[bytes]);
  capacity_ = gathered_ ? bytes : 0;
  return gathered_ != nullptr;
}

int64_t File::Read(void* buffer, size_t bytes) {
  if (!Flush()) return -1;
  auto* bytesOut = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < bytes) {
    const ssize_t got = ::read(fd_, bytesOut + done, bytes - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;  // end of file
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t File::Write(const void* buffer, size_t bytes) {
  const auto* bytesIn = static_cast<const char*>(buffer);
  if (!IsOpen()) return -1;
  if (gathered_ != nullptr) {
    if (used_ + bytes > capacity_ && !Flush()) return -1;
    if (bytes < capacity_) {
      std::memcpy(gathered_.get() + used_, bytesIn, bytes);
      used_ += bytes;
      return static_cast<int64_t>(bytes);
    }
  }
  return WriteAll(bytesIn, bytes) ? static_cast<int64_t>(bytes) : -1;
}

bool File::WriteAll(const char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(fd_, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;  // disk full or an I/O error: all or nothing for the caller
    done += static_cast<size_t>(put);
  }
  return true;
}

int64_t File::Seek(int64_t offset, From from) {
  if (!Flush()) return -1;
  const int whence = from == From::Begin ? SEEK_SET : from == From::Current ? SEEK_CUR : SEEK_END;
  return ::lseek(fd_, offset, whence);
}

int64_t File::Size() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return -1;
  if (used_ == 0) return status.st_size;
  // The gathered bytes go at the kernel's position, and may reach past the end.
  const off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0) return -1;
  return std::max<int64_t>(status.st_size, position + static_cast<int64_t>(used_));
}

// Without gathered writes every write is already with the kernel, visible to every other
// reader; durability against power loss is not asked for.
bool File::Flush() {
  if (!IsOpen()) return false;
  if (used_ == 0) return true;
  const bool stored = WriteAll(gathered_.get(), used_);
  used_ = 0;
  return stored;
}

}  // namespace platform
