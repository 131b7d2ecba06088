// Files with the share-mode behaviour the recording relies on. "No sharing" is an
// exclusive advisory lock (flock) taken without waiting, so a second opener fails at
// once instead of waiting; shared opens take a shared lock, which fails only against
// an exclusive holder. The handle closes itself on destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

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
  // Writes out what GatherWrites holds, without a way to report a failure: call Flush
  // first where that matters.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // From now on until Close, writes gather in a buffer of `bytes` (allocated here, once)
  // and reach the kernel when it fills and at Flush, Read, Seek and Close: one system
  // call per buffer instead of one per small write, for a writer whose readers wait for
  // the file to be closed (other openers see nothing of it meanwhile). A write then
  // reports its bytes as taken; a failure to store them shows at the next Flush. False
  // when the file is not open or the buffer cannot be had.
  bool GatherWrites(size_t bytes);

  // Byte counts transferred, or -1 on error. Short counts only at end of file.
  int64_t Read(void* buffer, size_t bytes);
  int64_t Write(const void* buffer, size_t bytes);
  // New position, or -1 on error.
  int64_t Seek(int64_t offset, From from);
  int64_t Size() const;  // -1 on error; gathered writes count
  // Hands the gathered writes to the kernel; false when the file is not open or they
  // could not all be stored (they are then dropped).
  bool Flush();

 private:
  bool WriteAll(const char* bytes, size_t count);

  int fd_ = -1;
  std::unique_ptr<char[]> gathered_;  // GatherWrites' buffer, null without it
  size_t capacity_ = 0, used_ = 0;
};

}  // namespace platform
