// VectorService: publishes the latest vector measurement (a speed and an amplitude and
// phase for each of up to two planes) to other local programs. The front end calls Set;
// a serving thread answers every 4-byte request on a Unix-domain message socket with
// the 24-byte record, one client at a time. A client silent for more than a second, or
// one that sends anything but 4 bytes, is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Corvel::Brantel::Vector {

// The record on the socket: 24 bytes, little-endian, packed.
//   0 int32 CantDePlanos (planes with valid data), 4 f32 Rpm, 8 f32 Amp1, 12 f32 Fase1,
//   16 f32 Amp2, 20 f32 Fase2
struct tagVectorData {
  int32_t CantDePlanos = 0;
  float Rpm = 0, Amp1 = 0, Fase1 = 0, Amp2 = 0, Fase2 = 0;
};
inline constexpr size_t kVectorDataSize = 24;  // [bytes] on the socket
inline constexpr size_t kVectorRequestSize = 4;  // [bytes]

class VectorService {
 public:
  static constexpr const char* kPipeName = "Brantel.Vector 1.00";

  VectorService() = delete;

  // Creates the socket (owner-only) at PipePath() and starts the serving thread, with
  // the record zeroed. False when already serving or when the socket or thread cannot
  // be made; LastError() then says why. May be called again after a failure or Stop.
  // Refuses a path where another user could replace the socket: a folder on the way
  // that another user owns or can write (unless it is sticky), or a socket of another
  // user already there. A leftover socket of this user is replaced when nothing answers
  // on it within a second.
  static bool Init();

  // Stores a new record for the following requests (amplitudes in the front end's
  // units, phases [degrees], Rpm [rev/min]).
  static void Set(int32_t CantDePlanos, float Rpm, float Amp1, float Fase1, float Amp2, float Fase2);

  // Ends the serving thread, drops the client, removes the socket file.
  static void Stop();

  // The socket's path: the one given to SetPipePath, else $BRT_VECTOR_PIPE_PATH, else
  // "$XDG_RUNTIME_DIR/Brantel.Vector 1.00" (without XDG_RUNTIME_DIR, in a folder
  // /tmp/brt-<uid> that Init creates owner-only).
  static std::string PipePath();
  // An empty path goes back to the environment or the default. Used by the next Init.
  static void SetPipePath(const std::string& path);

  static std::string LastError();
};

// The record as the 24 bytes sent on the socket, and back (clients, tests).
void EncodeVectorData(const tagVectorData& record, uint8_t (&bytes)[kVectorDataSize]);
tagVectorData DecodeVectorData(const uint8_t (&bytes)[kVectorDataSize]);

}  // namespace Corvel::Brantel::Vector
