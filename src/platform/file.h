// Files with the share-mode behaviour the recording relies on. "No sharing" is an
// exclusive advisory lock (flock) taken without waiting, so a second opener fails at
// once instead of waiting; shared opens take a shared lock, which fails only against
// an exclusive holder. The handle closes itself on destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace platform {

class File {
 public:
  enum class Access { Read, Write, ReadWrite };
  enum class Disposition {
    CreateAlways,  // create, replacing an existing file (truncated)
    CreateNew,     // create; fail when it exists
    OpenExisting,  // fail when it does not exist
    OpenAlways,    // open, creating when missing
  };
  enum class Share { None, Read, ReadWrite };
  enum class From { Begin, Current, End };

  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Open(const std::filesystem::path& path, Access access, Disposition disposition,
            Share share);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Byte counts transferred, or -1 on error. Short counts only at end of file.
  int64_t Read(void* buffer, size_t bytes);
  int64_t Write(const void* buffer, size_t bytes);
  // New position, or -1 on error.
  int64_t Seek(int64_t offset, From from);
  int64_t Size() const;  // -1 on error
  bool Flush();

 private:
  int fd_ = -1;
};

}  // namespace platform
