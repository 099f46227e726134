/*
 * Checks ECDSA P-256 signature verification against key, message and signature files read from the
 * fixture folder. One test varies a single input at a time from a combination that verifies, so
 * each refusal can be traced to that change. The other asks separately which encoded keys are
 * usable at all, which tells a refused key form apart from a signature that does not match.
 */
#include "platform/EcdsaVerifier.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace telvane {
namespace {

// Keys made by `openssl` (P-256 a and b, a's compressed form, a P-384 key) and a's signature of
// message.txt (r || s, taken from the DER signature `openssl dgst -sha256 -sign` wrote).
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(TELVANE_SOURCE_DIR) + "/tests/platform/fixtures/ecdsa/" + name,
                   std::ios::binary);
  // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions that
  // return void.
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EcdsaVerifier, AcceptsOnlyTheSignersKeyOverTheExactBytes) {
  const std::string keyA = Fixture("key-a.der");
  const std::string keyB = Fixture("key-b.der");
  const std::string message = Fixture("message.txt");
  const std::string signature = Fixture("signature-a.bin");
  // The offsets below count on this size: r takes bytes 0 to 31 and s bytes 32 to 63, so changing
  // byte 40 alters s, and 63 bytes is one short.
  ASSERT_EQ(signature.size(), EcdsaVerifier::kSignatureSize);

  std::string oneByteChanged = message;
  oneByteChanged[3] ^= 0x01;
  std::string flippedSignature = signature;
  flippedSignature[40] ^= 0x80;
  std::string offCurve = keyA;  // the right form, a point that is not on the curve
  // The last byte belongs to the y coordinate, so header and length still look right and only a
  // check of the point itself can refuse the key.
  offCurve[offCurve.size() - 1] ^= 0x01;

  const struct {
    const char* name;
    std::string key, message, signature;
    bool valid;
  } cases[] = {
      {"signer's key, exact bytes", keyA, message, signature, true},
      {"message changed by one byte", keyA, oneByteChanged, signature, false},
      {"message with a byte more", keyA, message + "\n", signature, false},
      {"other key", keyB, message, signature, false},
      {"signature changed", keyA, message, flippedSignature, false},
      {"signature truncated", keyA, message, signature.substr(0, 63), false},
      {"signature with a byte more", keyA, message, signature + "x", false},
      {"empty signature", keyA, message, "", false},
      {"all-zero signature", keyA, message, std::string(64, '\0'), false},
      {"compressed key form", Fixture("key-a-compressed.der"), message, signature, false},
      {"P-384 key", Fixture("key-p384.der"), message, signature, false},
      {"point off the curve", offCurve, message, signature, false},
      {"key with a byte more", keyA + "x", message, signature, false},
      {"empty key", "", message, signature, false},
  };
  for (const auto& c : cases) {
    // The compressed row uses the signer's own key in another encoding, so it is refused for its
    // form, not for a mismatch.
    EXPECT_EQ(EcdsaVerifier::Verify(c.key, c.message, c.signature), c.valid) << c.name;
  }
}

TEST(EcdsaVerifier, UsableKeysAreUncompressedP256Points) {
  const std::string keyA = Fixture("key-a.der");
  EXPECT_TRUE(EcdsaVerifier::IsUsableKey(keyA));
  EXPECT_TRUE(EcdsaVerifier::IsUsableKey(Fixture("key-b.der")));
  EXPECT_FALSE(EcdsaVerifier::IsUsableKey(Fixture("key-a-compressed.der")));
  EXPECT_FALSE(EcdsaVerifier::IsUsableKey(Fixture("key-p384.der")));
  // The uncompressed P-256 public key takes 91 bytes in DER, a 26-byte header and a 65-byte point;
  // 90 cuts off the last byte.
  EXPECT_FALSE(EcdsaVerifier::IsUsableKey(keyA.substr(0, 90)));
}

}  // namespace
}  // namespace telvane
