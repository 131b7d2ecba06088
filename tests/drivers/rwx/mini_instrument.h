// A scripted instrument for the RWX link tests: answers the handshake and every
// command correctly (written from the packet layout with the simulator's wire code,
// not the driver's), and lets a test replace the replies to one command by its own.
#pragma once

#include <cstring>
#include <functional>
#include <vector>

#include "scripted_peer.h"
#include "sim/firmware_target/firmware_target_wire.h"

namespace rwxtest {

namespace wire = sim::rwxwire;

inline constexpr uint32_t kSerial = 4242;
inline constexpr uint32_t kStartSeq = 0x7000FFF0;  // near a carry, on purpose

// The data a read of `len` bytes at `addr` returns from the scripted instrument.
inline Bytes PatternAt(uint32_t addr, uint32_t len) {
  Bytes data(len);
  for (uint32_t i = 0; i < len; ++i) data[i] = static_cast<uint8_t>((addr + i) * 7 + 3);
  return data;
}

inline Bytes Packet(const wire::Header& header, const Bytes& data = {}) {
  Bytes bytes(wire::kHeaderBytes);
  wire::Encode(header, bytes.data());
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

inline wire::Header HeaderOf(const Bytes& datagram) { return wire::Decode(datagram.data(), nullptr); }

// The correct reply to `request`.
inline Bytes ProperReply(const wire::Header& request) {
  wire::Header reply;
  reply.mark = wire::kReplyMark;
  reply.serial = kSerial;
  reply.command = request.command;
  reply.ack = request.seq;
  reply.seq = request.command == wire::kOpen ? kStartSeq : request.ack + 1;
  if (request.command == wire::kReadMemory || request.command == wire::kWriteMemory) {
    reply.addr = request.addr;
    reply.len = request.len;
  }
  return Packet(reply, request.command == wire::kReadMemory ? PatternAt(request.addr, request.len) : Bytes{});
}

struct MiniInstrument {
  uint32_t shapedCommand = 0;  // replies to this command come from `shape`
  std::function<std::vector<Bytes>(const wire::Header& request, const Bytes& proper)> shape;

  std::vector<Bytes> operator()(const Bytes& request) const {
    if (request.size() < wire::kHeaderBytes) return {};
    const wire::Header header = HeaderOf(request);
    if (header.serial != kSerial) return {};
    const Bytes proper = ProperReply(header);
    if (shape && header.command == shapedCommand) return shape(header, proper);
    return {proper};
  }
};

}  // namespace rwxtest
