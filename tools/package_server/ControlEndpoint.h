// ControlEndpoint: lets tests steer the package server while it runs.
//   POST /__control/faults    JSON fault plan (see FaultPlan); replaces the current one
//   GET  /__control/requests  {"max_active": n, "requests": [{"method", "path", "range",
//                             "status", "start_ms", "end_ms"}, ...]} in arrival order
//   POST /__control/reset     clears the request log and the faults; the bandwidth limit goes
//                             back to the start value and its counters to 0
//   POST /__control/bandwidth {"bytes_per_second": n} sets the total limit (0: none)
//   GET  /__control/bandwidth {"bytes_per_second": n, "bytes_sent": n, "pieces_delayed": n}
// Control requests are neither logged nor subject to faults.
#pragma once

#include "tools/package_server/ServerContext.h"
#include "tools/package_server/ServerModule.h"

namespace telvane {

class ControlEndpoint : public ServerModule {
 public:
  static constexpr const char* kPrefix = "/__control/";

  explicit ControlEndpoint(ServerContext& context) : context_(context) {}
  void Register(httplib::Server& server) override;

 private:
  ServerContext& context_;
};

}  // namespace telvane
