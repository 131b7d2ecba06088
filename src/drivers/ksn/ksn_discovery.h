// Finding KSN units on the network and giving one an IPv4 address: stateless UDP
// broadcast exchanges on temporary sockets, run on the caller's thread.
//
// Datagrams (multi-byte fields big-endian unless noted; every checksum field is 0 while
// its checksum is computed, inner checksum first):
//   tagRequestInfo (30 bytes, host -> units)
//     0  2  kind 0xAD51, little-endian (51 AD)
//     2  2  checksum of the 30 bytes
//     4 26  zero
//   tagReplay (at most 516 bytes, unit -> host)
//     0  2  kind, little-endian: 0xAD52 search reply, 0xADBB address-assignment reply
//     2  2  checksum of the whole datagram
//     4 ..  identification text (at most 512 bytes)
//   tagRequestCfg1 (30 bytes, first generation)
//     0  2  kind 0xADBA, little-endian     2  2  checksum of the 30 bytes
//     4  4  serial number                  8  4  first guard constant
//    12  2  checksum of bytes 12-22        14  4  second guard constant
//    18  4  new IPv4 address              22  1  the Mac argument       23  7  zero
//   tagRequestCfg2 (30 bytes, second generation)
//     0  2  kind 0xADBA, little-endian     2  2  checksum of the 30 bytes
//     4  4  serial number                  8  4  guard constant
//    12  2  checksum of bytes 8-25         14  4  host time [s since 1970, UTC]
//    18  4  new IPv4 address              22  4  the guard constant again  26  4  zero
// Destination: the BroadcastAddress setting, UDP port KsnDiscoveryPort.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boundary/entities.h"

namespace drivers {

using Corvel::Brantel::Analyzer::Entitys::KsnEty;

inline constexpr int kKsnRequestSize = 30;
inline constexpr int kKsnReplayMax = 516;
inline constexpr uint16_t kKindRequestInfo = 0xAD51;
inline constexpr uint16_t kKindReplayInfo = 0xAD52;
inline constexpr uint16_t kKindRequestCfg = 0xADBA;
inline constexpr uint16_t kKindReplayCfg = 0xADBB;

using KsnRequest = std::array<uint8_t, kKsnRequestSize>;

KsnRequest BuildRequestInfo() noexcept;
KsnRequest BuildRequestCfg1(uint32_t serial, uint32_t guardA, uint32_t guardB, uint32_t ip, uint8_t mac) noexcept;
KsnRequest BuildRequestCfg2(uint32_t serial, uint32_t guard, uint32_t unixTime, uint32_t ip) noexcept;

// The identification text of a reply of `kind`, when the datagram's checksum verifies,
// its kind matches and its text begins with the KSN prefix.
std::optional<std::string_view> AcceptReplay(const uint8_t* data, size_t len, uint16_t kind) noexcept;

// Serial number of a second-generation unit ("5414-00123" -> 541400123); 0 when the
// text is absent, not of that shape or outside 541400000..541499999.
uint32_t Ksn2SerialNumber(const std::optional<std::string>& Value) noexcept;
// Serial number of a first-generation unit: the text as a signed decimal 32-bit integer
// (surrounding white space and a sign allowed; absent gives 0), taken as unsigned.
// Throws std::invalid_argument for a text that is not a decimal number and
// std::out_of_range for one outside the 32-bit range.
uint32_t Ksn1SerialNumber(const std::optional<std::string>& Value);

using KsnList = std::vector<std::shared_ptr<KsnEty>>;

// The units that answered a search, in order of arrival; nothing when the request could
// not be sent.
std::optional<KsnList> KsnSearch();

// Asks the unit described by Ksn to take the address Ip (first octet most significant);
// Mac goes to the first generation's byte 22. Returns -1 on error, otherwise the number
// of units that confirmed; Ksn is refilled from the last confirmation.
int32_t KsnConfig(KsnEty& Ksn, uint32_t Ip, uint8_t Mac);

}  // namespace drivers
