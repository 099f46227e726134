// Shutting down a running client, against real processes of the stand-in client: one that exits
// on request, one that ignores it, one that hangs on it, several processes of one executable name
// (in any letter case) ended by force, and the caller that never ends itself. Windows live in a
// private runtime folder, so other tests' windows cannot interfere.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/ScopedEnv.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "ui/ClientNames.h"
#include "ui/ClientShutdown.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

constexpr auto kStartLimit = std::chrono::seconds(60);
constexpr char kExitRequestLine[] = R"(request 1 0 19 {"callname":"exit"})";

class ClientShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("TELVANE_HEADLESS", "1");
    env_.Set("XDG_RUNTIME_DIR", dir_.path().string());
  }

  // Starts a client program and waits until its window is up.
  std::unique_ptr<test::ChildProcess> StartClient(const std::string& program,
                                                  const std::vector<std::string>& args = {}) {
    auto child = std::make_unique<test::ChildProcess>();
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_TRUE(child->Start(argv, true));
    std::string line;
    EXPECT_TRUE(child->ReadLine(line, kStartLimit));
    EXPECT_EQ(line, "ready");
    return child;
  }

  // A copy of the stand-in client under another file name.
  std::string CopyClient(const std::string& name) {
    const fs::path copy = dir_.path() / "bin" / name;
    fs::create_directories(copy.parent_path());
    fs::copy_file(TELVANE_STAND_IN_CLIENT, copy);
    return copy.string();
  }

  // Runs a box-showing call, returning what the headless message box printed.
  template <typename Fn>
  static std::string BoxLines(Fn&& fn) {
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
};

TEST_F(ClientShutdownTest, StandInClientCarriesTheClientsExecutableName) {
  EXPECT_EQ(fs::path(TELVANE_STAND_IN_CLIENT).filename().string(), ClientExecutableName());
}

TEST_F(ClientShutdownTest, NoClientWindow) {
  EXPECT_FALSE(AskClientExit());
  bool closed = false;
  EXPECT_EQ(BoxLines([&] { closed = EnsureClientClosed(); }), "");
  EXPECT_TRUE(closed);
}

TEST_F(ClientShutdownTest, ClientExitsOnTheRequest) {
  // Asked directly: the request arrives in its exact form and the client ends with code 0.
  auto client = StartClient(TELVANE_STAND_IN_CLIENT);
  EXPECT_TRUE(AskClientExit());
  std::string line;
  ASSERT_TRUE(client->ReadLine(line, kStartLimit));
  EXPECT_EQ(line, kExitRequestLine);
  EXPECT_FALSE(client->ReadLine(line, kStartLimit));  // its output ends with it
  const int status = client->Terminate();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // Through EnsureClientClosed: gone within the wait, so no box.
  client = StartClient(TELVANE_STAND_IN_CLIENT);
  bool closed = false;
  EXPECT_EQ(BoxLines([&] { closed = EnsureClientClosed(); }), "");
  EXPECT_TRUE(closed);
  ASSERT_TRUE(client->ReadLine(line, kStartLimit));
  EXPECT_EQ(line, kExitRequestLine);
  EXPECT_FALSE(client->ReadLine(line, kStartLimit));
}

TEST_F(ClientShutdownTest, ClientThatIgnoresTheRequestAndTheUserAnswersNo) {
  auto client = StartClient(TELVANE_STAND_IN_CLIENT, {"--ignore-exit"});
  bool closed = true;
  const std::string box = BoxLines([&] { closed = EnsureClientClosed(); });
  EXPECT_FALSE(closed);
  // One box, answered with its default button: No.
  EXPECT_EQ(box.find('\n'), box.size() - 1) << box;
  EXPECT_NE(box.find("-> No"), std::string::npos) << box;
  std::string line;
  ASSERT_TRUE(client->ReadLine(line, kStartLimit));
  EXPECT_EQ(line, kExitRequestLine);
  EXPECT_TRUE(client->running());
}

TEST_F(ClientShutdownTest, HangingClientDoesNotHangTheCaller) {
  auto client = StartClient(TELVANE_STAND_IN_CLIENT, {"--hang"});
  EXPECT_TRUE(AskClientExit());
  std::string line;
  ASSERT_TRUE(client->ReadLine(line, kStartLimit));
  EXPECT_EQ(line, kExitRequestLine);
  EXPECT_TRUE(client->running());
}

TEST_F(ClientShutdownTest, KillProcessesEndsEveryProcessOfTheName) {
  // A name of this test's own, so processes of other tests stay untouched.
  const std::string name = "TelvaneClient-kill-" + std::to_string(getpid());
  std::string otherCase = name;
  for (char& c : otherCase)
    c = static_cast<char>(std::islower(c) ? std::toupper(c) : std::tolower(c));
  const std::string program = CopyClient(name);
  const std::string programOtherCase = CopyClient(otherCase);
  const std::string bystanderProgram = CopyClient(name + "-bystander");

  std::vector<std::unique_ptr<test::ChildProcess>> clients;
  clients.push_back(StartClient(program));
  clients.push_back(StartClient(program));
  clients.push_back(StartClient(programOtherCase));
  auto bystander = StartClient(bystanderProgram);

  EXPECT_TRUE(IsProcessRunning(name));
  EXPECT_TRUE(IsProcessRunning(otherCase));
  EXPECT_TRUE(KillProcesses(name));
  for (auto& client : clients) {
    const int status = client->Terminate();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  EXPECT_FALSE(IsProcessRunning(name));
  EXPECT_TRUE(bystander->running());
  EXPECT_TRUE(KillProcesses(name));  // nothing left to end
}

TEST_F(ClientShutdownTest, KillProcessesNeverEndsTheCaller) {
  const std::string name = "TelvaneClient-self-" + std::to_string(getpid());
  const std::string program = CopyClient(name);
  auto other = StartClient(program);
  std::string out;
  EXPECT_EQ(test::ChildProcess::Run({program, "--kill-own-name"}, &out), 0);
  EXPECT_EQ(out, "survived\n");
  const int status = other->Terminate();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

}  // namespace
}  // namespace telvane
