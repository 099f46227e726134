// PackageServer: the local package server used by the tests and the demo. Serves a package folder
// over HTTP and (with a certificate and key) HTTPS on one host, with byte ranges, per-path faults,
// a total bandwidth limit and a request log (see FaultPlan, RequestLog, ControlEndpoint). Endpoint
// modules come from CreateServerModules; the package files answer every other GET. Port 0 picks a
// free port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/package_server/ServerContext.h"
#include "tools/package_server/ServerModule.h"

namespace httplib {
class Server;
}

namespace telvane {

struct PackageServerOptions {
  std::string root;  // package folder
  std::string host = "127.0.0.1";
  int http_port = 0;            // 0: any free port; negative: no HTTP server
  int https_port = 0;           // 0: any free port; negative or no cert/key: no HTTPS server
  std::string cert_file;        // PEM server certificate (chain)
  std::string key_file;         // PEM private key
  std::string faults_file;      // initial fault plan (JSON), optional
  std::string dictionary_file;  // answer of the setup dictionary service, optional
  std::string appinfo_file;     // answer of the application-information service, optional
  std::string profile_file;     // deployment profile for the signed services' paths and
                                // tokens; default: the process's profile
  std::int64_t bandwidth = 0;   // bytes per second of every answer together; 0: no limit
};

class PackageServer {
 public:
  explicit PackageServer(PackageServerOptions options);
  ~PackageServer();
  PackageServer(const PackageServer&) = delete;
  PackageServer& operator=(const PackageServer&) = delete;

  // Binds the listeners and starts serving. False with `error` set when anything fails.
  bool Start(std::string& error);
  // Ends every wait and connection, then the listeners. Also run by the destructor.
  void Stop();

  int http_port() const { return http_port_; }    // 0 when not serving HTTP
  int https_port() const { return https_port_; }  // 0 when not serving HTTPS
  ServerContext& context() { return context_; }

 private:
  void Configure(httplib::Server& server);
  bool Bind(httplib::Server& server, int wanted, int& bound, std::string& error);

  PackageServerOptions options_;
  ServerContext context_;
  std::vector<std::unique_ptr<ServerModule>> modules_;
  std::unique_ptr<ServerModule> files_;  // the package files; their catch-all route goes last
  std::unique_ptr<httplib::Server> http_;
  std::unique_ptr<httplib::Server> https_;
  std::vector<std::thread> threads_;
  int http_port_ = 0;
  int https_port_ = 0;
};

}  // namespace telvane
