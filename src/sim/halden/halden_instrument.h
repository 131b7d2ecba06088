// A simulated Halden instrument: the byte device at the far end of an FTDI converter.
// It parses what the host writes (RWC register frames, and the single bytes 0x5A start
// or keep-alive and 0xA5 stop), answers from its register map (identification, factory
// block with serial number and calibration, configuration block with the channel
// count), takes the programmed divider, slot and IEPE masks and the arm byte, and once
// started streams counter-tagged frames at 24000 / divider frames per second, drawn
// from a machine model.
//
// Wire formats, as the instrument speaks them:
//   RWC frame (little-endian): operation (2: 0 read, 1 write), address (4), count c (2),
//     c data bytes (write request, read reply), checksum (2) = sum of the preceding
//     bytes mod 65536. A frame with a wrong checksum or an unknown register gets no reply.
//   Stream frame: a counter byte (0, 1, 2 ... mod 256), then per channel in the slot mask
//     ascending and then the trigger input (bit 2) a big-endian signed 24-bit count;
//     mV = (offset + count) * gain with the input's calibration.
//
// Transport-free: the host side (an FTDI layer's sim backend, or the socket server of
// halden_socket.h) calls Open/Setting/Write/Purge/Close and receives bytes through
// HaldenLink. Written from the wire formats alone; it shares no code with the driver.
//
// Faults: bytes lost or inserted at a place in the stream, counter jumps (frames never
// sent), a first counter other than 0, a stall, a vanished device, a bad checksum on
// the reply of one register, a refused arm, a refused port setting. It counts the calls
// the host makes after closing the device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/machine/machine_model.h"

namespace sim {

// Where the instrument's bytes go while the device is open.
class HaldenLink {
 public:
  virtual void ToHost(const uint8_t* data, size_t n) = 0;
  virtual void Vanished() = 0;

 protected:
  ~HaldenLink() = default;
};

// A change of the byte stream at frame `frame` (0-based among frames sent), byte
// `offset` within it: `drop` bytes taken out there, then `insert` bytes of 0xEE put in.
struct HaldenByteFault {
  uint64_t frame = 0;
  int offset = 0;
  int drop = 0;
  int insert = 0;
};

// Frames frame .. frame + count - 1 are never sent (the counter jumps over them).
struct HaldenJump {
  uint64_t frame = 0;
  uint32_t count = 0;
};

struct HaldenFaults {
  std::vector<HaldenByteFault> bytes;
  std::vector<HaldenJump> jumps;
  uint8_t firstCounter = 0;
  std::optional<uint64_t> stallAt;  // the stream pauses before this frame ...
  uint32_t stallMs = 0;             // ... for this long [ms]; 0: for good
  std::optional<uint64_t> vanishAt; // the device vanishes before this frame
  std::optional<uint32_t> badChecksumAt;  // the reply about this register has a wrong checksum
  bool refuseArm = false;                 // the arm write gets no reply
  std::optional<uint8_t> refuseSetting;   // this port setting (1 baud ... 4 USB sizes) fails
};

struct HaldenConfig {
  uint32_t serial = 123400042;
  int8_t channels = 2;               // byte 1 of the configuration block
  std::string ident = "BRANTEL HALDEN HDN-2 FW 1.04";
  uint32_t calibrationSeed = 1;
  bool realTime = true;              // paced by the clock; else as fast as it can
  MachineModel model;                // channels 0 and 1; the trigger input is tachometer 0
  HaldenFaults faults;
};

struct HaldenCal {
  int32_t offset;
  float gain;  // [mV per count]
};

struct HaldenProgram {
  uint32_t slotMask = 0, divider = 0;
  uint8_t iepe = 0;
  bool armed = false, streaming = false;
  uint32_t baud = 0;         // the last port settings taken
  uint32_t latencyMs = 0;
  uint32_t wordLength = 0;
};

struct HaldenStats {
  uint64_t framesSent = 0;
  uint64_t keepAlives = 0;       // 0x5A bytes received while streaming
  uint64_t stops = 0;            // 0xA5 bytes received
  uint64_t callsAfterClose = 0;  // device calls of the host after it closed the device
  uint32_t opens = 0;
  uint32_t closes = 0;
  bool open = false;
  bool vanished = false;
};

class HaldenInstrument {
 public:
  explicit HaldenInstrument(HaldenConfig config);
  ~HaldenInstrument();
  HaldenInstrument(const HaldenInstrument&) = delete;
  HaldenInstrument& operator=(const HaldenInstrument&) = delete;

  // --- the host side of the device ---
  bool Open(HaldenLink* link);                      // false when open already or vanished
  bool Setting(uint8_t which, uint32_t a, uint32_t b);
  bool Write(const uint8_t* data, size_t n);        // false once vanished
  void Purge();                                     // drops what the host has not yet been sent
  void Close();                                     // no ToHost once it returns
  void CalledAfterClose();

  // --- for tests ---
  HaldenCal ChannelCal(int channel) const;
  HaldenCal TriggerCal() const;
  const HaldenConfig& Config() const { return config_; }
  HaldenProgram Program() const;
  HaldenStats Stats() const;
  void Vanish();  // now, as a pulled cable

 private:
  void Parse();
  void Command(uint8_t op, uint32_t address, uint16_t count, const uint8_t* data);
  void Reply(uint8_t op, uint32_t address, const std::vector<uint8_t>& data, uint16_t count);
  void Send(const uint8_t* data, size_t n);
  void StartStream();
  void StopStream();
  void StreamLoop();
  bool WaitWhileStreaming(std::unique_lock<std::mutex>& lock, uint32_t ms);  // false when the stream is stopped meanwhile
  void AppendFrame(std::vector<uint8_t>& out, uint64_t i, uint8_t counter, double fs, uint32_t mask);
  void VanishLocked();
  std::vector<uint8_t> Factory() const;
  std::vector<uint8_t> Configuration() const;

  HaldenConfig config_;
  std::vector<uint8_t> fromHost_;  // host bytes not yet parsed (host thread only)

  mutable std::mutex mutex_;       // guards everything below, and every call of link_
  std::condition_variable wake_;
  HaldenLink* link_ = nullptr;
  HaldenProgram program_;
  HaldenStats stats_;
  bool stopStream_ = false;
  std::thread stream_;
};

}  // namespace sim
