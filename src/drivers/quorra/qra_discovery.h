// Finding Quorra analysers on the network: one UDP broadcast of the RWX identification
// request with a longer header, on a temporary socket, run on the caller's thread.
//
// Discovery header (34 bytes, every field big-endian):
//   offset width field          request      valid reply
//      0     4   Firma          0x52575851   0x52575852
//      4     4   NumeroDeSerie  0xFFFFFFFF   the analyser's serial number, not 0xFFFFFFFF
//      8     4   Comando        100          100
//     12     4   Seq            token        0
//     16     4   Ack            0            the token
//     20     4   Addr           0            0
//     24     4   Len            0            text bytes after the header
//     28     4   Reservado      0            0
//     32     2   Chk            checksum of bytes 0-31; a valid reply's 34 bytes sum to 0
// The packet tagRWXPacket (at most 1058 bytes) is the header and up to 1024 bytes of
// identification text (qra_ident.h). Destination: the BroadcastAddress setting, UDP
// port QraDiscoveryPort.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "boundary/entities.h"

namespace drivers {

inline constexpr size_t kQraHdrSize = 34;        // [bytes]
inline constexpr size_t kQraMaxText = 1024;      // [bytes]
inline constexpr size_t kQraPacketSize = kQraHdrSize + kQraMaxText;
inline constexpr uint32_t kQraComandoIdent = 100;

using QraRequest = std::array<uint8_t, kQraHdrSize>;

// The search request carrying `token`.
QraRequest QraSearchRequest(uint32_t token) noexcept;

// What a valid reply carries: the serial number of its header and its text.
struct QraReply {
  int32_t NumeroDeSerie = 0;
  const char* Texto = nullptr;  // inside the datagram
  int32_t Len = 0;              // [bytes]
};

// The reply to the request with `token` held in the `len` bytes at `datagram`, when it
// passes every test of the table above and carries text; nothing otherwise.
std::optional<QraReply> QraAcceptReply(const uint8_t* datagram, size_t len, uint32_t token) noexcept;

using QraList = std::vector<std::shared_ptr<Corvel::Brantel::Analyzer::Entitys::QraEty>>;

// The analysers that answered a search, in order of arrival; nothing when the socket
// cannot be prepared or the request cannot be sent.
std::optional<QraList> QraSearch();

}  // namespace drivers
