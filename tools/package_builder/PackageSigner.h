// PackageSigner: signs a package's signature document with the operator's ECDSA P-256 private key
// (a PEM file, as `openssl ecparam -name prime256v1 -genkey` or `openssl genpkey` write it) through
// OpenSSL. Load refuses any other key; Sign gives the 64 bytes r || s over SHA-256 of the data, the
// form the installer verifies; PublicKey gives the DER SubjectPublicKeyInfo that goes into the
// installer's deployment profile. Not copyable; one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace telvane {

class PackageSigner {
 public:
  PackageSigner();
  ~PackageSigner();
  PackageSigner(const PackageSigner&) = delete;
  PackageSigner& operator=(const PackageSigner&) = delete;

  bool Load(const std::string& pemPath, std::string& error);
  bool Sign(std::string_view data, std::string& rawSignature, std::string& error) const;
  std::string PublicKey() const;  // empty before a successful Load

 private:
  struct Key;
  std::unique_ptr<Key> key_;
};

}  // namespace telvane
