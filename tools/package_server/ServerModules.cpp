/*
 * Builds the endpoint modules in a fixed order and passes their ownership to the caller. The order
 * matters because routes are tried in the order they were added.
 */
#include "tools/package_server/ServerModules.h"

#include "tools/package_server/AnalyticsCollector.h"
#include "tools/package_server/ControlEndpoint.h"
#include "tools/package_server/DictionaryEndpoint.h"
#include "tools/package_server/EchoEndpoint.h"
#include "tools/package_server/SignedServiceEndpoint.h"

namespace telvane {

std::vector<std::unique_ptr<ServerModule>> CreateServerModules(ServerContext& context) {
  std::vector<std::unique_ptr<ServerModule>> modules;
  // One line per module.
  modules.push_back(std::make_unique<ControlEndpoint>(context));
  modules.push_back(std::make_unique<EchoEndpoint>());
  modules.push_back(std::make_unique<AnalyticsCollector>(context));
  modules.push_back(std::make_unique<DictionaryEndpoint>(context));
  // One class serves both stores; its control routes contain the store's name, so the two names
  // must differ.
  modules.push_back(std::make_unique<SignedServiceEndpoint>(context.appinfo()));
  modules.push_back(std::make_unique<SignedServiceEndpoint>(context.report()));
  return modules;
}

}  // namespace telvane
