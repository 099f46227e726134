/*
 * Runs the openssl command to make a certificate authority and then server certificates signed by
 * it. The constructor creates the authority first, since Issue needs ca.pem and ca.key. The first
 * failure is kept in error_, which is never cleared, so ok() stays false and later Issue calls
 * return at once.
 */
#include "tests/support/TestCertificateAuthority.h"

#include <fstream>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace telvane::test {

// The arguments must not be empty: the first one names the failed step, as in "openssl req
// failed".
bool TestCertificateAuthority::Openssl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (ChildProcess::Run(argv) == 0) return true;
  error_ = "openssl " + arguments.front() + " failed";
  return false;
}

TestCertificateAuthority::TestCertificateAuthority(const std::filesystem::path& folder)
    : folder_(folder) {
  const std::string dir = folder_.string() + "/";
  // RSA keys: Wine's certificate chain check now and then refuses a valid ECDSA signature, so EC
  // keys would make the Windows runs flaky.
  Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + "ca.key", "-out",
           dir + "ca.pem", "-days", "7", "-subj", "/CN=Telvane Test CA", "-addext",
           "basicConstraints=critical,CA:TRUE", "-addext",
           "keyUsage=critical,keyCertSign,cRLSign"}) &&
      Issue("server", "IP:127.0.0.1,DNS:localhost");
}

// A stem of "other" leaves other.ext, other.key, other.csr and other.pem in the folder; using a
// stem again overwrites them.
bool TestCertificateAuthority::Issue(const std::string& stem, const std::string& names) {
  if (!ok()) return false;
  const std::string dir = folder_.string() + "/";
  {
    // Binary: line ends stay "\n" in a Windows build too, as openssl expects.
    std::ofstream ext(dir + stem + ".ext", std::ios::binary | std::ios::trunc);
    ext << "basicConstraints=CA:FALSE\n"
           "keyUsage=critical,digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\n"
           "subjectAltName="
        << names << "\n";
    if (!ext.flush()) {
      error_ = "cannot write " + dir + stem + ".ext";
      return false;
    }
  }
  // The first command makes the key and the request, the second signs it. The extensions, and with
  // them the names, come from the .ext file, not the request.
  return Openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", dir + stem + ".key", "-out",
                  dir + stem + ".csr", "-subj", "/CN=127.0.0.1"}) &&
         Openssl({"x509", "-req", "-in", dir + stem + ".csr", "-CA", dir + "ca.pem", "-CAkey",
                  dir + "ca.key", "-CAcreateserial", "-out", dir + stem + ".pem", "-days", "7",
                  "-extfile", dir + stem + ".ext"});
}

}  // namespace telvane::test
