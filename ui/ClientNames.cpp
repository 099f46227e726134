#include "ui/ClientNames.h"

#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {
// TELVANE_EXECUTABLE_SUFFIX comes from the build: "" on Linux, ".exe" on Windows.
constexpr ScrambledLiteral kWindowClass("TelvaneClientWindow");
constexpr ScrambledLiteral kClientExecutable("TelvaneClient" TELVANE_EXECUTABLE_SUFFIX);
constexpr ScrambledLiteral kSecondExecutable("TelvaneClientHelper" TELVANE_EXECUTABLE_SUFFIX);
}  // namespace

std::string ClientWindowClass() {
  return kWindowClass.str();
}
std::string ClientExecutableName() {
  return kClientExecutable.str();
}
std::string SecondExecutableName() {
  return kSecondExecutable.str();
}

}  // namespace telvane
