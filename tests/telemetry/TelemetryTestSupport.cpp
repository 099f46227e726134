#include "TelemetryTestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "PackageServerProcess.h"

extern char** environ;

namespace telvane::test {

int RunTool(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool MakeTestPki(const std::string& dir, const std::string& commonName, TestPki& pki) {
  const std::string caKey = dir + "/ca.key";
  pki.caFile = dir + "/ca.pem";
  pki.certFile = dir + "/server.pem";
  pki.keyFile = dir + "/server.key";
  const std::string csr = dir + "/server.csr";
  const std::string ext = dir + "/ext.cnf";
  std::ofstream(ext) << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
  return RunTool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", caKey, "-out", pki.caFile,
                  "-days", "2", "-subj", "/CN=" + commonName}) == 0 &&
         RunTool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-keyout", pki.keyFile, "-out", csr, "-subj", "/CN=127.0.0.1"}) == 0 &&
         RunTool({"openssl", "x509", "-req", "-in", csr, "-CA", pki.caFile, "-CAkey", caKey,
                  "-CAcreateserial", "-out", pki.certFile, "-days", "2", "-extfile", ext}) == 0;
}

CollectorServer::CollectorServer(const std::string& root, const TestPki& pki) {
  server_ = std::make_unique<PackageServerProcess>(root, pki.certFile, pki.keyFile);
  if (!server_->ok() || server_->https_port() <= 0) {
    ADD_FAILURE() << "package server: " << server_->error();
    return;
  }
  // One answered request on each listener shows it is serving and that the test CA is trusted.
  httplib::Client plain("127.0.0.1", httpPort());
  httplib::SSLClient tls("127.0.0.1", httpsPort());
  tls.set_ca_cert_path(pki.caFile.c_str());
  tls.enable_server_certificate_verification(true);
  const auto a = plain.Get("/__control/analytics/status");
  const auto b = tls.Get("/__control/analytics/status");
  started_ = a && a->status == 200 && b && b->status == 200;
  if (!started_) ADD_FAILURE() << "package server does not answer";
}

CollectorServer::~CollectorServer() = default;

int CollectorServer::httpPort() const {
  return server_->http_port();
}
int CollectorServer::httpsPort() const {
  return server_->https_port();
}

std::string CollectorServer::AnalyticsUrl() const {
  return "https://127.0.0.1:" + std::to_string(httpsPort()) + "/analytics";
}

namespace {

httplib::Client ControlClient(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  return client;
}

}  // namespace

std::vector<std::string> CollectorServer::Records(std::size_t count, int timeoutMs) const {
  auto client = ControlClient(httpPort());
  const auto res = client.Get("/__control/analytics/records?count=" + std::to_string(count) +
                              "&timeout_ms=" + std::to_string(timeoutMs));
  std::vector<std::string> lines;
  if (!res || res->status != 200) {
    ADD_FAILURE() << "cannot read the collector's records";
    return lines;
  }
  std::size_t start = 0;
  while (start < res->body.size()) {
    const std::size_t end = res->body.find('\n', start);
    lines.push_back(res->body.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

Json::Value CollectorServer::Status() const {
  auto client = ControlClient(httpPort());
  const auto res = client.Get("/__control/analytics/status");
  return res ? ParseJson(res->body) : Json::Value();
}

bool CollectorServer::SetAnswer(const std::string& answer, int delayMs) const {
  auto client = ControlClient(httpPort());
  const auto res = client.Post(
      "/__control/analytics/mode?answer=" + answer + "&delay_ms=" + std::to_string(delayMs), "",
      "text/plain");
  return res && res->status == 200;
}

bool CollectorServer::Reset() const {
  auto client = ControlClient(httpPort());
  const auto a = client.Post("/__control/analytics/reset", "", "text/plain");
  const auto b = client.Post("/__control/reset", "", "text/plain");
  return a && a->status == 200 && b && b->status == 200;
}

bool CollectorServer::SetFaults(const std::string& json) const {
  auto client = ControlClient(httpPort());
  const auto res = client.Post("/__control/faults", json, "application/json");
  return res && res->status == 200;
}

Json::Value CollectorServer::Requests() const {
  auto client = ControlClient(httpPort());
  const auto res = client.Get("/__control/requests");
  return res ? ParseJson(res->body) : Json::Value();
}

Json::Value ParseJson(const std::string& text) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
    ADD_FAILURE() << "not JSON: " << text;
  return value;
}

namespace {

TelemetryWorld* g_world = nullptr;

void SetUpWorld(TelemetryWorld& w) {
  w.dir = std::make_unique<TempDir>();
  const std::string pkiDir = *w.dir / "pki";
  std::filesystem::create_directories(pkiDir);
  if (!MakeTestPki(pkiDir, "Telemetry Test CA", w.pki)) {
    ADD_FAILURE() << "openssl could not make the test certificates";
    return;
  }
  const std::string root = *w.dir / "packages";
  std::filesystem::create_directories(root);
  w.server = std::make_unique<CollectorServer>(root, w.pki);

  // Deployment profile: the collector over HTTPS, trusted through the test CA.
  Json::Value profile(Json::objectValue);
  profile["analytics_server_url"] = w.server->AnalyticsUrl();
  profile["analytics_app_id"] = "prod-app-id";
  profile["analytics_app_id_test"] = "test-app-id";
  profile["ca_bundle"] = w.pki.caFile;
  const std::string profilePath = *w.dir / "profile.json";
  std::ofstream(profilePath) << Json::writeString(Json::StreamWriterBuilder(), profile);
  setenv("TELVANE_PROFILE", profilePath.c_str(), 1);

  // A machine of our own: its identifier, an empty registry, no identity files in the cwd.
  w.systemRoot = *w.dir / "system";
  std::filesystem::create_directories(w.systemRoot + "/etc");
  std::ofstream(w.systemRoot + "/etc/machine-id") << "0123456789abcdef0123456789abcdef\n";
  setenv("TELVANE_SYSTEM_ROOT", w.systemRoot.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (*w.dir / "config").c_str(), 1);
  w.workDir = *w.dir / "work";
  std::filesystem::create_directories(w.workDir);
  std::filesystem::current_path(w.workDir);
}

// Ends the world after the last test, if a test made it.
class TelemetryEnvironment : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_world == nullptr) return;
    std::filesystem::current_path("/");
    g_world->server.reset();
    g_world->dir.reset();
    // The world itself stays allocated: detached event threads may still read it while the
    // process ends.
  }
};

const bool g_registered = (::testing::AddGlobalTestEnvironment(new TelemetryEnvironment()), true);

}  // namespace

TelemetryWorld& World() {
  (void)g_registered;
  if (g_world == nullptr) {
    g_world = new TelemetryWorld();
    SetUpWorld(*g_world);
  }
  return *g_world;
}

}  // namespace telvane::test
