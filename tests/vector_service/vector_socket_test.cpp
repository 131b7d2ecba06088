// Who can stand behind the vector socket, and waits that must end: folders other users
// can change are refused by the service and its client alike, a socket or a serving
// process of another user is not trusted, and a listener whose queue is full makes
// neither the client nor the service's start wait for ever.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "../recording/temp_folder.h"
#include "vector_service/vector_client.h"
#include "vector_service/vector_service.h"

namespace {

using Corvel::Brantel::Vector::RequestVectorData;
using Corvel::Brantel::Vector::tagVectorData;
using Corvel::Brantel::Vector::VectorService;
namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void MakeFolder(const fs::path& folder, mode_t mode) {
  fs::create_directories(folder);
  ASSERT_EQ(chmod(folder.c_str(), mode), 0) << folder;
}

// Init at `path`: "" when it serves (then stopped again), else why it refused.
std::string InitRefusal(const std::string& path) {
  VectorService::SetPipePath(path);
  const bool served = VectorService::Init();
  const std::string why = served ? "" : VectorService::LastError();
  VectorService::Stop();
  VectorService::SetPipePath("");
  return served ? "" : why.empty() ? "(refused without a reason)" : why;
}

std::string ClientRefusal(const std::string& path) {
  tagVectorData record;
  std::string error;
  return RequestVectorData(path, record, error) ? "" : error;
}

sockaddr_un AddressOf(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  return addr;
}

// A listening socket at `path` that never accepts.
int Listen(const std::string& path, int backlog) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  const sockaddr_un addr = AddressOf(path);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0) << path;
  EXPECT_EQ(listen(fd, backlog), 0);
  return fd;
}

// Runs `work` on a thread whose effective user is `uid` (the rest of the process stays
// root): the raw call changes only the calling thread, unlike the library's seteuid.
void AsUser(uid_t uid, const std::function<void()>& work) {
  std::thread([&] {
    ASSERT_EQ(syscall(SYS_setresuid, -1, uid, -1), 0);
    work();
    ASSERT_EQ(syscall(SYS_setresuid, -1, 0, -1), 0);
  }).join();
}

#define REQUIRE_ROOT()                                                                        \
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make files and processes of another user"

class VectorSocketFolder : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(chmod(temp_.Path().c_str(), 0755), 0); }
  testutil::TempFolder temp_;
};

// The folder of the socket, and every folder above it, as the service and the client
// find them. Sticky folders are fine: nobody else can remove or rename our socket there.
TEST_F(VectorSocketFolder, FoldersOtherUsersCanWriteAreRefusedByServiceAndClient) {
  const struct {
    const char* name;
    mode_t parent, folder;
    const char* refusedFolder;  // nullptr: accepted
  } cases[] = {
      {"private", 0755, 0700, nullptr},
      {"sticky, world-writable", 0755, 01777, nullptr},
      {"world-writable", 0755, 0777, "sock"},
      {"group-writable", 0755, 0770, "sock"},
      {"world-writable above a private one", 0777, 0700, "top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path top = temp_ / "top";
    fs::remove_all(top);
    MakeFolder(top / "sock", c.folder);
    ASSERT_EQ(chmod(top.c_str(), c.parent), 0);
    const std::string path = (top / "sock" / "vec").string();

    const std::string service = InitRefusal(path);
    if (!c.refusedFolder) {
      EXPECT_EQ(service, "");
      continue;
    }
    const fs::path folder = c.refusedFolder == std::string("top") ? top : top / "sock";
    EXPECT_TRUE(Contains(service, "folder \"" + folder.string() + "\"")) << service;
    EXPECT_TRUE(Contains(service, "can be written by other users")) << service;
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the refused service left a socket";
    const std::string client = ClientRefusal(path);
    EXPECT_TRUE(Contains(client, "folder \"" + folder.string() + "\"")) << client;
  }
}

// A symlink does not hide the folder it leads to.
TEST_F(VectorSocketFolder, FolderReachedThroughASymlinkIsTheOneChecked) {
  MakeFolder(temp_ / "open", 0777);
  fs::create_directory_symlink(temp_ / "open", temp_ / "link");
  const std::string refusal = InitRefusal((temp_ / "link" / "vec").string());
  EXPECT_TRUE(Contains(refusal, "folder \"" + (temp_ / "open").string() + "\"")) << refusal;
}

TEST_F(VectorSocketFolder, FolderOfAnotherUserIsRefused) {
  REQUIRE_ROOT();
  MakeFolder(temp_ / "theirs", 0755);
  ASSERT_EQ(chown((temp_ / "theirs").c_str(), kOtherUser, kOtherUser), 0);
  const std::string path = (temp_ / "theirs" / "vec").string();
  for (const std::string& refusal : {InitRefusal(path), ClientRefusal(path)})
    EXPECT_TRUE(Contains(refusal, "belongs to user 65534")) << refusal;
}

// In a sticky folder another user cannot take our socket away, but can be first to
// create the name: a socket of theirs is neither replaced by the service nor trusted by
// the client.
TEST_F(VectorSocketFolder, SocketOfAnotherUserInAStickyFolderIsLeftAloneAndNotTrusted) {
  REQUIRE_ROOT();
  MakeFolder(temp_ / "shared", 01777);
  const std::string path = (temp_ / "shared" / "vec").string();
  int impostor = -1;
  AsUser(kOtherUser, [&] { impostor = Listen(path, 4); });
  for (const std::string& refusal : {InitRefusal(path), ClientRefusal(path)})
    EXPECT_TRUE(Contains(refusal, "\"" + path + "\" belongs to user 65534, not to this user")) << refusal;
  EXPECT_TRUE(fs::is_socket(path));
  close(impostor);
}

// The socket file is ours, but the process listening on it is not (the name was taken
// between the client's check and its connect, in a folder where others may create
// names): the client reads nothing from it.
TEST_F(VectorSocketFolder, ClientRefusesAServiceProcessOfAnotherUser) {
  REQUIRE_ROOT();
  MakeFolder(temp_ / "shared", 01777);
  const std::string path = (temp_ / "shared" / "vec").string();
  int impostor = -1;
  AsUser(kOtherUser, [&] { impostor = Listen(path, 4); });
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  const std::string refusal = ClientRefusal(path);
  EXPECT_TRUE(Contains(refusal, "served by a process of user 65534")) << refusal;
  close(impostor);
}

// A listener that takes no connection, with its queue filled to the last place.
class FullQueue {
 public:
  explicit FullQueue(const std::string& path) : listener_(Listen(path, 0)) {
    const sockaddr_un addr = AddressOf(path);
    for (int i = 0; i < 1000; ++i) {
      const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        full_ = errno == EAGAIN;
        close(fd);
        return;
      }
      waiting_.push_back(fd);
    }
  }
  ~FullQueue() { Release(); }
  bool Full() const { return full_; }
  // Ends the listener, which also wakes any connect still waiting for room.
  void Release() {
    for (int fd : waiting_) close(fd);
    waiting_.clear();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
  }

 private:
  int listener_;
  std::vector<int> waiting_;
  bool full_ = false;
};

// `work` ends on its own well within `bound`; if not, the queue is released so that
// the test ends, and the test fails.
std::string EndsOnItsOwn(FullQueue& queue, std::function<std::string()> work) {
  auto result = std::async(std::launch::async, std::move(work));
  if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    queue.Release();
    ADD_FAILURE() << "still waiting after 60 s for room in a full queue";
  }
  return result.get();
}

TEST_F(VectorSocketFolder, FullQueueEndsTheClientsWaitAndTheServicesProbe) {
  const std::string path = (temp_ / "vec").string();
  FullQueue queue(path);
  ASSERT_TRUE(queue.Full());

  const std::string client = EndsOnItsOwn(queue, [&] { return ClientRefusal(path); });
  EXPECT_TRUE(Contains(client, "the service's queue is full")) << client;

  // A full queue is a live service: the socket stays and Init says who holds it.
  const std::string service = EndsOnItsOwn(queue, [&] { return InitRefusal(path); });
  EXPECT_TRUE(Contains(service, "another vector service is serving on " + path)) << service;
  EXPECT_TRUE(fs::is_socket(path));
}

}  // namespace
