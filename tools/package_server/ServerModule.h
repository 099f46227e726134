// ServerModule: one group of endpoints of the package server. Register() adds its routes to a
// server; it is called once for the HTTP and once for the HTTPS server, so handlers must not keep
// per-server state. Modules are listed in ServerModules.cpp.
#pragma once

namespace httplib {
class Server;
}

namespace telvane {

class ServerModule {
 public:
  virtual ~ServerModule() = default;
  virtual void Register(httplib::Server& server) = 0;
};

}  // namespace telvane
