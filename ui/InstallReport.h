// InstallReport: the body of the install report - a flag member 1 and a data member holding the
// application name and the machine's hardware address - written with jsoncpp's styled writer.
#pragma once

#include <string>

namespace telvane {

std::string InstallReportBody(const std::string& appName, const std::string& machineAddress);

}  // namespace telvane
