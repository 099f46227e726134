// Shared fixtures of the telemetry tests: the package server program with its analytics collector
// (plain HTTP for control requests, HTTPS with a test certificate authority for uploads), and a
// process-wide world that points the deployment profile, the system root and the current
// directory at test folders before anything reads them, and starts the transfer library.
#pragma once

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestCertificateAuthority.h"

namespace telvane::test {

class PackageServerProcess;

// The package server program with its collector, on ephemeral loopback ports, serving HTTPS with
// the certificate <stem>.pem of `ca`.
class CollectorServer {
 public:
  explicit CollectorServer(const TestCertificateAuthority& ca, const std::string& stem = "server");
  ~CollectorServer();
  bool started() const { return started_; }
  int httpPort() const;
  int httpsPort() const;
  // Base of the analytics server URL over HTTPS, e.g. "https://127.0.0.1:PORT/analytics" (the
  // host is LoopbackPort::TlsHost()).
  std::string AnalyticsUrl() const;
  // The same over plain HTTP.
  std::string PlainAnalyticsUrl() const;

  // Accepted records (each parsed) once at least `count` are stored or the wait ends.
  std::vector<std::string> Records(std::size_t count = 0, int timeoutMs = 10000) const;
  Json::Value Status() const;
  bool SetAnswer(const std::string& answer, int delayMs = 0) const;
  bool Reset() const;
  bool SetFaults(const std::string& json) const;
  Json::Value Requests() const;

 private:
  std::unique_ptr<TempDir> root_;
  std::unique_ptr<PackageServerProcess> server_;
  bool started_ = false;
};

// Process-wide state of a telemetry test binary; set up once before the first test.
struct TelemetryWorld {
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<TestCertificateAuthority> ca;
  std::unique_ptr<CollectorServer> server;
  std::string deviceId;  // the machine's identifier as the kit reads it (never empty when ready)
  std::string workDir;   // current directory of the process
};
// The world, made on first use (before that nothing of the process points at it); ended after
// the last test.
TelemetryWorld& World();
// True when the world is usable (certificates made, collector serving, device identifier read).
inline bool WorldReady() {
  return World().server && World().server->started() && !World().deviceId.empty();
}
// Ends the world's server and folders (the last thing a process that made it does).
void EndWorld();

Json::Value ParseJson(const std::string& text);

}  // namespace telvane::test
