// PackageServerProcess: runs the built telvane-package-server for one test on 127.0.0.1 with
// ephemeral ports, waiting for its "listening" line (no sleeps). Offers the base URLs, setting
// faults at run time and reading the server's request log. The server ends with the object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TempDir.h"

namespace telvane::test {

class PackageServerProcess {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string range;  // Range header as sent; empty when absent
    int status = 0;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = -1;
  };

  // Serves `root`; HTTPS too when a certificate and key are given. `faults_json`, when not empty,
  // is the initial fault plan. Check ok() afterwards.
  explicit PackageServerProcess(const std::string& root, const std::string& cert_file = "",
                                const std::string& key_file = "",
                                const std::string& faults_json = "");
  ~PackageServerProcess();

  bool ok() const { return http_port_ > 0; }
  const std::string& error() const { return error_; }
  int http_port() const { return http_port_; }
  int https_port() const { return https_port_; }
  // Base URL plus `path` (which starts with '/').
  std::string http_url(const std::string& path = "") const;
  std::string https_url(const std::string& path = "") const;

  // Replaces the fault plan (JSON object keyed by path). False when the server refused it.
  bool SetFaults(const std::string& json);
  // Clears the faults and the request log.
  bool Reset();
  std::vector<Request> Requests();
  std::vector<Request> RequestsFor(const std::string& path);
  // The most requests that were in progress at once since start or Reset.
  int MaxActive();

  // Path of the built server program.
  static std::string ExecutablePath();

 private:
  bool Control(const std::string& method, const std::string& path, const std::string& body,
               std::string* answer);

  std::unique_ptr<TempDir> faults_dir_;  // holds the initial fault plan
  ChildProcess process_;
  int http_port_ = 0;
  int https_port_ = 0;
  std::string error_;
};

}  // namespace telvane::test
