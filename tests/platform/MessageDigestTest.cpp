/*
 * Compares MD5 and SHA-256 results with known digests, then checks that a message fed through
 * Update in pieces ends in the same digest as one call of Of. The piecewise tests use generated
 * data and take Of as their reference, so they mean something only while the known digests match.
 */
#include "platform/Md5.h"
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace telvane {
namespace {

TEST(Md5, MatchesRfc1321TestSuite) {
  const struct {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(Md5::Of(c.input), c.digest) << c.input;
}

TEST(Md5, PiecewiseUpdatesEqualOneUpdate) {
  std::string data(200000, '\0');
  // The factor 31 is odd, so the byte values repeat only every 256 positions; neighbouring 64-byte
  // blocks differ, and a skipped or swapped block changes the digest.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 + 7);
  Md5 md5;
  // Pieces of 63 bytes are one short of MD5's 64-byte block, so the boundary moves through the
  // block from call to call. The last piece is shorter: 200000 = 3174 * 63 + 38.
  for (size_t pos = 0; pos < data.size(); pos += 63) {
    md5.Update(data.data() + pos, std::min<size_t>(63, data.size() - pos));
  }
  EXPECT_EQ(md5.HexDigest(), Md5::Of(data));
}

TEST(Sha256, MatchesFips180Examples) {
  const std::string million(1000000, 'a');
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Sha256::Of(c.input), c.digest) << c.input.size();
}

TEST(Sha256, RawDigestIsTheHexDigestsBytesAndPiecesEqualTheWhole) {
  std::string data(100000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13 + 5);
  Sha256 pieces;
  // 4097 is 64 blocks of 64 bytes plus one byte, so a call can both complete a partly filled block
  // and take whole blocks directly from the input.
  for (size_t pos = 0; pos < data.size(); pos += 4097) {
    pieces.Update(data.data() + pos, std::min<size_t>(4097, data.size() - pos));
  }
  const std::string raw = pieces.Digest();
  ASSERT_EQ(raw.size(), 32u);
  EXPECT_EQ(MessageDigest::Hex(raw), Sha256::Of(data));
}

}  // namespace
}  // namespace telvane
