// TestPackageSigner: signs test packages the way the package builder does, with the openssl
// command (which a Windows build's tests reach through the process broker), so the signed-package
// tests run the same on both systems. Keys are the builder tests' fixture keys (test keys only).
#pragma once

#include <filesystem>
#include <string>

#include "engine/PackageSignature.h"

namespace telvane::test {

class TestPackageSigner {
 public:
  // `work`: a folder for the commands' files.
  explicit TestPackageSigner(std::filesystem::path work) : work_(std::move(work)) {}

  // The PEM private key of the fixture key `name` ("old", "new", "other", "p384").
  static std::string KeyFile(const std::string& name);

  // The DER SubjectPublicKeyInfo of a PEM private key; empty when openssl fails.
  std::string PublicKeyDer(const std::string& pemFile) const;
  // The whole signature document for `fields`, signed with the key; empty when openssl fails.
  std::string Document(const PackageSignature::Fields& fields, const std::string& pemFile) const;

 private:
  std::filesystem::path work_;
};

}  // namespace telvane::test
