// A simulated KSN acquisition unit of either generation, on loopback: it answers the
// discovery and address-assignment broadcasts, serves its register map over TCP, and
// once started streams the programmed channels and trigger inputs at the programmed
// rate as UDP sample datagrams, drawn from a machine model. The second generation also
// resends datagrams on request. Faults can be injected on the stream (loss, pairs of
// losses, reordering, duplicates, a datagram forgotten for good, truncation, a stall)
// and on the register link (a dropped link, a reply cut short, a bad settings block, an
// identification text of any bytes).
//
// Written from the wire formats alone; it shares no code with the driver. An accepted
// address assignment changes the address the unit announces; its sockets stay where
// they were bound (a loopback stand-in has no network interface to move).
//
// Threads: one for discovery, one for the register link, and one for the stream while
// it runs. Stop() (or the destructor) ends them.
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

struct KsnFaults {
  uint64_t seed = 1;
  double loss = 0;       // probability that a datagram's first sending is lost
  double pairLoss = 0;   // probability that a loss takes the next datagram too
  double reorder = 0;    // probability that a datagram is sent after the next one
  double duplicate = 0;  // probability that a datagram is sent again after the next one
  uint32_t firstFaulty = 0;            // the random faults touch only datagrams numbered
  uint32_t lastFaulty = 0xFFFFFFFFu;   // firstFaulty..lastFaulty
  std::vector<uint32_t> forget;        // never sent and never resent
  std::optional<uint32_t> truncate;    // this datagram goes out one byte short
  std::optional<uint32_t> stallAt;     // the stream pauses before this datagram ...
  uint32_t stallMs = 0;                // ... for this long [ms]; 0: for good
  std::optional<uint32_t> dropLinkAt;  // the register link is closed before this datagram
  std::optional<uint32_t> shortReplyAt;  // a read of this register gets half its data
};

enum class KsnSettingsFault { None, MarkZero, MarkOnes, WrongId, WrongChecksum };

struct KsnUnitConfig {
  int generation = 2;
  std::string serial = "5414-00123";  // first generation: 4 digits, e.g. "0042"
  std::string firmware = "2.07";
  std::string mac = "02:00:00:00:01:23";
  int channels = 16;
  int triggers = 2;
  std::string address = "127.0.0.2";  // register link and stream source
  uint16_t controlPort = 0;           // 0: the system's choice
  uint16_t streamPort = 0;            // the unit's stream port; 0: the system's choice
  bool discovery = true;              // answer search and address assignment
  uint16_t discoveryPort = 0;         // shared with other units; 0: the system's choice
  // Where the discovery socket listens: the loopback network's broadcast address, which
  // hears searches broadcast there and lets units on other loopback addresses share the
  // port; "0.0.0.0" would hear every interface, the real network's too.
  std::string discoveryAddress = "127.255.255.255";
  // The address-assignment guard constants it accepts. They are not published; the
  // callers pass the Ksn1GuardA, Ksn1GuardB and Ksn2Guard settings, so that unit and
  // driver agree while the simulator itself depends on the platform only.
  uint32_t guardA = 0, guardB = 0;    // first generation
  uint32_t guard2 = 0;                // second generation
  uint32_t calibrationSeed = 1;       // varies offsets and gains between units
  bool realTime = true;               // paced by the clock; else as fast as it can
  MachineModel model;
  KsnFaults faults;
  KsnSettingsFault settingsFault = KsnSettingsFault::None;
  std::optional<std::string> identText;  // the identification register's bytes, as given
};

// Calibration of one input: mV = (offset + count) * gain.
struct KsnUnitCal {
  int32_t offset;
  float gain;  // [mV per count]
};

// What the host programmed.
struct KsnUnitProgram {
  uint32_t slotMask = 0;
  uint32_t iepeMask = 0;
  int slots = 0;         // slots per set, as written (first generation)
  double fs = 0;         // [samples/s]
  uint16_t hostPort = 0;
  bool running = false;
};

struct KsnUnitStats {
  uint32_t sent = 0;          // datagrams sent the first time (not counting copies)
  uint32_t lost = 0;          // first sendings dropped, forgotten ones included
  uint32_t gaps = 0;          // runs of consecutive dropped datagrams
  uint32_t requests = 0;      // retransmission requests received
  uint32_t resent = 0;        // datagrams sent again on request
  uint32_t duplicated = 0;
  uint32_t reordered = 0;
  uint32_t nextSequence = 0;  // number of the next datagram
};

class KsnUnit {
 public:
  explicit KsnUnit(KsnUnitConfig config);
  ~KsnUnit();
  KsnUnit(const KsnUnit&) = delete;
  KsnUnit& operator=(const KsnUnit&) = delete;

  // Binds its sockets and starts answering; false with `error` saying what failed.
  bool Start(std::string* error);
  void Stop();

  uint16_t ControlPort() const { return controlPort_; }
  uint16_t StreamPort() const { return streamPort_; }
  uint16_t DiscoveryPort() const { return discoveryPort_; }
  std::string AnnouncedIp() const;  // as the identification says; address assignment changes it
  const KsnUnitConfig& Config() const { return config_; }
  KsnUnitCal ChannelCal(int channel) const;
  KsnUnitCal TriggerCal(int input) const;
  KsnUnitProgram Program() const;
  KsnUnitStats Stats() const;
  // Datagram numbers that were dropped at their first sending, in order.
  std::vector<uint32_t> Dropped() const;
  // Closes the register link now, as a pulled cable would.
  void DropLink();

 private:
  void DiscoveryLoop();
  void ControlLoop();
  void Serve(int conn);
  void Read(uint32_t address, uint16_t count, std::vector<uint8_t>& out);
  void Write(uint32_t address, const std::vector<uint8_t>& data);
  void StartStream();
  void StopStream();
  void StreamLoop();
  std::string IdentText() const;
  std::vector<uint8_t> CalibrationBlock() const;
  std::vector<uint8_t> SettingsBlock() const;

  KsnUnitConfig config_;
  uint16_t controlPort_ = 0, streamPort_ = 0, discoveryPort_ = 0;
  int listenFd_ = -1, streamFd_ = -1, discoveryFd_ = -1;
  std::atomic<int> connFd_{-1};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> streaming_{false};
  std::thread discoveryThread_, controlThread_, streamThread_;

  mutable std::mutex mutex_;  // guards what follows
  std::string announcedIp_;
  uint32_t hostAddress_ = 0;  // network order: the register link's peer
  uint32_t regSlotMask_ = 0, regIepe_ = 0, regSlots_ = 0, regDivider_ = 1, regRateCode_ = 0;
  uint16_t regPort_ = 0;
  KsnUnitStats stats_;
  std::vector<uint32_t> dropped_;
};

}  // namespace sim
