// Shared fixtures of the telemetry tests: a test certificate authority, the package server program
// (HTTP for control requests, HTTPS for uploads) with its analytics collector, and
// a process-wide world that points the deployment profile, the system root and the current
// directory at test folders before anything reads them.
#pragma once

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"

namespace telvane::test {

class PackageServerProcess;

// Runs a program with its arguments (no shell) and returns its exit code, -1 when it did not run.
int RunTool(const std::vector<std::string>& argv);

// A CA and a server certificate for 127.0.0.1 (IP address only) signed by it, as PEM files.
struct TestPki {
  std::string caFile;
  std::string certFile;
  std::string keyFile;
};
bool MakeTestPki(const std::string& dir, const std::string& commonName, TestPki& pki);

// The package server program with its collector, on ephemeral loopback ports.
class CollectorServer {
 public:
  CollectorServer(const std::string& root, const TestPki& pki);
  ~CollectorServer();
  bool started() const { return started_; }
  int httpPort() const;
  int httpsPort() const;
  // Base of the analytics server URL over HTTPS, e.g. "https://127.0.0.1:PORT/analytics".
  std::string AnalyticsUrl() const;

  // Accepted records (each parsed) once at least `count` are stored or the wait ends.
  std::vector<std::string> Records(std::size_t count = 0, int timeoutMs = 10000) const;
  Json::Value Status() const;
  bool SetAnswer(const std::string& answer, int delayMs = 0) const;
  bool Reset() const;
  bool SetFaults(const std::string& json) const;
  Json::Value Requests() const;

 private:
  std::unique_ptr<PackageServerProcess> server_;
  bool started_ = false;
};

// Process-wide state of a telemetry test binary; set up once before the first test.
struct TelemetryWorld {
  std::unique_ptr<TempDir> dir;
  TestPki pki;
  std::unique_ptr<CollectorServer> server;
  std::string systemRoot;  // TELVANE_SYSTEM_ROOT
  std::string workDir;     // current directory of the process
};
// The world, made on first use (before that nothing of the process points at it); ended after
// the last test.
TelemetryWorld& World();
// True when the world is usable (certificates made, collector serving).
inline bool WorldReady() {
  return World().server && World().server->started();
}

Json::Value ParseJson(const std::string& text);

}  // namespace telvane::test
