// RWX reliable link: reads and writes an instrument's memory by address over UDP, the
// instrument chosen by its serial number. One link at a time, held in module state and
// used by one thread at a time (the firmware updater's caller). Every request gets one
// reply; a request is sent again, unchanged, until its reply arrives or the attempts
// run out. Order of use: RWXTimeOut (optional), RWXConnect, RWXRead/RWXWrite,
// RWXReset (optional), RWXDisconnect. RWXIdent needs no link.
#pragma once

#include <cstdint>
#include <functional>

namespace drivers {

// Seeds the C library's generator with the tick count; always true here (the socket
// library needs no start on this platform).
bool RWXInit();

// RWXInit the first time it is called, from whichever thread: the generator is seeded
// once per process, for the link and for the Quorra search alike.
void RWXSeedOnce();

// 32 bits from three 15-bit draws of the C library's generator.
uint32_t RWXRand();

// CXTimeOut [ms]: how long RWXConnect keeps trying (default 2000); RWTimeOut [ms]: how
// long each send waits for its reply (default 50); RWAttempts: sends per request
// (default 20). They stay until changed.
void RWXTimeOut(uint32_t CXTimeOut, uint32_t RWTimeOut, uint32_t RWAttempts);

// (serial number, identification data, data length [bytes]); the data is valid only
// during the call.
using RwxIdentCallback = std::function<void(int32_t, const uint8_t*, uint16_t)>;

// Broadcasts (or sends) one identification request to IP (network byte order) : Port,
// waits TimeOut [ms], then reports every valid answer from Ns (0xFFFFFFFF: from anyone)
// that carries data, on the caller's thread. False only when the socket or the send fails.
bool RWXIdent(uint32_t TimeOut, uint32_t Ns, uint32_t IP, uint16_t Port, const RwxIdentCallback& OnIdent);

// Opens the link to the instrument NumeroDeSerie at IP (network byte order; may be the
// broadcast address) : Port. False when a link is already open or no handshake
// succeeds within the connect time-out.
bool RWXConnect(int32_t NumeroDeSerie, uint32_t IP, uint16_t Port);

// Len [bytes] (read 1 to 512, write 0 to 512) from/to instrument address Addr. False
// without traffic when no link is open or Len is out of range; false after the
// attempts when no valid reply comes.
bool RWXRead(uint32_t Addr, uint16_t Len, void* Dst);
bool RWXWrite(uint32_t Addr, uint16_t Len, const void* Src);

// Tells the instrument to restart; the link stays open.
bool RWXReset();

// Says goodbye to the instrument and closes the link whatever the answer.
void RWXDisconnect();

}  // namespace drivers
