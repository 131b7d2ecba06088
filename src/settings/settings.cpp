/*
 * Holds the program's settings as text and lets the environment or a caller override them. The
 * definition table gives each setting's kind and default; the first use of any accessor builds one
 * shared store, which fills itself from the defaults and then from the environment. Environment
 * values and those passed to Set go through the same validation by kind, and numbers are parsed
 * from the stored text at each read. One mutex inside the store guards the values and the list of
 * refused variables. A refused variable leaves its setting empty, so check RefusedEnvironment
 * before relying on the values.
 */
#include "settings/settings.h"

#include <arpa/inet.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace settings {
namespace {

// The kind selects both the check in Validate and the wording in Fits, so a new kind needs a case
// in each.
enum class Kind { Address, Port, Word32, OptionalWord32, Byte, Choice, Text };

// One row per setting. The environment variable is derived from the name, so renaming a row also
// renames its variable.
struct Definition {
  Setting id;
  const char* name;
  Kind kind;
  const char* defaultValue;
  // Matched case-sensitively; the other kinds leave it empty.
  const char* choices;  // "a|b" for Kind::Choice
  const char* meaning;
};

// The guard constants and the firmware image constants are not published; these
// defaults are this project's own, and the simulated instruments and the firmware
// packer read the same settings, so both ends always agree.
constexpr std::array kDefinitions{
    Definition{Setting::BroadcastAddress, "BroadcastAddress", Kind::Address, "255.255.255.255", "",
               "destination of discovery and RWX broadcasts"},
    Definition{Setting::KsnControlPort, "KsnControlPort", Kind::Port, "4000", "",
               "KSN unit register exchange (TCP)"},
    Definition{Setting::KsnDiscoveryPort, "KsnDiscoveryPort", Kind::Port, "4100", "",
               "KSN unit search and address assignment (UDP)"},
    Definition{Setting::KsnStreamPortV1, "KsnStreamPortV1", Kind::Port, "4100", "",
               "first-generation KSN sample stream (UDP)"},
    Definition{Setting::KsnStreamPortV2, "KsnStreamPortV2", Kind::Port, "4200", "",
               "second-generation KSN sample stream (UDP)"},
    Definition{Setting::QraControlPort, "QraControlPort", Kind::Port, "4001", "",
               "Quorra analyser register exchange (TCP)"},
    Definition{Setting::QraDiscoveryPort, "QraDiscoveryPort", Kind::Port, "5400", "",
               "Quorra analyser search (UDP)"},
    Definition{Setting::QraStreamPort, "QraStreamPort", Kind::Port, "4100", "",
               "Quorra analyser sample stream (UDP)"},
    Definition{Setting::RwxPort, "RwxPort", Kind::Port, "5414", "", "RWX reliable link (UDP)"},
    Definition{Setting::Ksn1GuardA, "Ksn1GuardA", Kind::Word32, "0x4B534E31", "",
               "first guard constant of the first-generation address assignment"},
    Definition{Setting::Ksn1GuardB, "Ksn1GuardB", Kind::Word32, "0x41444452", "",
               "second guard constant of the first-generation address assignment"},
    Definition{Setting::Ksn2Guard, "Ksn2Guard", Kind::Word32, "0x4B534E32", "",
               "guard constant of the second-generation address assignment"},
    Definition{Setting::FirmwareSignature, "FirmwareSignature", Kind::Word32, "0x57464E42", "",
               "signature that opens a firmware image header"},
    Definition{Setting::FirmwareKeyStart, "FirmwareKeyStart", Kind::Byte, "0xA5", "",
               "start value of the firmware header scrambling key"},
    Definition{Setting::AudioBackend, "AudioBackend", Kind::Choice, "alsa", "alsa|wav",
               "sound output: ALSA default device, or a WAV file"},
    Definition{Setting::AudioWavPath, "AudioWavPath", Kind::Text, "brt-sound.wav", "",
               "file written by the wav sound backend"},
    Definition{Setting::FtdiBackend, "FtdiBackend", Kind::Choice, "libftdi", "libftdi|socket|sim",
               "USB instrument access: libftdi, a stand-in on FtdiSocketPath, or the in-process simulated instrument"},
    Definition{Setting::FtdiSocketPath, "FtdiSocketPath", Kind::Text, "/tmp/brt-halden.sock", "",
               "Unix socket where the socket FTDI backend finds an attached instrument stand-in"},
    Definition{Setting::FtdiLibrary, "FtdiLibrary", Kind::Text, "libftdi1.so.2", "",
               "library loaded for the FTDI driver-version check"},
    // 1.5.0: the oldest libftdi1 with ftdi_tcioflush, which the layer calls at open.
    Definition{Setting::FtdiMinVersion, "FtdiMinVersion", Kind::Word32, "0x00010500", "",
               "oldest FTDI library version accepted, (major << 16) | (minor << 8) | micro"},
    Definition{Setting::FtdiReportedVersion, "FtdiReportedVersion", Kind::OptionalWord32, "", "",
               "version the sim and socket FTDI backends report instead of the library's (empty: the library's)"},
};

// DefinitionOf and the store index by the enum value, so row i must describe the setting numbered
// i. Evaluated at compile time: a row inserted in the wrong place stops the build instead of
// handing one setting another's value.
constexpr bool DefinitionsInEnumOrder() {
  for (size_t i = 0; i < kDefinitions.size(); ++i)
    if (static_cast<size_t>(kDefinitions[i].id) != i) return false;
  return true;
}
static_assert(DefinitionsInEnumOrder(), "kDefinitions must follow the order of Setting");

const Definition& DefinitionOf(Setting id) { return kDefinitions[static_cast<size_t>(id)]; }

// Puts an underscore before each capital that follows a character that is not a capital, then
// upper-cases everything. Ksn1GuardA becomes BRT_KSN1_GUARD_A: the digit counts as a non-capital,
// so G starts a new word.
std::string EnvironmentName(const char* name) {
  std::string out = "BRT_";
  for (const char* p = name; *p; ++p) {
    const bool boundary = p != name && std::isupper(static_cast<unsigned char>(*p)) &&
                          !std::isupper(static_cast<unsigned char>(p[-1]));
    if (boundary) out += '_';
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  }
  return out;
}

// Accepts decimal digits, or hex digits after 0x. Signs, spaces and empty text give nothing, and a
// leading zero does not mean octal: "010" is ten.
std::optional<uint64_t> ParseUnsigned(const std::string& text) {
  if (text.empty()) return std::nullopt;
  size_t pos = 0;
  int base = 10;
  // More than two characters are required, so a bare "0x" stays decimal and is refused at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    pos = 2;
  }
  uint64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checked after every digit, so the value entering the next step is below 2^32 and multiplying
    // it by 16 cannot overflow 64 bits, however long the text is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return value;
}

// What fits a setting, in words.
std::string Fits(const Definition& def) {
  switch (def.kind) {
    case Kind::Address: return "a dotted IPv4 address, such as 127.0.0.1";
    case Kind::Port: return "a port, 1 to 65535";
    case Kind::Word32: return "a 32-bit number, decimal or 0x-hex (0 to 0xFFFFFFFF)";
    case Kind::OptionalWord32: return "nothing, or a 32-bit number, decimal or 0x-hex (0 to 0xFFFFFFFF)";
    case Kind::Byte: return "an 8-bit number, 0 to 255 (or 0x00 to 0xFF)";
    case Kind::Choice: return std::string("one of ") + def.choices;
    case Kind::Text: return "a text that is not empty";
  }
  return "";
}

// Returns whether the value suits the setting's kind. On failure it writes the reason to error
// unless that is null; on success error is left untouched.
bool Validate(const Definition& def, const std::string& value, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = std::string("setting ") + def.name + ": " + why;
    return false;
  };
  switch (def.kind) {
    case Kind::Address: {
      in_addr addr{};
      // inet_pton takes only the full four-part dotted form, so host names are refused.
      if (inet_pton(AF_INET, value.c_str(), &addr) != 1)
        return fail("\"" + value + "\" is not a dotted IPv4 address");
      return true;
    }
    case Kind::Port: {
      const auto n = ParseUnsigned(value);
      if (!n || *n == 0 || *n > 65535) return fail("\"" + value + "\" is not a port (1-65535)");
      return true;
    }
    case Kind::Word32:
      if (!ParseUnsigned(value)) return fail("\"" + value + "\" is not a 32-bit number");
      return true;
    case Kind::OptionalWord32:
      if (!value.empty() && !ParseUnsigned(value)) return fail("\"" + value + "\" is neither empty nor a 32-bit number");
      return true;
    case Kind::Byte: {
      const auto n = ParseUnsigned(value);
      if (!n || *n > 255) return fail("\"" + value + "\" is not an 8-bit number");
      return true;
    }
    case Kind::Choice: {
      const std::string choices = def.choices;
      size_t start = 0;
      // Walks the segments between bars. For "alsa|wav" and the value wav, the first pass compares
      // characters 0 to 4, the second starts at 5 and ends at 8, the text's length, and matches.
      // After the last segment start passes the length and the loop ends.
      while (start <= choices.size()) {
        const size_t end = std::min(choices.find('|', start), choices.size());
        if (choices.compare(start, end - start, value) == 0 && end - start == value.size())
          return true;
        start = end + 1;
      }
      return fail("\"" + value + "\" is not one of " + choices);
    }
    case Kind::Text:
      if (value.empty()) return fail("the value is empty");
      return true;
  }
  return fail("unknown kind");
}

class Store {
 public:
  Store() { Read(); }
  // Rebuilds everything under one lock, so no reader sees a half-read state. Each setting starts
  // again from its default, which discards values put in earlier by Set.
  void Read() {
    std::lock_guard lock(mutex_);
    refused_.clear();
    for (const auto& def : kDefinitions) {
      values_[static_cast<size_t>(def.id)] = def.defaultValue;
      const std::string variable = EnvironmentName(def.name);
      const char* env = std::getenv(variable.c_str());
      // A variable that exists but is empty is not skipped: it goes to Validate, which refuses it
      // for every kind except OptionalWord32.
      if (env == nullptr) continue;
      if (Validate(def, env, nullptr)) {
        values_[static_cast<size_t>(def.id)] = env;
      } else {
        // Never the default in its place: a typo in an address must not broadcast to the
        // whole network.
        values_[static_cast<size_t>(def.id)].clear();
        // For an OptionalWord32 an empty value is also legitimate, so this entry is the only sign
        // that its variable was refused.
        refused_.push_back({def.id, variable, env, Fits(def)});
      }
    }
  }
  std::vector<RefusedValue> Refused() {
    std::lock_guard lock(mutex_);
    return refused_;
  }
  std::string Get(Setting id) {
    std::lock_guard lock(mutex_);
    return values_[static_cast<size_t>(id)];
  }
  // Stores without checking; callers pass a validated value or a table default.
  void Put(Setting id, std::string value) {
    std::lock_guard lock(mutex_);
    values_[static_cast<size_t>(id)] = std::move(value);
  }

 private:
  std::mutex mutex_;
  std::array<std::string, kDefinitions.size()> values_;
  std::vector<RefusedValue> refused_;
};

// Built on first use, which is when the environment is first read; C++ makes this initialisation
// thread-safe.
Store& TheStore() {
  static Store store;
  return store;
}

}  // namespace

std::string Text(Setting id) { return TheStore().Get(id); }

// Describes the last environment read; a later Set or Restore does not remove an entry.
std::vector<RefusedValue> RefusedEnvironment() { return TheStore().Refused(); }

void ReadEnvironment() { TheStore().Read(); }

// An OptionalWord32 left empty gives 0 as well, so use Text to tell it from a stored 0. Text that
// is not a number, such as an address, also gives 0.
uint32_t Number(Setting id) {
  // Values are validated on the way in; only a refused one (empty) gives 0.
  return static_cast<uint32_t>(ParseUnsigned(Text(id)).value_or(0));
}

// Keeps the low 16 bits, which loses nothing for a Port setting, but 0x00010500 would come back as
// 0x0500.
uint16_t Port(Setting id) { return static_cast<uint16_t>(Number(id)); }

// A refused value leaves the previous one in place.
bool Set(Setting id, const std::string& value, std::string* error) {
  if (!Validate(DefinitionOf(id), value, error)) return false;
  TheStore().Put(id, value);
  return true;
}

// Takes the table name or the environment variable's name, both with exact case: RwxPort or
// BRT_RWX_PORT.
bool SetByName(const std::string& name, const std::string& value, std::string* error) {
  for (const auto& def : kDefinitions) {
    if (name == def.name || name == EnvironmentName(def.name)) return Set(def.id, value, error);
  }
  if (error) *error = "unknown setting \"" + name + "\"";
  return false;
}

// Goes back to the table default, not to the value the environment gave.
void Restore(Setting id) { TheStore().Put(id, DefinitionOf(id).defaultValue); }

// Locks once per setting, so a concurrent change can show in some rows and not in others.
std::vector<SettingInfo> List() {
  std::vector<SettingInfo> out;
  for (const auto& def : kDefinitions) {
    out.push_back({def.id, def.name, EnvironmentName(def.name), def.defaultValue, Text(def.id),
                   def.meaning});
  }
  return out;
}

}  // namespace settings
