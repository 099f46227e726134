// TestCertificateAuthority: a throw-away certificate authority made with the openssl command in a
// folder, plus a server certificate it signed for 127.0.0.1 and localhost (IP and DNS subject
// alternative names). Trust ca_file() to accept the server; any other CA's clients reject it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace telvane::test {

class TestCertificateAuthority {
 public:
  // Writes ca.pem, ca.key, server.pem and server.key into `folder` (which must exist).
  explicit TestCertificateAuthority(const std::filesystem::path& folder);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  std::string ca_file() const { return (folder_ / "ca.pem").string(); }
  std::string cert_file() const { return (folder_ / "server.pem").string(); }
  std::string key_file() const { return (folder_ / "server.key").string(); }

 private:
  bool Openssl(const std::vector<std::string>& arguments);

  std::filesystem::path folder_;
  std::string error_;
};

}  // namespace telvane::test
