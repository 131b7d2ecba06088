// Simulated firmware target: an instrument that answers the RWX link on a UDP port,
// identifies itself by its serial number and keeps a program memory from 0x24000 to
// 0x3FFFF that the host reads and writes. A request that comes again with the same
// sequence number gets the same reply again and is not executed twice. Faults on
// request: a share of requests or replies lost, silence, a refused restart.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sim/firmware_target/firmware_target_wire.h"

namespace sim {

struct FirmwareTargetConfig {
  uint32_t serialNumber = 12345;
  std::string bindAddress = "127.0.0.1";  // dotted IPv4; 0.0.0.0 also hears broadcasts
  uint16_t port = 0;                      // 0: chosen by the system, see Port()
  std::string identification = "Brantel firmware target (simulated)";
  uint32_t seed = 1;                      // of the loss draws, for repeatable runs
  // Called on the target's thread for every request it receives and does not lose,
  // with the command code, before the request is handled.
  std::function<void(uint32_t command)> onRequest;
};

class FirmwareTarget {
 public:
  static constexpr uint32_t kMemoryStart = 0x24000;
  static constexpr uint32_t kMemoryEnd = 0x40000;  // one past the last address
  static constexpr size_t kMemorySize = kMemoryEnd - kMemoryStart;  // 114,688 bytes
  static constexpr uint8_t kErased = 0xFF;  // memory content before any write

  struct BlockWrite {
    uint32_t addr;
    uint32_t len;  // [bytes]
  };
  struct Counters {
    uint32_t datagrams = 0;  // everything that arrived, valid or not
    uint32_t repeats = 0;    // requests answered again from the stored reply
    uint32_t connects = 0;   // completed handshakes
    uint32_t disconnects = 0;
    uint32_t reads = 0;
    uint32_t writes = 0;
    uint32_t resets = 0;     // restarts acknowledged
    uint32_t idents = 0;
  };

  explicit FirmwareTarget(FirmwareTargetConfig config);
  ~FirmwareTarget();
  FirmwareTarget(const FirmwareTarget&) = delete;
  FirmwareTarget& operator=(const FirmwareTarget&) = delete;

  // Binds the socket and starts answering; false with `error` set when it cannot.
  bool Start(std::string* error = nullptr);
  void Stop();
  uint16_t Port() const { return boundPort_; }

  // share 0 to 1 of received requests dropped unread / of replies not sent.
  void SetRequestLoss(double share) { requestLoss_ = share; }
  void SetReplyLoss(double share) { replyLoss_ = share; }
  void SetSilent(bool silent) { silent_ = silent; }
  void SetRefuseReset(bool refuse) { refuseReset_ = refuse; }

  std::vector<uint8_t> Memory() const;          // kMemorySize bytes from kMemoryStart
  std::vector<BlockWrite> Writes() const;       // executed writes, in order
  Counters Stats() const;
  bool Connected() const;

 private:
  struct Received {
    uint8_t bytes[rwxwire::kHeaderBytes + rwxwire::kMaxPayload];
    size_t length;  // real length [bytes], may exceed the buffer
  };
  struct Session {
    bool open = false;          // 201 done
    bool pending = false;       // 200 answered, 201 awaited
    uint32_t startSeq = 0;      // our sequence number given in the 200 reply
    bool haveLast = false;
    uint32_t lastSeq = 0, lastCommand = 0;
    std::vector<uint8_t> lastReply;
  };

  void Serve();
  void Handle(const Received& in, const void* from, unsigned fromLength);
  bool Lose(double share);
  // Builds the reply to `request` into `reply`; false when the request is refused.
  bool Execute(const rwxwire::Header& request, const uint8_t* payload, size_t payloadLength,
               std::vector<uint8_t>& reply);
  bool Sequenced(const rwxwire::Header& request, const uint8_t* payload, size_t payloadLength,
                 std::vector<uint8_t>& reply);
  // Header Len = `len`; `data`, when given, supplies `len` bytes after the header.
  std::vector<uint8_t> Reply(const rwxwire::Header& request, uint32_t seq, uint32_t addr,
                             uint32_t len, const uint8_t* data) const;
  bool InMemory(uint32_t addr, uint32_t len) const;

  const FirmwareTargetConfig config_;
  int sock_ = -1;
  int wake_[2] = {-1, -1};  // Stop writes here to end the serving thread's wait
  uint16_t boundPort_ = 0;
  std::thread thread_;
  std::mt19937 random_;     // serving thread only

  std::atomic<double> requestLoss_{0.0};
  std::atomic<double> replyLoss_{0.0};
  std::atomic<bool> silent_{false};
  std::atomic<bool> refuseReset_{false};

  mutable std::mutex mutex_;  // guards what follows, shared with the observers
  std::vector<uint8_t> memory_;
  std::vector<BlockWrite> writes_;
  Counters counters_;
  Session session_;
};

}  // namespace sim
