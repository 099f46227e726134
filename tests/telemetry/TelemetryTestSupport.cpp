/*
 * Gives telemetry tests a running collector and one shared world around it. A CollectorServer
 * starts a package server process, then steers and reads it through its control requests. World()
 * builds the shared state on its first call, each step using what earlier ones made: certificates,
 * collector, a profile that points to the collector, and a private system root. Set-up problems
 * are recorded as test failures without ending the process, so a world may be only partly built.
 * EndWorld() stops the collector and removes the folder, and a registered test environment calls
 * it after the last test.
 */
#include "tests/telemetry/TelemetryTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "net/TransferLibrary.h"
#include "telemetry/SystemFacts.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TestProfile.h"

namespace telvane::test {

// The temporary folder has to exist before the process that is given its path. Problems are
// recorded with ADD_FAILURE because the ASSERT macros cannot be used in a constructor.
CollectorServer::CollectorServer(const TestCertificateAuthority& ca, const std::string& stem)
    : root_(std::make_unique<TempDir>()) {
  server_ = std::make_unique<PackageServerProcess>(root_->path().string(), ca.cert_file(stem),
                                                   ca.key_file(stem));
  if (!server_->ok() || server_->https_port() <= 0) {
    ADD_FAILURE() << "package server: " << server_->error();
    return;
  }
  // An answered control request shows the collector is serving.
  started_ = server_->Control("GET", "/__control/analytics/status", "", nullptr);
  if (!started_) ADD_FAILURE() << "package server does not answer";
}

// A unique_ptr can delete its object only where the type is complete, as it is here through the
// includes above.
CollectorServer::~CollectorServer() = default;

int CollectorServer::httpPort() const {
  return server_->http_port();
}
int CollectorServer::httpsPort() const {
  return server_->https_port();
}

std::string CollectorServer::AnalyticsUrl() const {
  return server_->https_url("/analytics");
}

std::string CollectorServer::PlainAnalyticsUrl() const {
  return server_->http_url("/analytics");
}

// The count and the time limit are passed on to the collector, and its answer is split into one
// entry per line. A failed request is recorded as a test failure and gives an empty list.
std::vector<std::string> CollectorServer::Records(std::size_t count, int timeoutMs) const {
  std::string body;
  std::vector<std::string> lines;
  if (!server_->Control("GET",
                        "/__control/analytics/records?count=" + std::to_string(count) +
                            "&timeout_ms=" + std::to_string(timeoutMs),
                        "", &body)) {
    ADD_FAILURE() << "cannot read the collector's records";
    return lines;
  }
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t end = body.find('\n', start);
    // Without a final line feed, end is npos and the length is far too large, which substr limits
    // to the rest of the text. So "a\nb" and "a\nb\n" both give two entries.
    lines.push_back(body.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// A request that fails gives a null value and records no failure, whereas an answer that is not
// JSON does record one, through ParseJson.
Json::Value CollectorServer::Status() const {
  std::string body;
  return server_->Control("GET", "/__control/analytics/status", "", &body) ? ParseJson(body)
                                                                           : Json::Value();
}

// The answer goes into the query as it stands, so it may hold only characters that need no
// escaping in a URL.
bool CollectorServer::SetAnswer(const std::string& answer, int delayMs) const {
  return server_->Control(
      "POST", "/__control/analytics/mode?answer=" + answer + "&delay_ms=" + std::to_string(delayMs),
      "", nullptr);
}

bool CollectorServer::Reset() const {
  // The second reset runs only if the first succeeded, so false can mean that neither took place.
  return server_->Control("POST", "/__control/analytics/reset", "", nullptr) && server_->Reset();
}

bool CollectorServer::SetFaults(const std::string& json) const {
  return server_->SetFaults(json);
}

Json::Value CollectorServer::Requests() const {
  std::string body;
  return server_->Control("GET", "/__control/requests", "", &body) ? ParseJson(body)
                                                                   : Json::Value();
}

Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  // The builder hands over a reader that the caller must delete, hence the unique_ptr.
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
    ADD_FAILURE() << "not JSON: " << text;
  return value;
}

namespace {

// Null until the first World() call. It is not set back to null by EndWorld(), so a later World()
// returns the same object without its server and folder.
TelemetryWorld* g_world = nullptr;

void SetUpWorld(TelemetryWorld& w) {
  // First, as a program's start-up does: before any request and the reporter's exit handler.
  if (!TransferLibrary::Init()) ADD_FAILURE() << "the transfer library does not start";
  w.dir = std::make_unique<TempDir>();
  const std::filesystem::path caDir = w.dir->path() / "ca";
  std::filesystem::create_directories(caDir);
  w.ca = std::make_unique<TestCertificateAuthority>(caDir);
  if (!w.ca->ok()) {
    ADD_FAILURE() << "test certificates: " << w.ca->error();
    return;
  }
  w.server = std::make_unique<CollectorServer>(*w.ca);

  // Deployment profile: the collector over HTTPS, trusted through the test CA.
  if (!TestProfile::Activate(w.dir->path() / "profile.json",
                             {{"analytics_server_url", w.server->AnalyticsUrl()},
                              {"analytics_app_id", "prod-app-id"},
                              {"analytics_app_id_test", "test-app-id"},
                              {"ca_bundle", w.ca->ca_file()}})) {
    ADD_FAILURE() << "cannot write the deployment profile";
    return;
  }

  // A machine of our own: an identifier (where the system keeps it in a file under the system
  // root), an empty registry, no identity files in the current directory.
  const std::filesystem::path systemRoot = w.dir->path() / "system";
  std::filesystem::create_directories(systemRoot / "etc");
  std::ofstream(systemRoot / "etc" / "machine-id") << "0123456789abcdef0123456789abcdef\n";
  EnvironmentVariable::Set("TELVANE_SYSTEM_ROOT", systemRoot.string());
  EnvironmentVariable::Set("XDG_CONFIG_HOME", *w.dir / "config");
  // The identifier is read only now because TELVANE_SYSTEM_ROOT has to point at the new machine-id
  // file first.
  w.deviceId = GetDeviceIdentifier();
  if (w.deviceId.empty()) ADD_FAILURE() << "this machine has no identifier";
  w.workDir = *w.dir / "work";
  std::filesystem::create_directories(w.workDir);
  std::filesystem::current_path(w.workDir);
}

// Ends the world after the last test, if a test made it.
class TelemetryEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { EndWorld(); }
};

// The comma expression registers the environment while statics are initialised, before the tests
// run. GoogleTest takes ownership of the object and deletes it.
const bool g_registered = (::testing::AddGlobalTestEnvironment(new TelemetryEnvironment()), true);

}  // namespace

TelemetryWorld& World() {
  (void)g_registered;
  if (g_world == nullptr) {
    // The pointer is set before the set-up runs, so a set-up that fails is not tried again by the
    // next caller.
    g_world = new TelemetryWorld();
    SetUpWorld(*g_world);
  }
  return *g_world;
}

void EndWorld() {
  if (g_world == nullptr) return;
  // Out of the work folder first: a folder in use cannot be removed everywhere.
  std::error_code ignored;
  // The error-code forms keep a failing file system call from throwing during the teardown.
  std::filesystem::current_path(std::filesystem::temp_directory_path(ignored), ignored);
  // The server goes before the folder, which holds the certificate and key files it was started
  // with. Resetting empty pointers does nothing, so a second call does no harm.
  g_world->server.reset();
  g_world->dir.reset();
  // The world itself stays allocated: detached event threads may still read it while the
  // process ends.
}

}  // namespace telvane::test
