// The socket backend of the FTDI layer: the device's bytes over a Unix-domain stream
// socket, so that an instrument stand-in in another process can be attached. The host
// connects to the stand-in's path; the stand-in closing the connection (or breaking the
// framing) is the device vanishing.
//
// Framing. Every message in either direction is
//   offset 0  1 byte   type
//   offset 1  4 bytes  payload length L, little-endian, at most 65536
//   offset 5  L bytes  payload
// Types:
//   0x01 Data     either direction: the payload is bytes of the serial stream.
//   0x02 Setting  host to device, L = 9: setting (FtSetting: 1 baud rate, 2 data
//                 characteristics, 3 latency timer, 4 USB transfer sizes), then values
//                 a and b, 32-bit little-endian each (ftdi.h gives their meaning).
//   0x03 Purge    host to device, L = 0: the device discards what it holds for the
//                 host, and the host discards what it received before the reply.
//   0x04 Reply    device to host, L = 2: the type answered (0x02 or 0x03), then a status
//                 (0 accepted, anything else refused). Every Setting and Purge gets one,
//                 in order; the host waits for it up to its write time-out.
// A message of an unknown type, or longer than 65536 bytes, breaks the link.
//
// Opening connects and purges; a stand-in that does not answer within 500 ms is a
// device that does not open. Time-outs, notification and the receive queue are the
// host's own, as for every backend.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "drivers/halden/ftdi.h"

namespace halden {

namespace ftdi_socket {
inline constexpr uint8_t kData = 0x01;
inline constexpr uint8_t kSetting = 0x02;
inline constexpr uint8_t kPurge = 0x03;
inline constexpr uint8_t kReply = 0x04;
inline constexpr size_t kHeaderSize = 5;
inline constexpr uint32_t kMaxPayload = 65536;

struct Header {
  uint8_t type;
  uint32_t length;  // [bytes] of payload
};
// The header of a message from the device (kHeaderSize bytes), or nothing when it
// breaks the framing: an unknown type, a type the host never receives, a length over
// kMaxPayload, or a reply that is not 2 bytes.
std::optional<Header> DeviceHeader(const uint8_t* bytes) noexcept;
}  // namespace ftdi_socket

std::unique_ptr<FtdiDevice> FtOpenSocket(const std::string& path, std::optional<uint32_t> reportedVersion,
                                         std::string* error);

}  // namespace halden
