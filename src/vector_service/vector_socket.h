// Internal to the vector service: where the socket may live, and connecting to it
// without waiting for ever.
//
// A user who can write a folder on the way to the socket can rename or remove the
// socket and put a socket of their own in its place, and clients would read that
// user's record. So every folder from the socket's up to / must be one that only this
// user or root can change, or a sticky one (where nobody else can remove or rename our
// entries), and a socket already there must be this user's.
#pragma once

#include <sys/un.h>

#include <string>

namespace Corvel::Brantel::Vector {

struct SocketAddress {
  std::string path;  // the socket path with its folder resolved (no symlink, no "..")
  sockaddr_un addr{};
};

// Resolves `path` and checks its folders and an existing socket as above. False with
// `error` naming the folder or file, its owner and mode.
bool ResolveTrustedSocket(const std::string& path, SocketAddress& out, std::string& error);

// A message socket connected to `addr`, waiting at most timeoutMs [ms] for room in the
// listener's queue; -1 with errno set on failure (EAGAIN: the queue stayed full).
int ConnectWithTimeOut(const sockaddr_un& addr, int timeoutMs);

// True when the process at the other end of `fd` runs as this user; else false with
// `error` naming `path` and that process's user.
bool PeerIsThisUser(int fd, const std::string& path, std::string& error);

}  // namespace Corvel::Brantel::Vector
