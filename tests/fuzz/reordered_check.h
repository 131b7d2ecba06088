// The reordered-stream decoder (the KSN unit's second generation and the Quorra
// analyser) over the receive stack, fed built or raw datagrams as stream_check.h
// describes. Frames come in order and never stand for a number beyond the highest one
// the decoder may believe: one at most the ring's span (2^20 div P datagrams) ahead of
// what it has handed on, or a farther one that the next datagram confirmed by
// following it within W. A datagram is read only within its length (the rest of its
// receive buffer is poisoned under AddressSanitizer while it is parked); only a
// datagram not yet handed on is asked for again.
#pragma once

#include <algorithm>
#include <vector>

#include "drivers/link/receive_stack.h"
#include "engine/frame_ring.h"
#include "stream_check.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_ASAN 1
#endif
#ifdef FUZZ_ASAN
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(a, n) ((void)(a), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(a, n) ((void)(a), (void)(n))
#endif

namespace fuzz {

inline void FuzzReorderedStream(Input& in, const drivers::KsnTabla& t, bool built) {
  CheckingSink sink(t, t.PrimerSeq, built);
  const uint32_t span = engine::kRingFrames / static_cast<uint32_t>(t.P);
  drivers::Ksn2Decoder decoder(t);
  decoder.Iniciar();
  Numbers numbers(in);
  uint32_t expected = t.PrimerSeq, farId = 0;
  // Positions count datagrams from the first number, so that no number's wrap matters.
  uint64_t highestPos = 0, farPos = 0;
  bool farBefore = false;
  std::vector<uint8_t> datagram;
  for (int i = 0; i < 512 && in.Left() > 0; ++i) {
    uint8_t* buffer = decoder.Buffer();
    FUZZ_CHECK(buffer != nullptr);
    if (built) {
      BuildDatagram(t, numbers.Next(expected), datagram);
    } else {
      const auto bytes = in.Bytes(in.Take<uint8_t>() == 0 ? in.Take<uint16_t>() % drivers::kRcvStackBufferSize
                                                           : static_cast<size_t>(t.L));
      datagram.assign(bytes.begin(), bytes.end());
    }
    // What lies past the datagram stays poisoned while the buffer is parked. The stack
    // itself reads a buffer's first four bytes, even of a shorter datagram.
    ASAN_UNPOISON_MEMORY_REGION(buffer, drivers::kRcvStackBufferSize);
    if (!datagram.empty()) std::memcpy(buffer, datagram.data(), datagram.size());
    const size_t unread = std::max<size_t>(datagram.size(), 4);
    ASAN_POISON_MEMORY_REGION(buffer + unread, drivers::kRcvStackBufferSize - unread);
    const uint32_t q = datagram.size() >= 4 ? drivers::LoadBe32(datagram.data()) : 0;
    // What the decoder may believe of this number: one at or ahead of the next to hand
    // on, not too far ahead unless confirmed.
    const uint32_t handedOn = sink.Frames() / static_cast<uint32_t>(t.P);
    const uint32_t d = q - (t.PrimerSeq + handedOn);
    const bool ahead = static_cast<int32_t>(d) >= 0;
    const bool far = ahead && d > span;
    const bool confirms = farBefore && q - farId - 1 < t.W;
    const drivers::KsnFin fin = decoder.Recibido(datagram.size(), sink);
    if (datagram.size() == static_cast<size_t>(t.L)) {
      if (confirms) {
        highestPos = std::max(highestPos, farPos + (q - farId));
      } else if (ahead && !far) {
        highestPos = std::max(highestPos, uint64_t{handedOn} + d);
      }
      farBefore = far && !confirms;
      farId = q;
      farPos = uint64_t{handedOn} + d;
    }
    // Also what a run that just ended wrote.
    FUZZ_CHECK(sink.Frames() <= static_cast<uint64_t>(t.P) * (highestPos + 1));
    if (fin != drivers::KsnFin::Seguir) break;
    expected = q + 1;
  }
  // Every buffer is readable again for the next run.
  ASAN_UNPOISON_MEMORY_REGION(drivers::m_RcvStackBuffer, sizeof drivers::m_RcvStackBuffer);
}

}  // namespace fuzz
