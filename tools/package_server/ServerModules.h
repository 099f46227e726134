// CreateServerModules: the endpoint modules of the package server, in the order their routes are
// tried. The package-file endpoint is not listed: it answers every other GET and comes last.
#pragma once

#include <memory>
#include <vector>

#include "tools/package_server/ServerContext.h"
#include "tools/package_server/ServerModule.h"

namespace telvane {

std::vector<std::unique_ptr<ServerModule>> CreateServerModules(ServerContext& context);

}  // namespace telvane
