// SignedServiceEndpoint: the package server's stand-in for one signed web service of the
// installer's completion step (the application-information or the install-report service; see
// SignedServiceStore). With <name> the service's name:
//   POST <production path>  requests signed with the production token
//   POST <test path>        requests signed with the test token
// The paths are those of the deployment profile's URLs for the service, the tokens its tokens. A
// request without exactly one signature header, signed with the other environment's or any wrong
// token, or whose time is more than kMaxSkewSeconds away from the server's clock, is answered 403.
// A good one gets the service's answer verbatim with 200 as application/json. Every request to
// the two paths is recorded, accepted or not.
//   POST /__control/<name>/answer    the body becomes the answer (any bytes)
//   POST /__control/<name>/tokens    {"<name>_token", "<name>_token_test"} (either)
//   GET  /__control/<name>/requests  {"requests": [{"environment", "path", "status", "accepted",
//                                    "body", "version", "app_name", "headers": {name: value}}]}
//                                    in arrival order; the signature's sign is shown as "hidden"
//   POST /__control/<name>/reset     forgets the recorded requests
#pragma once

#include <cstdint>

#include "tools/package_server/ServerModule.h"
#include "tools/package_server/SignedServiceStore.h"

namespace telvane {

class SignedServiceEndpoint : public ServerModule {
 public:
  static constexpr std::int64_t kMaxSkewSeconds = 300;

  explicit SignedServiceEndpoint(SignedServiceStore& store) : store_(store) {}
  void Register(httplib::Server& server) override;

 private:
  SignedServiceStore& store_;
};

}  // namespace telvane
