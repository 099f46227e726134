#include "SetupDictionary.h"
namespace telvane {
bool FetchSetupDictionary(bool, const std::string&, bool&) { return false; }
bool ParseSetupDictionary(const std::string&, const std::string&, bool&) { return false; }
}  // namespace telvane
