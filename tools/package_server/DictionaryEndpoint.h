// DictionaryEndpoint: the package server's stand-in for the setup dictionary service.
//   POST <production path>  requests signed with the production token
//   POST <test path>        requests signed with the test token
// The paths are those of the deployment profile's dictionary URLs, the tokens its dictionary
// tokens (see DictionaryStore). A request without exactly one signature header, signed with the
// other environment's or any wrong token, or whose time is more than kMaxSkewSeconds away from
// the server's clock, is answered 403. A good one gets the configured answer verbatim as
// application/json (404 while none is configured). Every answered request is recorded.
//   POST /__control/dictionary/answer    the body becomes the answer (any bytes)
//   POST /__control/dictionary/tokens    {"dictionary_token", "dictionary_token_test"} (either)
//   GET  /__control/dictionary/requests  [{"environment", "path", "status", "content_type",
//                                        "body", "version", "app_name"}, ...] in arrival order
//   POST /__control/dictionary/reset     forgets the recorded requests
#pragma once

#include <cstdint>

#include "tools/package_server/ServerContext.h"
#include "tools/package_server/ServerModule.h"

namespace telvane {

class DictionaryEndpoint : public ServerModule {
 public:
  static constexpr std::int64_t kMaxSkewSeconds = 300;

  explicit DictionaryEndpoint(ServerContext& context) : context_(context) {}
  void Register(httplib::Server& server) override;

 private:
  ServerContext& context_;
};

}  // namespace telvane
