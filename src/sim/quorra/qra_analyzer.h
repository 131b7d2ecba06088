// A simulated Quorra network analyser (models QRA100, QRA200, QRA400, QRA800: 1, 2, 4
// or 8 channels and one trigger input) on loopback. It answers the discovery broadcast
// with its identification text, serves its register map over TCP (RWP with big-endian
// addresses and counts), and once started streams the slots of its mask at its own
// sample rate as UDP sample datagrams drawn from a machine model, resending any of its
// last 2W + 1 datagrams on request. Faults can be injected: loss, reordering and
// duplicates on the stream, a stall, keep-alive polls left unanswered while the
// stream goes on, a refused start, and a register read that drops the link.
//
// Written from the wire formats alone; it shares no code with the driver.
//
// Registers (addresses and values big-endian):
//   16      4  read   probe                  0x7000  2  write  host stream port
//   256  1024  read   identification text    0x7100  4  write  slot mask: bit c channel
//   0x1000 118 read   settings block                          c (0-7), bit 23 trigger input
//   0x7300  4  read   sample rate (float)    0x7200  1  write  run: 0xFF start, 0x00 stop
//   0x7400  4  read   maximum rate (float)   0x7500  4  read   keep-alive poll
// Settings block: bytes 0-45 its own; at 46 the trigger input's calibration, Offset
// (signed 32-bit) then Ganancia (float); at 54 + 8c that of channel c.
// Sample datagram: sequence number (from 0), then P = 486 div n sets of n signed 24-bit
// counts: the trigger input's first when bit 23 is set, then the channels ascending.
//
// Threads: one for discovery, one for the register link, one for the stream while it
// runs. Stop() (or the destructor) ends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/machine/machine_model.h"

namespace sim {

struct QraFaults {
  uint64_t seed = 1;
  double loss = 0;       // probability that a datagram's first sending is lost
  double reorder = 0;    // probability that a datagram is sent after the next one
  double duplicate = 0;  // probability that a datagram is sent again after the next one
  uint32_t firstFaulty = 0;           // the random faults touch only datagrams numbered
  uint32_t lastFaulty = 0xFFFFFFFFu;  // firstFaulty..lastFaulty
  std::optional<uint32_t> stallAt;    // the stream pauses before this datagram ...
  uint32_t stallMs = 0;               // ... for this long [ms]; 0: for good
  std::optional<uint32_t> silentKeepAliveFrom;  // from this datagram on, polls go unanswered
  bool refuseStart = false;                     // the start write gets a wrong echo
  std::optional<uint32_t> dropLinkOnRead;       // a read of this register closes the link
};

struct QraAnalyzerConfig {
  std::string model = "QRA400";
  int32_t serial = 123;
  std::string name = "Quorra 123";
  int hardwareVersion = 3;
  std::string firmware = "QorOS";
  std::string firmwareVersion = "1.4.2";
  std::string state = "Listo";
  std::string analysis = "Si";  // the "Ksn:" line
  float fs = 24000;             // its own sample rate [samples/s]
  float maxFs = 24000;          // [samples/s]
  std::string address = "127.0.0.2";  // register link and stream source
  uint16_t controlPort = 0;           // 0: the system's choice
  uint16_t streamPort = 0;
  bool discovery = true;
  uint16_t discoveryPort = 0;         // shared with other analysers; 0: the system's choice
  uint32_t calibrationSeed = 1;       // varies offsets and gains between analysers
  bool realTime = true;               // paced by the clock; else as fast as it can
  MachineModel machine;
  QraFaults faults;
  std::optional<std::string> identText;  // register 256 as given, instead of its own text
};

// Calibration of one input: mV = (offset + count) * gain.
struct QraAnalyzerCal {
  int32_t offset;
  float gain;  // [mV per count]
};

struct QraAnalyzerStats {
  uint32_t sent = 0;        // datagrams sent the first time
  uint32_t lost = 0;        // first sendings dropped
  uint32_t requests = 0;    // retransmission requests received
  uint32_t resent = 0;      // datagrams sent again on request
  uint32_t duplicated = 0;
  uint32_t reordered = 0;
  uint32_t keepAlives = 0;  // polls answered
  uint32_t nextSequence = 0;
  bool running = false;
};

class QraAnalyzer {
 public:
  explicit QraAnalyzer(QraAnalyzerConfig config);
  ~QraAnalyzer();
  QraAnalyzer(const QraAnalyzer&) = delete;
  QraAnalyzer& operator=(const QraAnalyzer&) = delete;

  // Binds its sockets and starts answering; false with `error` saying what failed.
  bool Start(std::string* error);
  void Stop();

  uint16_t ControlPort() const { return controlPort_; }
  uint16_t StreamPort() const { return streamPort_; }
  uint16_t DiscoveryPort() const { return discoveryPort_; }
  const QraAnalyzerConfig& Config() const { return config_; }
  // Channels of its model; 0 for a name that is none of the four.
  int Channels() const;
  std::string IdentText() const;
  QraAnalyzerCal ChannelCal(int channel) const;
  QraAnalyzerCal TriggerCal() const;
  uint32_t SlotMask() const;
  uint16_t HostPort() const;
  // Addresses of the register writes received, in order.
  std::vector<uint32_t> Writes() const;
  QraAnalyzerStats Stats() const;

 private:
  void DiscoveryLoop();
  void ControlLoop();
  void Serve(int conn);
  bool Read(uint32_t address, uint16_t count, std::vector<uint8_t>& out);
  bool Write(uint32_t address, const std::vector<uint8_t>& data);
  std::vector<uint8_t> SettingsBlock() const;
  void StartStream();
  void StopStream();
  void StreamLoop();

  QraAnalyzerConfig config_;
  uint16_t controlPort_ = 0, streamPort_ = 0, discoveryPort_ = 0;
  int listenFd_ = -1, streamFd_ = -1, discoveryFd_ = -1;
  std::atomic<int> connFd_{-1};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> streaming_{false};
  std::thread discoveryThread_, controlThread_, streamThread_;

  mutable std::mutex mutex_;  // guards what follows
  uint32_t hostAddress_ = 0;  // network order: the register link's peer
  uint32_t regMask_ = 0;
  uint16_t regPort_ = 0;
  std::vector<uint32_t> writes_;
  QraAnalyzerStats stats_;
};

}  // namespace sim
