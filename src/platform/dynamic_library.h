// Run-time loading of a shared library and lookup of its symbols (dlopen/dlsym).
#pragma once

#include <string>

namespace platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool Open(const std::string& path);  // false, with Error() set, when it cannot load
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  void* Symbol(const std::string& name) const;  // nullptr when absent
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace platform
