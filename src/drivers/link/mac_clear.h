// Purge of a stale address-resolution entry before an instrument is contacted, so that
// a unit that changed its address or its hardware address is resolved afresh.
#pragma once

#include <cstdint>

namespace drivers {

// Removes from the host's neighbour (ARP) table every entry for the IPv4 address `IP`,
// given in network byte order. Without the privilege to do so (CAP_NET_ADMIN) it does
// nothing; it never reports anything.
void MacClear(uint32_t IP);

}  // namespace drivers
