/*
 * Checks the settings store: its defaults, the validation of values set by name, the listing, and
 * what becomes of values taken from the environment. Settings are shared by the whole process, so
 * the tests that run in it use Restore to keep one test's values out of another. The environment
 * cases run in a forked child instead, whose variables and settings vanish with it, and report
 * back through its exit code.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "settings/settings.h"

using settings::Setting;

namespace {

TEST(Settings, DefaultsAreTheInstrumentsValues) {
  struct Case { Setting id; uint32_t value; };
  // KsnDiscoveryPort and KsnStreamPortV1 share the value 4100 but are separate settings, so each
  // has its own case.
  for (const Case c : {Case{Setting::KsnControlPort, 4000}, Case{Setting::QraControlPort, 4001},
                       Case{Setting::KsnDiscoveryPort, 4100}, Case{Setting::KsnStreamPortV1, 4100},
                       Case{Setting::KsnStreamPortV2, 4200}, Case{Setting::QraDiscoveryPort, 5400},
                       Case{Setting::RwxPort, 5414}}) {
    // Restored before reading, so that a value set earlier in this process is not taken for the
    // default.
    settings::Restore(c.id);
    EXPECT_EQ(settings::Number(c.id), c.value);
  }
  settings::Restore(Setting::BroadcastAddress);
  EXPECT_EQ(settings::Text(Setting::BroadcastAddress), "255.255.255.255");
}

TEST(Settings, SetValidatesAndNamesTheSetting) {
  struct Case { const char* name; const char* value; bool accepted; };
  // The order of the cases matters: RwxPort is set to 40123 under its own name and then to 40124
  // under its environment variable's name, and the check after the loop expects the later value.
  // The refused cases sit just outside a limit, such as 65536 for a port and 0x100000000, one more
  // than 32 bits can hold.
  for (const Case c : {Case{"BroadcastAddress", "127.0.0.1", true},
                       Case{"BroadcastAddress", "127.0.0", false},
                       Case{"RwxPort", "0", false}, Case{"RwxPort", "65536", false},
                       Case{"RwxPort", "40123", true}, Case{"BRT_RWX_PORT", "40124", true},
                       Case{"FirmwareKeyStart", "0x100", false}, Case{"FirmwareKeyStart", "0x7f", true},
                       Case{"Ksn2Guard", "0xFFFFFFFF", true}, Case{"Ksn2Guard", "0x100000000", false},
                       Case{"AudioBackend", "wav", true}, Case{"AudioBackend", "pulse", false},
                       Case{"NoSuchSetting", "1", false}}) {
    std::string error;
    EXPECT_EQ(settings::SetByName(c.name, c.value, &error), c.accepted) << c.name << "=" << c.value;
    if (!c.accepted) {
      EXPECT_NE(error.find(c.name), std::string::npos) << error;
    }
  }
  EXPECT_EQ(settings::Port(Setting::RwxPort), 40124);
  EXPECT_EQ(settings::Number(Setting::FirmwareKeyStart), 0x7Fu);
  std::string error;
  settings::SetByName("RwxPort", "x", &error);
  EXPECT_EQ(error, "setting RwxPort: \"x\" is not a port (1-65535)");
  // Puts back the changed values, such as port 40124, which later tests in this process would
  // otherwise read.
  for (const auto& info : settings::List()) settings::Restore(info.id);
}

TEST(Settings, ListNamesTheEnvironmentVariables) {
  // Fails the test when the setting is not listed at all; the loop alone would then pass without
  // comparing anything.
  bool found = false;
  for (const auto& info : settings::List()) {
    if (info.id == Setting::KsnStreamPortV1) {
      EXPECT_EQ(info.environment, "BRT_KSN_STREAM_PORT_V1");
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// Runs `body` in a child process that reads its settings after `variable` is set to
// `value`; its exit code (0: every expectation held).
int InChildWithEnvironment(const char* variable, const char* value, const std::function<bool()>& body) {
  // The child works on its own copy of the environment and settings, so the parent's stay as they
  // are. A failed gtest expectation in the child would not reach the parent's results, which is
  // why body returns a bool.
  const pid_t pid = fork();
  if (pid == 0) {
    setenv(variable, value, 1);
    settings::ReadEnvironment();
    // _exit skips the exit handlers and the output buffers copied from the parent, which exit
    // would run and flush a second time.
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives 128, which differs from both 0 and 1, so a crash is not
  // mistaken for a failed expectation.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A value that does not fit is reported with what fits, and the setting holds none:
// never the default in its place (a typo must not broadcast to the whole network).
TEST(Settings, AnEnvironmentValueThatDoesNotFitIsReportedAndLeavesNoValue) {
  EXPECT_EQ(InChildWithEnvironment("BRT_BROADCAST_ADDRESS", "garbage", [] {
              const auto refused = settings::RefusedEnvironment();
              // The size is tested first, so refused[0] is read only when it exists. It must be
              // exactly 1, so the inherited environment may not hold another refused variable. The
              // text must be empty before Set is tried, which shows that a refused setting can
              // still be given a value afterwards.
              return refused.size() == 1 && refused[0].id == Setting::BroadcastAddress &&
                     refused[0].variable == "BRT_BROADCAST_ADDRESS" && refused[0].value == "garbage" &&
                     refused[0].fits.find("IPv4") != std::string::npos &&
                     settings::Text(Setting::BroadcastAddress).empty() &&
                     settings::Set(Setting::BroadcastAddress, "127.0.0.1") &&
                     settings::Text(Setting::BroadcastAddress) == "127.0.0.1";
            }),
            0);
  EXPECT_EQ(InChildWithEnvironment("BRT_KSN_CONTROL_PORT", "99999", [] {
              const auto refused = settings::RefusedEnvironment();
              // 99999 is above 65535 and is refused. Port then reads 0, which cannot be confused
              // with an accepted port because those start at 1.
              return refused.size() == 1 && refused[0].fits == "a port, 1 to 65535" &&
                     settings::Port(Setting::KsnControlPort) == 0;
            }),
            0);
  // The opposite case: a value that fits is taken over and leaves the refused list empty.
  EXPECT_EQ(InChildWithEnvironment("BRT_KSN_CONTROL_PORT", "4321", [] {
              return settings::RefusedEnvironment().empty() && settings::Port(Setting::KsnControlPort) == 4321;
            }),
            0);
}

}  // namespace
