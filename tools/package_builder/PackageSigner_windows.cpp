// The Windows build of the package builder does not sign: signing reads the operator's PEM key
// with OpenSSL, which only the Linux build links. Load says so; nothing else is reached.
#include "tools/package_builder/PackageSigner.h"

namespace telvane {

struct PackageSigner::Key {};

PackageSigner::PackageSigner() = default;
PackageSigner::~PackageSigner() = default;

bool PackageSigner::Load(const std::string&, std::string& error) {
  error = "this build of the package builder cannot sign; sign with the Linux build";
  return false;
}

bool PackageSigner::Sign(std::string_view, std::string&, std::string& error) const {
  error = "this build of the package builder cannot sign";
  return false;
}

std::string PackageSigner::PublicKey() const {
  return std::string();
}

}  // namespace telvane
