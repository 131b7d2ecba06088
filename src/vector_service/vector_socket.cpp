/*
 * Turns a socket path into an address both the service and its clients can use, connects to it
 * within a time limit, and tells which user is at the other end. ResolveTrustedSocket splits off
 * and resolves the folder, checks it and its parents up to /, then fills in the address for bind
 * or connect. The functions share no state. ConnectWithTimeOut reports failure through errno, the
 * others through the error text.
 */
#include "vector_service/vector_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Corvel::Brantel::Vector {
namespace {

// Keeps only the permission, set-id and sticky bits: a folder of mode 0775 gives "0775", one of
// 01777 gives "1777".
std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool TrustedOwner(uid_t owner) { return owner == geteuid() || owner == 0; }

// The folder holding `path`, resolved; false with `error` when it cannot be.
bool ResolveFolder(const std::string& path, std::string& folder, std::string& name, std::string& error) {
  const size_t slash = path.rfind('/');
  // "/run/x/s" gives folder "/run/x", "/s" gives "/", and a bare "s" gives ".", the working
  // directory.
  const std::string given = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    error = "socket path \"" + path + "\" names a folder, not a socket";
    return false;
  }
  char resolved[PATH_MAX];
  // Only the folder is resolved, since the socket need not exist yet. Without symbolic links or
  // "..", cutting off the last component in FoldersAreSafe yields the real parent.
  if (realpath(given.c_str(), resolved) == nullptr) {
    error = "folder \"" + given + "\" of socket path \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  folder = resolved;
  return true;
}

// Every folder from `folder` (resolved) up to /: changeable only by this user or root,
// or sticky.
bool FoldersAreSafe(const std::string& folder, const std::string& path, std::string& error) {
  std::string current = folder;
  for (;;) {
    struct stat info{};
    if (lstat(current.c_str(), &info) != 0) {
      error = "folder \"" + current + "\" of socket path \"" + path + "\": " + std::strerror(errno);
      return false;
    }
    if (!TrustedOwner(info.st_uid)) {
      error = "folder \"" + current + "\" of socket path \"" + path + "\" belongs to user " +
              std::to_string(info.st_uid) + ", who could replace the socket; use a folder of this user";
      return false;
    }
    // In a sticky folder, users other than its owner and root cannot rename or delete files they
    // do not own.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
      error = "folder \"" + current + "\" of socket path \"" + path + "\" can be written by other users (mode " +
              Mode(info.st_mode) + ", not sticky), who could replace the socket; use a folder only this user " +
              "can write";
      return false;
    }
    if (current == "/") return true;
    const size_t slash = current.rfind('/');
    // "/run/x" becomes "/run", then "/", which ends the loop after its own check.
    current = slash == 0 ? "/" : current.substr(0, slash);
  }
}

}  // namespace

bool ResolveTrustedSocket(const std::string& path, SocketAddress& out, std::string& error) {
  std::string folder, name;
  if (!ResolveFolder(path, folder, name, error) || !FoldersAreSafe(folder, path, error)) return false;
  out.path = (folder == "/" ? "" : folder) + "/" + name;
  // The resolved path can be longer than the given one, so it is measured here; >= keeps a byte
  // for the terminating zero.
  if (out.path.size() >= sizeof out.addr.sun_path) {
    error = "socket path \"" + out.path + "\" must have 1 to " + std::to_string(sizeof out.addr.sun_path - 1) +
            " characters";
    return false;
  }
  struct stat info{};
  // A missing file passes, as the service has yet to bind it. With lstat a symbolic link is judged
  // by its own owner.
  if (lstat(out.path.c_str(), &info) == 0 && info.st_uid != geteuid()) {
    error = "\"" + out.path + "\" belongs to user " + std::to_string(info.st_uid) + ", not to this user (" +
            std::to_string(geteuid()) + ")";
    return false;
  }
  out.addr = {};
  out.addr.sun_family = AF_UNIX;
  std::memcpy(out.addr.sun_path, out.path.c_str(), out.path.size() + 1);
  return true;
}

// Returns a connected descriptor the caller must close, or -1 with errno set; EAGAIN means the
// queue stayed full.
int ConnectWithTimeOut(const sockaddr_un& addr, int timeoutMs) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A blocking connect to a full queue waits at most the send time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    // Recomputed on each pass, so signals cannot extend the total wait: with 3000 ms given and
    // 1200 ms gone, the limit is 1 s and 800000 us.
    const long us = left.count() > 1000 ? static_cast<long>(left.count()) : 1000;  // 0 would mean no limit
    const timeval limit{us / 1000000, us % 1000000};
    if (setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) break;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (errno != EINTR || left.count() <= 0) break;
  }
  // close may overwrite errno, which callers read to choose their message.
  const int why = errno;
  close(fd);
  errno = why;
  return -1;
}

bool PeerIsThisUser(int fd, const std::string& path, std::string& error) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    error = "cannot tell who serves \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  if (peer.uid == geteuid()) return true;
  error = "\"" + path + "\" is served by a process of user " + std::to_string(peer.uid) + ", not of this user (" +
          std::to_string(geteuid()) + ")";
  return false;
}

}  // namespace Corvel::Brantel::Vector
