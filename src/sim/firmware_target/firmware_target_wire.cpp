/*
 * Converts the RWX header between its struct and its 30 big-endian bytes, with the shared wire
 * helpers doing the byte work.
 */
#include "sim/firmware_target/firmware_target_wire.h"

#include "sim/wire/wire.h"

namespace sim::rwxwire {
namespace {

constexpr size_t kChecksumOffset = 28;

}  // namespace

void Encode(const Header& header, uint8_t* out) {
  wire::PutBe32(out + 0, header.mark);
  wire::PutBe32(out + 4, header.serial);
  wire::PutBe32(out + 8, header.command);
  wire::PutBe32(out + 12, header.seq);
  wire::PutBe32(out + 16, header.ack);
  wire::PutBe32(out + 20, header.addr);
  wire::PutBe32(out + 24, header.len);
  // Must come last, as it covers the 28 bytes stored above.
  wire::PutBe16(out + kChecksumOffset, wire::Checksum(out, kChecksumOffset));
}

Header Decode(const uint8_t* in, bool* intact) {
  Header header;
  header.mark = wire::Be32(in + 0);
  header.serial = wire::Be32(in + 4);
  header.command = wire::Be32(in + 8);
  header.seq = wire::Be32(in + 12);
  header.ack = wire::Be32(in + 16);
  header.addr = wire::Be32(in + 20);
  header.len = wire::Be32(in + 24);
  // Summed with the stored checksum included, an undamaged header gives 0. The fields are returned
  // either way.
  if (intact) *intact = wire::Checksum(in, kHeaderBytes) == 0;
  return header;
}

}  // namespace sim::rwxwire
