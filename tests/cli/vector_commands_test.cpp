// vector get and vector serve as a user meets them: a record read from a service of
// this user, and socket folders other users can change refused with the folder named.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "../recording/temp_folder.h"
#include "cli_run.h"
#include "vector_service/vector_service.h"

namespace cli_test {
namespace {

using Corvel::Brantel::Vector::VectorService;

TEST(CliVector, GetPrintsTheServicesRecord) {
  testutil::TempFolder folder;
  const std::string path = (folder / "vec").string();
  VectorService::SetPipePath(path);
  ASSERT_TRUE(VectorService::Init()) << VectorService::LastError();
  VectorService::Set(2, 2987.5f, 1.25f, -45.5f, 0.75f, 270.0f);
  const Result r = Cli({"vector", "get", "--path", path});
  const Result json = Cli({"vector", "get", "--path", path, "--json"});
  VectorService::Stop();
  VectorService::SetPipePath("");
  EXPECT_EQ(r.code, 0) << Shown(r);
  // Under the keys and units of every other command.
  for (const char* line : {"planes       2\n", "speed        2987.500 rpm\n", "amplitude_1  1.2500\n",
                           "phase_1      -45.50 deg\n", "phase_2      270.00 deg\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << Shown(r);
  EXPECT_EQ(json.code, 0) << Shown(json);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["speed"], 2987.5);
  EXPECT_EQ(j["phase_1"], -45.5);
  EXPECT_EQ(j["amplitude_2"], 0.75);
  EXPECT_EQ(j["units"], (nlohmann::json{{"speed", "rpm"}, {"phase_1", "deg"}, {"phase_2", "deg"}}));
}

TEST(CliVector, SocketInAFolderOthersCanWriteIsRefusedNamingTheFolder) {
  testutil::TempFolder folder;
  ASSERT_EQ(chmod(folder.Path().c_str(), 0777), 0);
  const std::string path = (folder / "vec").string();
  for (const char* command : {"serve", "get"}) {
    const Result r = Cli({"vector", command, "--path", path});
    EXPECT_NE(r.code, 0) << command << "\n" << Shown(r);
    EXPECT_NE(r.err.find("folder \"" + folder.Path().string() + "\""), std::string::npos) << command << "\n" << Shown(r);
    EXPECT_NE(r.err.find("can be written by other users"), std::string::npos) << command << "\n" << Shown(r);
  }
}

}  // namespace
}  // namespace cli_test
