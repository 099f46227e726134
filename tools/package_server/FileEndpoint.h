// FileEndpoint: serves the files under the package folder for every GET not taken by another
// module, with single byte ranges (206 + Content-Range; 416 when unsatisfiable) and the body
// faults of the request: stall, close after N bytes, ignored range, wrong Content-Length, a body
// without end. Every
// piece of a body goes through the server's total bandwidth limit.
// Paths that leave the folder (.. segments, links pointing outside) are not found.
#pragma once

#include <optional>
#include <string>

#include "tools/package_server/ServerContext.h"
#include "tools/package_server/ServerModule.h"

namespace telvane {

class FileEndpoint : public ServerModule {
 public:
  explicit FileEndpoint(ServerContext& context) : context_(context) {}
  void Register(httplib::Server& server) override;

  // The file a request path names inside `root`, or nothing when it is missing or outside.
  static std::optional<std::string> Resolve(const std::filesystem::path& root,
                                            const std::string& request_path);

 private:
  ServerContext& context_;
};

}  // namespace telvane
