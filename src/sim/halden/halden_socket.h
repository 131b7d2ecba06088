// The simulated Halden instrument behind a Unix-domain stream socket, as an FTDI
// converter attached over the FTDI layer's socket backend. One host at a time: a
// connection opens the device, its end closes it; the device vanishing closes the
// connection.
//
// Framing, as the stand-in speaks it: every message is a type byte, a 4-byte
// little-endian payload length (at most 65536) and the payload.
//   0x01 data      either direction: bytes of the serial stream
//   0x02 setting   from the host: setting number (1 baud, 2 data characteristics,
//                  3 latency timer, 4 USB transfer sizes), two 32-bit little-endian values
//   0x03 purge     from the host, empty
//   0x04 reply     to the host: the type answered (0x02, 0x03) and a status (0: done)
// Anything else ends the connection.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "sim/halden/halden_instrument.h"

namespace sim {

class HaldenSocketServer final : private HaldenLink {
 public:
  explicit HaldenSocketServer(HaldenInstrument& instrument);
  ~HaldenSocketServer();
  HaldenSocketServer(const HaldenSocketServer&) = delete;
  HaldenSocketServer& operator=(const HaldenSocketServer&) = delete;

  // Listens at `path` (an old socket file there is replaced); false with `error`.
  bool Start(const std::string& path, std::string* error);
  void Stop();

 private:
  void AcceptLoop();
  void Serve(int fd);
  bool SendMessage(uint8_t type, const uint8_t* payload, size_t n);
  void ToHost(const uint8_t* data, size_t n) override;
  void Vanished() override;

  HaldenInstrument& instrument_;
  std::string path_;
  int listenFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::mutex sendMutex_;  // guards connFd_ and the sending of one message
  int connFd_ = -1;
  std::thread accept_;
};

}  // namespace sim
