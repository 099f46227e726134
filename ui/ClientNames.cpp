#include "ClientNames.h"
namespace telvane {
std::string ClientWindowClass() { return "TelvaneClientWindow"; }
std::string ClientExecutableName() { return "TelvaneClient"; }
std::string SecondExecutableName() { return "TelvaneClientHelper"; }
}  // namespace telvane
