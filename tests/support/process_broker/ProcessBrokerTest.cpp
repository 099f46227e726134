// The process broker as the Windows tests use it, driven over its socket from Linux: what it runs,
// what it refuses, and that the programs it started end with the request, the connection or the
// broker.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/BrokerAddress.h"
#include "tests/support/BrokerFrameReader.h"
#include "tests/support/BrokerProtocol.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace telvane::test {
namespace {

using namespace std::chrono_literals;

// Each test gets a broker process of its own, started with three allowed programs. SetUp waits
// until it listens and then takes the port and token from its address file. The tests open plain
// sockets and exchange frames, so they check the protocol itself and not a client class.
class ProcessBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(broker_.Start(
        {TELVANE_PROCESS_BROKER_PATH, "serve", "--address-file", address_file_, "--allow",
         "/usr/bin/env", "--allow", "/usr/bin/sleep", "--allow", "/usr/bin/printf"},
        true));
    std::string line;
    // The address file is read only after this line, when the broker has said that it is
    // listening.
    ASSERT_TRUE(broker_.ReadLine(line, 30s));
    // rfind with position 0 tests for a prefix only; the port after the colon varies.
    ASSERT_EQ(line.rfind("listening 127.0.0.1:", 0), 0u) << line;
    std::ifstream in(address_file_);
    std::ostringstream text;
    text << in.rdbuf();
    ASSERT_TRUE(BrokerAddress::Parse(text.str(), address_)) << text.str();
  }

  // Runs before the members are destroyed, so the connections are closed before broker_ terminates
  // its process.
  ~ProcessBrokerTest() override {
    for (int fd : sockets_) close(fd);
  }

  // The fixture owns the returned descriptor and closes it at the end; a test must not close it
  // itself.
  int Connect() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<std::uint16_t>(address_.port));
    inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    sockets_.push_back(fd);
    return fd;
  }

  static void SendFrame(int fd, BrokerFrameType type, const std::string& payload) {
    const std::string frame = BrokerProtocol::EncodeFrame(type, payload);
    ASSERT_EQ(send(fd, frame.data(), frame.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(frame.size()));
  }

  // A request that passes the token check as it stands, so a test changes only the field it is
  // about.
  BrokerStartRequest Request(std::vector<std::string> argv) const {
    BrokerStartRequest request;
    request.token = address_.token;
    request.capture_stdout = true;
    request.keep_stderr = false;
    request.argv = std::move(argv);
    return request;
  }

  int Start(const BrokerStartRequest& request) {
    const int fd = Connect();
    SendFrame(fd, BrokerFrameType::kStart, BrokerProtocol::EncodeStart(request));
    return fd;
  }

  // Frames until `until` arrives or the broker closes the connection.
  static std::vector<BrokerFrame> Receive(int fd, BrokerFrameType until) {
    // A frame may be split over several reads, or several may arrive in one. The reader is local,
    // so bytes behind `until` in the same chunk are lost; a second Receive on a socket suits
    // programs such as sleep that print nothing in between.
    std::vector<BrokerFrame> frames;
    BrokerFrameReader reader;
    char chunk[4096];
    for (;;) {
      BrokerFrame frame;
      while (reader.Next(frame)) {
        frames.push_back(frame);
        if (frame.type == until) return frames;
      }
      const ssize_t got = read(fd, chunk, sizeof chunk);
      // The frames so far are returned without an error, so callers check the last type to learn
      // whether `until` came.
      if (got <= 0) return frames;
      reader.Feed(chunk, static_cast<std::size_t>(got));
    }
  }

  // Joins the captured chunks, since the output may be cut into frames at any point.
  static std::string Captured(const std::vector<BrokerFrame>& frames) {
    std::string text;
    for (const BrokerFrame& frame : frames) {
      if (frame.type == BrokerFrameType::kOutput) text += frame.payload;
    }
    return text;
  }

  // Signal 0 only asks whether the process exists. A process that has ended but is not yet reaped
  // still exists, so true also means its parent has collected it.
  static bool Gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

  // Waits (at most 30 s) until the process `pid` no longer exists.
  static bool WaitGone(pid_t pid) {
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!Gone(pid)) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // Declared before address_file_, which is built from it, and before broker_, so it is destroyed
  // after the broker has been terminated.
  TempDir dir_;
  std::string address_file_ = dir_ / "broker.addr";
  ChildProcess broker_;
  BrokerAddress address_;
  std::vector<int> sockets_;
};

TEST_F(ProcessBrokerTest, AddressFileIsTheOwnersAlone) {
  struct stat info {};
  ASSERT_EQ(stat(address_file_.c_str(), &info), 0);
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_GE(address_.token.size(), 32u);
}

TEST_F(ProcessBrokerTest, RunsAnAllowedProgramWithOutputEnvironmentAndStatus) {
  // A bare name, which the broker must match to the allowed /usr/bin/env.
  BrokerStartRequest request = Request({"env"});
  // The space shows that the value arrives whole and is not split.
  request.environment = {"TELVANE_BROKER_CHECK=/tmp/a b"};
  const std::vector<BrokerFrame> frames = Receive(Start(request), BrokerFrameType::kExited);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front().type, BrokerFrameType::kStarted);
  // The newlines on both sides demand a complete line, so a longer name or value would not match.
  EXPECT_NE(Captured(frames).find("\nTELVANE_BROKER_CHECK=/tmp/a b\n"), std::string::npos);
  ASSERT_EQ(frames.back().type, BrokerFrameType::kExited);
  EXPECT_EQ(frames.back().payload, "0");

  // printf receives %s\n and repeats the format for each further argument, which gives one line
  // for "one" and one for "two".
  const std::vector<BrokerFrame> printed =
      Receive(Start(Request({"/usr/bin/printf", "%s\\n", "one", "two"})), BrokerFrameType::kExited);
  EXPECT_EQ(Captured(printed), "one\ntwo\n");
  ASSERT_EQ(printed.back().type, BrokerFrameType::kExited);
  EXPECT_EQ(printed.back().payload, "0");
  // sleep exits with 1 on a bad number. The payload is the raw wait status, 256 in this case, so
  // it has to be taken apart with the wait macros.
  const std::vector<BrokerFrame> status =
      Receive(Start(Request({"sleep", "not-a-number"})), BrokerFrameType::kExited);
  ASSERT_EQ(status.back().type, BrokerFrameType::kExited);
  const int code = std::stoi(status.back().payload);
  EXPECT_TRUE(WIFEXITED(code) && WEXITSTATUS(code) == 1) << code;
}

TEST_F(ProcessBrokerTest, RefusesWhatItMayNotRun) {
  struct Case {
    const char* what;
    std::string token;
    std::vector<std::string> argv;
    std::vector<std::string> environment;
  };
  // Each case has one thing wrong and is otherwise valid, so the refusal can be traced to that one
  // check. The /bin/sh, sh and dot-dot cases all name a program that is not on the list, in
  // different spellings.
  const std::vector<Case> cases = {
      {"wrong token", "0123456789abcdef0123456789abcdef", {"env"}, {}},
      {"empty token", "", {"env"}, {}},
      {"program off the list", address_.token, {"/bin/sh", "-c", "true"}, {}},
      {"name off the list", address_.token, {"sh", "-c", "true"}, {}},
      {"relative path", address_.token, {"bin/env"}, {}},
      {"dot-dot path to another program", address_.token, {"/usr/bin/../bin/sh"}, {}},
      {"loader variable", address_.token, {"env"}, {"LD_PRELOAD=/tmp/x.so"}},
      {"search path", address_.token, {"env"}, {"PATH=/tmp"}},
      {"lower-case project variable", address_.token, {"env"}, {"TELVANE_x=1"}},
  };
  for (const Case& c : cases) {
    BrokerStartRequest request = Request(c.argv);
    request.token = c.token;
    request.environment = c.environment;
    const std::vector<BrokerFrame> frames = Receive(Start(request), BrokerFrameType::kExited);
    // A single frame proves that nothing was started, because a started program would have been
    // announced before any failure.
    ASSERT_EQ(frames.size(), 1u) << c.what;
    EXPECT_EQ(frames[0].type, BrokerFrameType::kFailed) << c.what;
  }
  // A shutdown without the token leaves the broker serving.
  const int fd = Connect();
  SendFrame(fd, BrokerFrameType::kShutdown, BrokerProtocol::EncodeStrings({"guess"}));
  // Waiting for the refusal first makes sure the broker has dealt with the request before
  // running() looks at it.
  EXPECT_EQ(Receive(fd, BrokerFrameType::kFailed).back().type, BrokerFrameType::kFailed);
  EXPECT_TRUE(broker_.running());
}

TEST_F(ProcessBrokerTest, TerminateEndsTheProgramWithSigterm) {
  const int fd = Start(Request({"sleep", "60"}));
  // The program must be running before the terminate frame is sent; the payload of this frame is
  // its pid.
  const std::vector<BrokerFrame> started = Receive(fd, BrokerFrameType::kStarted);
  ASSERT_EQ(started.back().type, BrokerFrameType::kStarted);
  SendFrame(fd, BrokerFrameType::kTerminate, "");
  const std::vector<BrokerFrame> frames = Receive(fd, BrokerFrameType::kExited);
  ASSERT_EQ(frames.back().type, BrokerFrameType::kExited);
  const int status = std::stoi(frames.back().payload);
  // sleep does not catch SIGTERM, so that signal has to be the cause of death; SIGKILL here would
  // mean the grace time had run out.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  // No waiting is needed, since the broker sends the exit frame only after it has reaped the
  // program.
  EXPECT_TRUE(Gone(std::stoi(started.back().payload)));
}

TEST_F(ProcessBrokerTest, DroppedConnectionEndsTheProgram) {
  const int fd = Start(Request({"sleep", "60"}));
  const std::vector<BrokerFrame> started = Receive(fd, BrokerFrameType::kStarted);
  ASSERT_EQ(started.back().type, BrokerFrameType::kStarted);
  const pid_t pid = std::stoi(started.back().payload);
  // Without this check the test would also pass for a program that had already ended by itself.
  EXPECT_FALSE(Gone(pid));
  // Ends the connection but keeps the descriptor number, which the fixture still closes once in
  // its destructor.
  shutdown(fd, SHUT_RDWR);
  // No exit frame can arrive on this connection any more, so the process itself is polled.
  EXPECT_TRUE(WaitGone(pid));
}

TEST_F(ProcessBrokerTest, StoppingTheBrokerEndsItsPrograms) {
  const int fd = Start(Request({"sleep", "60"}));
  const std::vector<BrokerFrame> started = Receive(fd, BrokerFrameType::kStarted);
  ASSERT_EQ(started.back().type, BrokerFrameType::kStarted);
  const pid_t pid = std::stoi(started.back().payload);

  std::string output;
  // The stop command runs as a separate process and finds the broker through the same address
  // file.
  EXPECT_EQ(
      ChildProcess::Run({TELVANE_PROCESS_BROKER_PATH, "stop", "--address-file", address_file_},
                        &output, true),
      0);
  // The stop returned only after the program ended; the broker reported it before going.
  EXPECT_TRUE(Gone(pid));
  // The frame was sent before the broker closed the connection, so it still waits in the socket's
  // receive buffer.
  const std::vector<BrokerFrame> frames = Receive(fd, BrokerFrameType::kExited);
  ASSERT_EQ(frames.back().type, BrokerFrameType::kExited);
  // The broker removes its address file after closing the stop request's connection, so the file
  // is checked once the broker process has ended.
  const int status = broker_.Terminate();
  // The broker must end by a normal exit with 0, even if this SIGTERM reaches it while it is still
  // shutting down.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(std::filesystem::exists(address_file_));
}

}  // namespace
}  // namespace telvane::test
