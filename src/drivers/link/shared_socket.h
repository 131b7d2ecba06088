// A socket that two threads share and either may close to end the other's blocking
// call. On Linux close() does not wake a thread blocked in recv() on the same socket,
// and a descriptor number closed while another thread still uses it can be reused at
// once by an unrelated open. So closing is two steps: shutdown() at once, which wakes
// every blocked call and fails later ones; close() exactly once, by whichever thread
// lets go of the socket last.
//
// A thread that works on the socket holds a use (Usar/Soltar) for as long as it needs
// the descriptor; the uses and the closed flag are one atomic word.
#pragma once

#include <atomic>
#include <cstdint>

namespace drivers {

class SharedSocket {
 public:
  SharedSocket() = default;
  SharedSocket(const SharedSocket&) = delete;
  SharedSocket& operator=(const SharedSocket&) = delete;

  // Takes ownership of the open descriptor fd; the socket must be closed and unused.
  void Abrir(int fd) noexcept;
  // The descriptor, now held for the caller until Soltar; -1 when already closed.
  int Usar() noexcept;
  // Ends a use; after Cerrar, the last use to end closes the descriptor.
  void Soltar() noexcept;
  // Shuts the socket down (waking blocked calls) and closes it once no one uses it.
  // A second call, from either thread, does nothing.
  void Cerrar() noexcept;
  // Whether Cerrar was called (or nothing was opened). One atomic load: cheap enough
  // per datagram.
  bool Cerrado() const noexcept { return (state_.load(std::memory_order_acquire) & kCerrado) != 0; }

 private:
  static constexpr uint32_t kCerrado = 1u << 31;
  std::atomic<uint32_t> state_{kCerrado};  // kCerrado | number of uses
  std::atomic<int> fd_{-1};
};

// Holds one use of a SharedSocket for a scope.
class SharedSocketUse {
 public:
  explicit SharedSocketUse(SharedSocket& s) noexcept : s_(s), fd_(s.Usar()) {}
  ~SharedSocketUse() {
    if (fd_ >= 0) s_.Soltar();
  }
  SharedSocketUse(const SharedSocketUse&) = delete;
  SharedSocketUse& operator=(const SharedSocketUse&) = delete;
  int fd() const noexcept { return fd_; }

 private:
  SharedSocket& s_;
  int fd_;
};

}  // namespace drivers
