/*
 * Keeps the use count and the closed flag in one atomic word, so that testing the flag and taking
 * a use are a single step.
 */
#include "drivers/link/shared_socket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace drivers {

void SharedSocket::Abrir(int fd) noexcept {
  fd_.store(fd, std::memory_order_relaxed);
  state_.store(0, std::memory_order_release);
}

int SharedSocket::Usar() noexcept {
  uint32_t state = state_.load(std::memory_order_acquire);
  do {
    if (state & kCerrado) return -1;
  } while (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel));
  return fd_.load(std::memory_order_relaxed);
}

void SharedSocket::Soltar() noexcept {
  // Read before the count drops: afterwards another thread may end the last use and store -1.
  const int fd = fd_.load(std::memory_order_relaxed);
  // The old value is compared: 0x80000001 means closed with only this use left.
  if (state_.fetch_sub(1, std::memory_order_acq_rel) == (kCerrado | 1)) {
    fd_.store(-1, std::memory_order_relaxed);
    close(fd);
  }
}

void SharedSocket::Cerrar() noexcept {
  // Holding a use of our own keeps the descriptor valid for the shutdown.
  const int fd = Usar();
  if (fd < 0) return;
  if (!(state_.fetch_or(kCerrado, std::memory_order_acq_rel) & kCerrado)) shutdown(fd, SHUT_RDWR);
  Soltar();
}

}  // namespace drivers
