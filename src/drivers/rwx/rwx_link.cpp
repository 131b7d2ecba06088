#include "drivers/rwx/rwx_link.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "drivers/link/link_helpers.h"
#include "drivers/rwx/rwx_packet.h"
#include "platform/clock.h"

namespace drivers {
namespace {

int RWX_Sock = -1;
sockaddr_in RWX_Addr{};
int32_t RWX_NumeroDeSerie = 0;
uint32_t RWX_Seq = 0;  // host's sequence number of the last request built
uint32_t RWX_Ack = 0;  // instrument's sequence number the next reply must carry
bool RWX_Conectado = false;
uint32_t RWX_CXTimeOut = 2000;  // [ms]
uint32_t RWX_RWTimeOut = 50;    // [ms]
uint32_t RWX_RWAttempts = 20;

// One request: built once, sent unchanged by every attempt, with what its reply must carry.
struct Request {
  uint8_t bytes[kRwxPacketSize];
  size_t length;  // [bytes]
  RwxReplyExpected reply;
};

// A received datagram; `length` is its real length [bytes].
struct Reply {
  uint8_t bytes[kRwxPacketSize];
  size_t length;
};

int OpenBroadcastSocket() {
  const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return -1;
  if (!EnableBroadcast(sock) || !SetNonBlocking(sock, true)) {
    close(sock);
    return -1;
  }
  return sock;
}

sockaddr_in Destination(uint32_t IP, uint16_t Port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = IP;  // already in network byte order
  addr.sin_port = htons(Port);
  return addr;
}

bool SendAll(int sock, const uint8_t* bytes, size_t length, const sockaddr_in& to) {
  const ssize_t sent =
      sendto(sock, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  return sent == static_cast<ssize_t>(length);
}

// Receives one waiting datagram; false when nothing is waiting. MSG_TRUNC reports the
// real length, so an oversized datagram is not cut down to a plausible one.
bool ReceiveOne(int sock, Reply& out) {
  const ssize_t got = recv(sock, out.bytes, sizeof out.bytes, MSG_TRUNC);
  if (got < 0) return false;
  out.length = static_cast<size_t>(got);
  return true;
}

Request Build(uint32_t comando, uint32_t seq, uint32_t ack, uint32_t addr, uint32_t len) {
  Request req{};
  tagKsnRWXHdr hdr;
  hdr.Firma = kRwxFirmaRequest;
  hdr.NumeroDeSerie = static_cast<uint32_t>(RWX_NumeroDeSerie);
  hdr.Comando = comando;
  hdr.Seq = seq;
  hdr.Ack = ack;
  hdr.Addr = addr;
  hdr.Len = len;
  RWXPutHdr(hdr, req.bytes);
  req.length = kRwxHdrSize;
  return req;
}

// A request after the first handshake step: the next Seq and the current Ack, after
// which Ack moves on to the number that the reply must carry.
Request Sequenced(uint32_t comando, uint32_t addr, uint32_t len) {
  ++RWX_Seq;
  Request req = Build(comando, RWX_Seq, RWX_Ack, addr, len);
  ++RWX_Ack;
  req.reply = {static_cast<uint32_t>(RWX_NumeroDeSerie), comando, RWX_Ack, RWX_Seq, false, addr, len};
  return req;
}

// Waits up to RWX_RWTimeOut for the valid reply, dropping anything else.
bool AwaitReply(const RwxReplyExpected& expected, Reply& reply) {
  const uint32_t start = platform::TickCountMs();
  // Unsigned difference: the tick counter's wrap does not matter.
  while (platform::TickCountMs() - start < RWX_RWTimeOut) {
    if (!ReceiveOne(RWX_Sock, reply)) {
      platform::SleepMs(1);
      continue;
    }
    if (RWXReplyValid(reply.bytes, reply.length, expected)) return true;
  }
  return false;
}

bool Exchange(const Request& req, Reply& reply) {
  for (uint32_t attempt = 0; attempt < RWX_RWAttempts; ++attempt) {
    if (!SendAll(RWX_Sock, req.bytes, req.length, RWX_Addr)) return false;
    if (AwaitReply(req.reply, reply)) return true;
  }
  return false;
}

bool Exchange(const Request& req) {
  Reply reply;
  return Exchange(req, reply);
}

// First handshake step: a fresh random Seq; the reply tells the instrument's Seq.
bool ConnectInit() {
  RWX_Seq = RWXRand();
  Request req = Build(kRwxConnectInit, RWX_Seq, 0, 0, 0);
  req.reply = {static_cast<uint32_t>(RWX_NumeroDeSerie), kRwxConnectInit, 0, RWX_Seq, true, 0, 0};
  Reply reply;
  if (!Exchange(req, reply)) return false;
  RWX_Ack = RWXGetHdr(reply.bytes).Seq;
  return true;
}

bool ConnectAck() { return Exchange(Sequenced(kRwxConnectAck, 0, 0)); }

void CloseLink() {
  close(RWX_Sock);
  RWX_Sock = -1;
  RWX_Conectado = false;
}

}  // namespace

bool RWXInit() {
  std::srand(platform::TickCountMs());
  return true;
}

void RWXSeedOnce() {
  static std::once_flag seeded;
  std::call_once(seeded, [] { RWXInit(); });
}

uint32_t RWXRand() {
  // glibc's draws are 31 bits wide; the format is built from 15-bit draws.
  const uint32_t r1 = static_cast<uint32_t>(std::rand()) & 0x7FFFu;
  const uint32_t r2 = static_cast<uint32_t>(std::rand()) & 0x7FFFu;
  const uint32_t r3 = static_cast<uint32_t>(std::rand()) & 0x7FFFu;
  return (r1 << 30) | (r2 << 15) | r3;  // ((r1 * 2^15 + r2) * 2^15 + r3) mod 2^32
}

void RWXTimeOut(uint32_t CXTimeOut, uint32_t RWTimeOut, uint32_t RWAttempts) {
  RWX_CXTimeOut = CXTimeOut;
  RWX_RWTimeOut = RWTimeOut;
  RWX_RWAttempts = RWAttempts;
}

bool RWXConnect(int32_t NumeroDeSerie, uint32_t IP, uint16_t Port) {
  if (RWX_Conectado) return false;
  RWX_Sock = OpenBroadcastSocket();
  if (RWX_Sock < 0) return false;
  RWX_Addr = Destination(IP, Port);
  RWX_NumeroDeSerie = NumeroDeSerie;

  const uint32_t start = platform::TickCountMs();
  while (platform::TickCountMs() - start < RWX_CXTimeOut) {
    if (ConnectInit() && ConnectAck()) {
      RWX_Conectado = true;
      return true;
    }
    // A round that fails without waiting (a send error, no attempts allowed) would
    // otherwise spin for the whole connect time.
    platform::SleepMs(1);
  }
  CloseLink();
  return false;
}

bool RWXRead(uint32_t Addr, uint16_t Len, void* Dst) {
  // A read of nothing can never get a valid reply (a read reply carries data).
  if (!RWX_Conectado || Len == 0 || Len > kRwxMaxData) return false;
  Reply reply;
  if (!Exchange(Sequenced(kRwxRead, Addr, Len), reply)) return false;
  std::memcpy(Dst, reply.bytes + kRwxHdrSize, Len);
  return true;
}

bool RWXWrite(uint32_t Addr, uint16_t Len, const void* Src) {
  if (!RWX_Conectado || Len > kRwxMaxData) return false;
  Request req = Sequenced(kRwxWrite, Addr, Len);
  if (Len > 0) std::memcpy(req.bytes + kRwxHdrSize, Src, Len);
  req.length = kRwxHdrSize + Len;
  return Exchange(req);
}

bool RWXReset() {
  if (!RWX_Conectado) return false;
  return Exchange(Sequenced(kRwxReset, 0, 0));
}

void RWXDisconnect() {
  if (!RWX_Conectado) return;
  Exchange(Sequenced(kRwxDisconnect, 0, 0));
  CloseLink();
}

bool RWXIdent(uint32_t TimeOut, uint32_t Ns, uint32_t IP, uint16_t Port, const RwxIdentCallback& OnIdent) {
  const uint32_t token = RWXRand();
  const int sock = OpenBroadcastSocket();
  if (sock < 0) return false;
  // The request asks everyone; the answers are filtered by serial number here.
  tagKsnRWXHdr hdr;
  hdr.Firma = kRwxFirmaRequest;
  hdr.NumeroDeSerie = kRwxAnySerial;
  hdr.Comando = kRwxIdent;
  hdr.Seq = token;
  uint8_t request[kRwxHdrSize];
  RWXPutHdr(hdr, request);
  if (!SendAll(sock, request, sizeof request, Destination(IP, Port))) {
    close(sock);
    return false;
  }
  platform::SleepMs(TimeOut);
  Reply reply;
  while (ReceiveOne(sock, reply) && reply.length > 0) {
    if (!RWXIdentReplyValid(reply.bytes, reply.length, token, Ns)) continue;
    const tagKsnRWXHdr answer = RWXGetHdr(reply.bytes);
    if (OnIdent)
      OnIdent(static_cast<int32_t>(answer.NumeroDeSerie), reply.bytes + kRwxHdrSize,
              static_cast<uint16_t>(answer.Len));
  }
  close(sock);
  return true;
}

}  // namespace drivers
