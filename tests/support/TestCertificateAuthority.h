// TestCertificateAuthority: a throw-away certificate authority made with the openssl command in a
// folder, plus a server certificate it signed for 127.0.0.1 and localhost (IP and DNS subject
// alternative names). Trust ca_file() to accept the server; any other CA's clients reject it.
// Issue signs further server certificates with other names (e.g. one a client must refuse for
// carrying none of the names it connects to).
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

  // Signs a server certificate for `names` (subject alternative names in openssl's form, e.g.
  // "DNS:other.invalid") as <stem>.pem with its key <stem>.key in the folder; false on failure
  // (see error()).
  bool Issue(const std::string& stem, const std::string& names);
  std::string cert_file(const std::string& stem) const {
    return (folder_ / (stem + ".pem")).string();
  }
  std::string key_file(const std::string& stem) const {
    return (folder_ / (stem + ".key")).string();
  }

 private:
  bool Openssl(const std::vector<std::string>& arguments);

  std::filesystem::path folder_;
  std::string error_;
};

}  // namespace telvane::test
