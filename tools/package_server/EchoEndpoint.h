// EchoEndpoint: GET or POST /__echo answers with what it received as JSON: {"method", "path",
// "body", "headers": {lower-case name: value, ...}}. Lets tests see exactly what a client sent.
// Echo requests are logged and subject to faults like any other path.
#pragma once

#include "tools/package_server/ServerModule.h"

namespace telvane {

class EchoEndpoint : public ServerModule {
 public:
  void Register(httplib::Server& server) override;
};

}  // namespace telvane
