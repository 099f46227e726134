/*
 * Makes signed documents and public keys for tests by running the openssl command on files in one
 * work folder. Document has the signed part signed, then converts openssl's DER answer to the
 * fixed 64-byte form before appending the signature line. A failed command or conversion gives an
 * empty string. The file names are fixed, so calls that share a folder must not overlap.
 */
#include "tests/engine/TestPackageSigner.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/NativePath.h"
#include "tests/engine/EngineTestFiles.h"
#include "tests/support/ChildProcess.h"

namespace telvane::test {

namespace {

// One DER INTEGER at `pos` of `der` as 32 big-endian bytes; false when it is not one or too long.
bool TakeInteger(std::string_view der, std::size_t& pos, std::string& out) {
  if (pos + 2 > der.size() || der[pos] != 0x02) return false;
  const auto length = static_cast<unsigned char>(der[pos + 1]);
  pos += 2;
  // 33 allows for the zero byte DER puts before a 32-byte value whose top bit is set. Shorter
  // values are padded on the left below: 31 bytes get one zero.
  if (length > 33 || pos + length > der.size()) return false;
  std::string_view value = der.substr(pos, length);
  pos += length;
  while (value.size() > 32 && value.front() == '\0') value.remove_prefix(1);
  if (value.size() > 32) return false;
  out = std::string(32 - value.size(), '\0') + std::string(value);
  return true;
}

// ECDSA's DER form (SEQUENCE of r and s) as r || s, 64 bytes; empty when it is not that form.
std::string RawSignature(std::string_view der) {
  // One length byte is enough: two integers of at most 2 + 33 bytes make 70, below the 128 where
  // DER needs a longer length.
  if (der.size() < 8 || der[0] != 0x30 || static_cast<unsigned char>(der[1]) != der.size() - 2) {
    return std::string();
  }
  std::size_t pos = 2;
  std::string r;
  std::string s;
  if (!TakeInteger(der, pos, r) || !TakeInteger(der, pos, s) || pos != der.size()) {
    return std::string();
  }
  return r + s;
}

}  // namespace

std::string TestPackageSigner::KeyFile(const std::string& name) {
  return std::string(TELVANE_SIGNING_KEYS) + "/" + name + ".pem";
}

std::string TestPackageSigner::PublicKeyDer(const std::string& pemFile) const {
  const std::filesystem::path out = work_ / "public.der";
  std::filesystem::remove(out);
  if (ChildProcess::Run({"openssl", "pkey", "-in", pemFile, "-pubout", "-outform", "DER", "-out",
                         NativePath::ToText(out)}) != 0) {
    return std::string();
  }
  return ReadFile(out);
}

std::string TestPackageSigner::Document(const PackageSignature::Fields& fields,
                                        const std::string& pemFile) const {
  const std::string signedPart = PackageSignature::SignedPart(fields);
  const std::filesystem::path in = work_ / "signed-part.txt";
  const std::filesystem::path out = work_ / "signature.der";
  WriteFile(in, signedPart);
  // Removed first, so the signature read below can only come from this run.
  std::filesystem::remove(out);
  if (ChildProcess::Run({"openssl", "dgst", "-sha256", "-sign", pemFile, "-out",
                         NativePath::ToText(out), NativePath::ToText(in)}) != 0) {
    return std::string();
  }
  const std::string raw = RawSignature(ReadFile(out));
  if (raw.empty()) return std::string();
  return signedPart + PackageSignature::SignatureLine(raw);
}

}  // namespace telvane::test
