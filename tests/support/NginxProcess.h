// NginxProcess: a real nginx serving a folder over HTTPS (byte ranges included) on 127.0.0.1 for
// one test or benchmark. Its configuration, logs, pid and temporary files live in a private
// folder; the port is a free one found at start (retried when nginx cannot bind it). Waits until
// the server accepts connections; ends it with the object.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace telvane::test {

class NginxProcess {
 public:
  static constexpr const char* kExecutable = "/usr/sbin/nginx";

  // `workers` > 1 runs a master with that many worker processes (for benchmarks).
  NginxProcess(const std::filesystem::path& root, const std::string& cert_file,
               const std::string& key_file, int workers = 1);
  ~NginxProcess();

  static bool Available();
  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  std::string url(const std::string& path = "") const;

 private:
  bool StartOn(int port);

  TempDir dir_;
  std::filesystem::path root_;
  std::string cert_file_;
  std::string key_file_;
  int workers_;
  ChildProcess process_;
  int port_ = 0;
  std::string error_;
};

}  // namespace telvane::test
