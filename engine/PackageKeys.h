// PackageKeys: the package signing keys the deployment profile carries, as SetupEngine takes them
// (DER SubjectPublicKeyInfo bytes). The profile holds up to two, base64; empty ones are left out,
// so a profile without keys yields none and packages are used unsigned. A key that is not valid
// base64 is handed on as it stands: it verifies no signature, so a damaged profile refuses every
// package rather than quietly turning the check off.
#pragma once

#include <string>
#include <vector>

namespace telvane {

class DeploymentProfile;

std::vector<std::string> PackageKeysFromProfile(const DeploymentProfile& profile);

}  // namespace telvane
