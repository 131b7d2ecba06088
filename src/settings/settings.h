// Settings: every fixed network endpoint and every constant that is not published by
// the instruments' makers, in one place. Each has a default equal to the value the
// instruments and tools use, can be changed through this interface, and can be
// overridden by an environment variable (BRT_ + the name in upper snake case, read
// once at first use). Tests and the demo point the addresses and ports at loopback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace settings {

enum class Setting {
  BroadcastAddress,   // discovery and RWX broadcast destination (dotted IPv4)
  KsnControlPort,     // KSN register exchange, TCP
  KsnDiscoveryPort,   // KSN search and address assignment, UDP
  KsnStreamPortV1,    // first-generation sample stream, UDP
  KsnStreamPortV2,    // second-generation sample stream, UDP
  QraControlPort,     // Quorra register exchange, TCP
  QraDiscoveryPort,   // Quorra search, UDP
  QraStreamPort,      // Quorra sample stream, UDP
  RwxPort,            // RWX reliable link (firmware), UDP
  Ksn1GuardA,         // first-generation address assignment, first guard constant
  Ksn1GuardB,         // first-generation address assignment, second guard constant
  Ksn2Guard,          // second-generation address assignment guard constant
  FirmwareSignature,  // first 32-bit field of a firmware image header
  FirmwareKeyStart,   // 8-bit start value of the firmware header scrambling key
  AudioBackend,       // "alsa" (default device) or "wav"
  AudioWavPath,       // output file of the "wav" audio backend
  FtdiBackend,        // "libftdi" (real devices), "socket" (a stand-in in another process) or "sim"
  FtdiSocketPath,     // Unix socket of the "socket" FTDI backend
  FtdiLibrary,        // library loaded for the FTDI driver-version check
  FtdiMinVersion,     // oldest accepted FTDI library version, (major << 16) | (minor << 8) | micro
  FtdiReportedVersion,  // version the "sim" and "socket" backends report; empty: the library's own
};

struct SettingInfo {
  Setting id;
  const char* name;         // e.g. "KsnControlPort"
  std::string environment;  // e.g. "BRT_KSN_CONTROL_PORT"
  std::string defaultValue;
  std::string value;        // current
  const char* meaning;
};

// A setting whose environment value was refused holds no value: Text gives "" and
// Number 0, so that whatever needs it fails (no address to send to, no port to reach)
// instead of running on a default the user did not ask for. Set gives it one.
std::string Text(Setting id);
// Numeric settings (ports, constants); the text is read as decimal or 0x-hex.
uint32_t Number(Setting id);
uint16_t Port(Setting id);

// Changes a setting for the rest of the process; false (and nothing changed, with
// `error` saying why) when the value does not fit the setting.
bool Set(Setting id, const std::string& value, std::string* error = nullptr);
bool SetByName(const std::string& name, const std::string& value, std::string* error = nullptr);
// Back to the default, ignoring the environment (tests).
void Restore(Setting id);

std::vector<SettingInfo> List();

// An environment variable whose value does not fit its setting, as read at first use.
struct RefusedValue {
  Setting id;
  std::string variable;  // "BRT_BROADCAST_ADDRESS"
  std::string value;     // "garbage"
  std::string fits;      // "a dotted IPv4 address, such as 127.0.0.1"
};
// Every refused environment value, in the order of Setting; empty when all fit. A
// library never stops a program: its caller decides (the command line stops at once).
std::vector<RefusedValue> RefusedEnvironment();
// Reads every setting again from its default and the environment, as at first use,
// dropping what Set gave them (a program that changed its environment; tests).
void ReadEnvironment();

}  // namespace settings
