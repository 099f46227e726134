// (placeholder until the setup dictionary lands)
#pragma once
#include <string>
namespace telvane {
bool FetchSetupDictionary(bool testMode, const std::string& appName, bool& autoAgree);
bool ParseSetupDictionary(const std::string& answer, const std::string& appName, bool& autoAgree);
}  // namespace telvane
