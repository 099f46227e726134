// PackageServerProcess: runs the built telvane-package-server for one test on 127.0.0.1 with
// ephemeral ports, waiting for its "listening" line (no sleeps). Offers the base URLs, setting
// faults at run time and reading the server's request log. The server ends with the object.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace telvane::test {

class PackageServerProcess {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::string range;  // Range header as sent; empty when absent
    std::string connection;  // the client's address and port: one value per connection
    int status = 0;
    std::int64_t start_ms = 0;
    std::int64_t end_ms = -1;
    std::int64_t bytes = 0;  // body bytes of a file answer the server handed to the connection
  };

  // A request the setup dictionary service answered.
  struct DictionaryRequest {
    std::string environment;  // "production" or "test"
    std::string path;
    int status = 0;
    std::string content_type;
    std::string body;
    std::string version;  // of the signature header
    std::string app_name;
  };

  // A request the application-information or install-report service received.
  struct ServiceRequest {
    std::string environment;  // "production" or "test"
    std::string path;
    int status = 0;
    bool accepted = false;  // the signature was good
    std::string body;
    std::string version;  // of the signature header
    std::string app_name;
    std::map<std::string, std::string> headers;  // the signature's sign shows as "hidden"
  };

  struct Options {
    std::string cert_file;  // with key_file: HTTPS too
    std::string key_file;
    std::string faults_json;      // initial fault plan; empty: none
    std::string dictionary_json;  // the dictionary service's answer; empty: none
    // Deployment profile values (URLs and tokens) for the dictionary, application-information
    // and install-report services; empty: the server takes the process's profile
    // (TELVANE_PROFILE, else the compiled one).
    std::map<std::string, std::string> profile;
    std::string appinfo_json;    // the application-information answer; empty: the server's default
    std::int64_t bandwidth = 0;  // bytes per second of all answers together; 0: no limit
  };

  // The server's total bandwidth limit and what went through it.
  struct Bandwidth {
    std::int64_t bytes_per_second = -1;  // -1: could not be read
    std::int64_t bytes_sent = 0;
    std::int64_t pieces_delayed = 0;
  };

  // Serves `root`; HTTPS too when a certificate and key are given. `faults_json`, when not empty,
  // is the initial fault plan. Check ok() afterwards.
  explicit PackageServerProcess(const std::string& root, const std::string& cert_file = "",
                                const std::string& key_file = "",
                                const std::string& faults_json = "");
  PackageServerProcess(const std::string& root, const Options& options);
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
  // Sets the total bandwidth limit (bytes per second, 0: none); Reset restores the start value.
  bool SetBandwidth(std::int64_t bytes_per_second);
  Bandwidth BandwidthFigures();

  // The dictionary service: its answer from now on; its tokens ("dictionary_token",
  // "dictionary_token_test"; either); the requests it answered, in arrival order; forgetting them.
  bool SetDictionaryAnswer(const std::string& answer);
  bool SetDictionaryTokens(const std::map<std::string, std::string>& tokens);
  std::vector<DictionaryRequest> DictionaryRequests();
  bool ResetDictionaryRequests();

  // The application-information ("appinfo") and install-report ("report") services: the answer
  // from now on; the tokens ("<service>_token", "<service>_token_test"; either); the requests
  // received, in arrival order; forgetting them.
  bool SetServiceAnswer(const std::string& service, const std::string& answer);
  bool SetServiceTokens(const std::string& service,
                        const std::map<std::string, std::string>& tokens);
  std::vector<ServiceRequest> ServiceRequests(const std::string& service);
  bool ResetServiceRequests(const std::string& service);

  // Path of the built server program.
  static std::string ExecutablePath();

  // One control request ("GET" or "POST" with `body`) to `path` (with its query) on the plain
  // HTTP port; true on a 200 answer. `answer`, when given, receives the answer's body.
  bool Control(const std::string& method, const std::string& path, const std::string& body,
               std::string* answer);

 private:
  std::unique_ptr<TempDir> files_dir_;  // holds the initial fault plan, dictionary and profile
  ChildProcess process_;
  int http_port_ = 0;
  int https_port_ = 0;
  std::string error_;
};

}  // namespace telvane::test
