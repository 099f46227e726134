// Signed packages: what the builder signs and how the installer's check decides over the bytes it
// downloaded, with keys from fixtures/signing (test keys only: "old" and "new" for a rotation,
// "other" for a stranger, and a P-384 key the builder must refuse).
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <ctime>
#include <filesystem>
#include <optional>

#include "engine/FileMd5Hex.h"
#include "engine/PackageSignature.h"
#include "tests/engine/EngineTestFiles.h"
#include "tests/support/FileContent.h"
#include "tests/support/TempDir.h"
#include "tools/package_builder/PackageBuilder.h"
#include "tools/package_builder/PackageSigner.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

// Signs small packages with named test keys and runs the signature check over the resulting bytes,
// or over altered and re-signed copies of them. The fixture's Build leaves manifest, configuration
// and signature document in members, which are empty until a test calls it. Time, accepted keys
// and the installed version reach the check as plain inputs, so a table row decides its own
// verdict without an installation. The other tests cover what the builder refuses to sign and
// which document forms the parser refuses.
std::string KeyFile(const std::string& name) {
  return std::string(TELVANE_SOURCE_DIR) + "/tests/tools/package_builder/fixtures/signing/" + name +
         ".pem";
}

// Reads the public key through the signer that loads the private one, so tests need no separate
// public key files. A failed load marks the test as failed but still returns, since ASSERT cannot
// be used in a function that returns a value.
std::string PublicKeyOf(const std::string& name) {
  PackageSigner signer;
  std::string error;
  EXPECT_TRUE(signer.Load(KeyFile(name), error)) << error;
  return signer.PublicKey();
}

class PackageSignatureTest : public testing::Test {
 protected:
  void SetUp() override {
    test::WriteFile(dir_.path() / "src" / "client.exe", test::MakeContent(30000, 1));
    test::WriteFile(dir_.path() / "src" / "bin" / "core.dll", test::MakeContent(9000, 2));
    options_.source = (dir_.path() / "src").string();
    options_.output = (dir_.path() / "www").string();
    options_.baseUrl = "https://example.test/pkg/";
    options_.signingKey = KeyFile("old");
    // The verdict table is built round this 7: an installed version of 6 or 7 lets the document
    // pass, and 8 makes it a rollback.
    options_.packageVersion = 7;
  }

  // An ASSERT that fails in here ends only this function; the calling test goes on with members
  // that may still be empty.
  void Build() {
    PackageBuilderResult result;
    std::string error;
    ASSERT_TRUE(PackageBuilder(options_).Build(result, error)) << error;
    manifest_ = test::ReadFile(result.manifestPath);
    config_ = test::ReadFile(result.configPath);
    ASSERT_FALSE(result.signaturePath.empty());
    // The signature lies beside the manifest under the same name plus ".sig".
    EXPECT_EQ(result.signaturePath, result.manifestPath + ".sig");
    signature_ = test::ReadFile(result.signaturePath);
  }

  test::TempDir dir_;
  PackageBuilderOptions options_;
  std::string manifest_, config_, signature_;
};

TEST_F(PackageSignatureTest, TheCheckAcceptsOnlyTheSignedBytesInTheirWindowAndVersion) {
  Build();
  // Read once and handed to each check, so the dated variants and the checks agree however long
  // the test takes.
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const std::string oldKey = PublicKeyOf("old"), newKey = PublicKeyOf("new");
  const std::string otherKey = PublicKeyOf("other");

  // Documents signed with the right key over other bytes, or dated otherwise.
  PackageSigner oldSigner;
  std::string error;
  ASSERT_TRUE(oldSigner.Load(KeyFile("old"), error)) << error;
  PackageSignature::Fields fields;
  // Takes the fields of the built document as the base for the variants below, so each variant
  // differs from it only in what is set explicitly.
  ASSERT_TRUE([&] {
    std::string_view part;
    std::string raw;
    return PackageSignature::Parse(signature_, fields, part, raw);
  }());
  EXPECT_EQ(fields.version, 7u);
  // Renders the fields, signs exactly that text and appends the signature line. The result has the
  // proper form and a true signature, so a refusal comes from what the fields say or from the key,
  // not from a damaged document.
  auto signedWith = [&](const PackageSigner& signer, PackageSignature::Fields f) {
    std::string raw, e;
    const std::string part = PackageSignature::SignedPart(f);
    EXPECT_TRUE(signer.Sign(part, raw, e)) << e;
    return part + PackageSignature::SignatureLine(raw);
  };
  PackageSignature::Fields overOther = fields;
  // 64 hex digits is the right length for a SHA-256, so the document still parses and fails only
  // when the digest is held against the manifest.
  overOther.manifestSha256 = std::string(64, 'a');
  PackageSignature::Fields expired = fields;
  expired.issued = now - 100;
  // One second past the end must already give kExpired, so the check grants no slack at this side
  // of the window.
  expired.expires = now - 1;
  PackageSignature::Fields future = fields;
  // The start lies two clock skews ahead, so allowing for one still leaves it in the future. The
  // end lies later still and plays no part in the refusal.
  future.issued = now + 2 * PackageSignature::kClockSkew;
  future.expires = now + 4 * PackageSignature::kClockSkew;
  PackageSigner newSigner;
  ASSERT_TRUE(newSigner.Load(KeyFile("new"), error)) << error;
  // Valid for longer than the installer accepts, and for exactly that long.
  PackageSignature::Fields tooLong = fields;
  tooLong.expires = tooLong.issued + PackageSignature::kMaxValidity + 1;
  PackageSignature::Fields longest = fields;
  longest.expires = longest.issued + PackageSignature::kMaxValidity;
  PackageSignature::Fields olderLong = fields;
  // The window reaches from 1000 seconds ago to 1000 seconds past the cap from now, the cap plus
  // 2000 in all. Now lies inside it, so only its length can be the reason for refusal.
  olderLong.issued = now - 1000;
  olderLong.expires = now + 1000 + PackageSignature::kMaxValidity;

  std::string manifestByte = manifest_;
  // Flips the lowest bit of the middle byte and keeps the length, so a check that compared sizes
  // alone would miss it.
  manifestByte[manifestByte.size() / 2] ^= 0x01;
  std::string configByte = config_;
  configByte[configByte.size() / 2] ^= 0x01;
  std::string signatureByte = signature_;
  // Ten bytes from the end lies within the signature text. Writing a 0 or a 1, whichever is not
  // there already, surely changes the byte yet keeps the form valid, so the verdict is
  // kBadSignature and not kMalformed.
  signatureByte[signatureByte.size() - 10] = signatureByte[signatureByte.size() - 10] == '0' ? '1' : '0';

  using V = PackageSignature::Verdict;
  const struct {
    const char* name;
    bool present;
    std::string document, manifest, config;
    std::vector<std::string> keys;
    std::uint64_t installed;
    V verdict;
    // Stands last with a default, so rows that do not test the issue time can leave it out. The 0
    // they pass is earlier than any current issue time and refuses nothing.
    std::int64_t installedIssued = 0;
  } cases[] = {
      {"as built", true, signature_, manifest_, config_, {oldKey}, 0, V::kValid},
      {"same version as installed", true, signature_, manifest_, config_, {oldKey}, 7, V::kValid},
      {"manifest changed by one byte", true, signature_, manifestByte, config_, {oldKey}, 0,
       V::kBadSignature},
      {"configuration changed", true, signature_, manifest_, configByte, {oldKey}, 0,
       V::kBadSignature},
      {"configuration missing", true, signature_, manifest_, "", {oldKey}, 0, V::kBadSignature},
      {"no document", false, "", manifest_, config_, {oldKey}, 0, V::kMissing},
      {"empty document", true, "", manifest_, config_, {oldKey}, 0, V::kMissing},
      {"truncated", true, signature_.substr(0, signature_.size() - 20), manifest_, config_,
       {oldKey}, 0, V::kMalformed},
      {"signature changed", true, signatureByte, manifest_, config_, {oldKey}, 0,
       V::kBadSignature},
      {"another key's signature", true, signature_, manifest_, config_, {otherKey}, 0,
       V::kBadSignature},
      {"right key over other bytes", true, signedWith(oldSigner, overOther), manifest_, config_,
       {oldKey}, 0, V::kBadSignature},
      {"expired", true, signedWith(oldSigner, expired), manifest_, config_, {oldKey}, 0,
       V::kExpired},
      {"dated in the future", true, signedWith(oldSigner, future), manifest_, config_, {oldKey},
       0, V::kNotYetValid},
      {"lower than the installed version", true, signature_, manifest_, config_, {oldKey}, 8,
       V::kRolledBack},
      // The installed version re-signed: only a document issued no earlier replaces it.
      {"same version issued before the installed one", true, signature_, manifest_, config_,
       {oldKey}, 7, V::kRolledBack, fields.issued + 1},
      {"same version issued as the installed one", true, signature_, manifest_, config_,
       {oldKey}, 7, V::kValid, fields.issued},
      {"same version issued after the installed one", true, signature_, manifest_, config_,
       {oldKey}, 7, V::kValid, fields.issued - 86400},
      {"higher version issued before the installed one", true, signature_, manifest_, config_,
       {oldKey}, 6, V::kValid, fields.issued + 86400},
      {"valid for longer than the cap", true, signedWith(oldSigner, tooLong), manifest_, config_,
       {oldKey}, 0, V::kTooLong},
      {"valid for longer than the cap, though issued long ago", true,
       signedWith(oldSigner, olderLong), manifest_, config_, {oldKey}, 0, V::kTooLong},
      {"valid for exactly the cap", true, signedWith(oldSigner, longest), manifest_, config_,
       {oldKey}, 0, V::kValid},
      {"huge document", true, signature_ + std::string(PackageSignature::kMaxSize, '#'), manifest_,
       config_, {oldKey}, 0, V::kMalformed},
      {"rotation: old key signs, profile has both", true, signature_, manifest_, config_,
       {newKey, oldKey}, 0, V::kValid},
      {"rotation: new key signs, profile has both", true, signedWith(newSigner, fields),
       manifest_, config_, {oldKey, newKey}, 0, V::kValid},
      {"rotation: old key signs, profile has only the new", true, signature_, manifest_, config_,
       {newKey}, 0, V::kBadSignature},
  };
  for (const auto& c : cases) {
    PackageSignature::Inputs in;
    in.present = c.present;
    in.document = c.document;
    in.keys = c.keys;
    in.manifest = c.manifest;
    in.config = c.config;
    in.now = now;
    in.lowestVersion = c.installed;
    // Version and issue time work as a pair. With 7 installed, a document issued one second before
    // the installed one is rolled back; with 6 installed, the higher version wins even if it was
    // issued a day earlier.
    in.lowestIssued = c.installedIssued;
    EXPECT_EQ(PackageSignature::Check(in), c.verdict) << c.name;
  }
  // The wording is compared in full, so rewording a reason text means changing it here as well.
  EXPECT_STREQ(PackageSignature::ReasonText(V::kTooLong), "validity too long");
  EXPECT_STREQ(PackageSignature::ReasonText(V::kRolledBack), "rolled back");
}

TEST_F(PackageSignatureTest, SigningNeedsAnExplicitVersionAndAValidityWithinTheCap) {
  const struct {
    const char* name;
    // Optional, so that "not given" and 0 are separate cases; both must be refused with the same
    // message.
    std::optional<std::uint64_t> version;
    std::int64_t validSeconds;
    const char* error;  // null: signed
  } cases[] = {
      {"no version", std::nullopt, 30 * 86400, "package version"},
      {"over the cap", 7, PackageSignature::kMaxValidity + 1, "at most 365 days"},
      {"ten years", 7, 3650 * 86400LL, "at most 365 days"},
      {"the cap", 7, PackageSignature::kMaxValidity, nullptr},
      // 0 is what an installer records as "nothing installed": it would never be held against.
      {"version 0", 0, 86400, "package version"},
      {"version 1", 1, 86400, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the row before wrote. "the cap" leaves a signature file behind, and without this
    // the refused "version 0" after it would find that file and fail.
    fs::remove_all(dir_.path() / "www");
    options_.packageVersion = c.version;
    options_.validSeconds = c.validSeconds;
    PackageBuilderResult result;
    std::string error;
    const bool built = PackageBuilder(options_).Build(result, error);
    if (c.error != nullptr) {
      EXPECT_FALSE(built);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
      EXPECT_FALSE(fs::exists(dir_.path() / "www" / "package" / "manifest.xml.sig"));
    } else {
      ASSERT_TRUE(built) << error;
      PackageSignature::Fields fields;
      std::string_view part;
      std::string raw;
      ASSERT_TRUE(PackageSignature::Parse(test::ReadFile(result.signaturePath), fields, part, raw));
      // A row without a version expects an error and never gets here, so the optional holds a
      // value.
      EXPECT_EQ(fields.version, *c.version);
      // The validity asked for is the exact distance between the two dates, with no rounding or
      // margin.
      EXPECT_EQ(fields.expires - fields.issued, c.validSeconds);
    }
  }
}

TEST_F(PackageSignatureTest, TheDocumentsFormIsExact) {
  Build();
  PackageSignature::Fields fields;
  std::string_view part;
  std::string raw;
  ASSERT_TRUE(PackageSignature::Parse(signature_, fields, part, raw));
  // A raw P-256 signature is two 32-byte numbers, 64 bytes in all; the DER form would vary in
  // length.
  EXPECT_EQ(raw.size(), 64u);
  // Changes the first match only. If the text is not found, the EXPECT fails and replace then
  // throws, so an outdated pattern cannot pass for a refused document.
  const auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = signature_;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // Parse gets no key, so these are refused by form alone. 99999999999999999999 has 20 digits, as
  // many as the largest 64-bit number, 18446744073709551615, so counting digits would not catch
  // the overflow. The "\r\n" case changes only the first line end.
  const std::string bad[] = {
      replaced("telvane-package-signature 1", "telvane-package-signature 2"),
      replaced("package-version 7", "package-version 07"),
      replaced("package-version 7", "package-version -7"),
      replaced("package-version 7", "package-version 99999999999999999999"),
      replaced("\nissued", "\nextra 1\nissued"),
      replaced("manifest-sha256 ", "manifest-sha256  "),
      replaced("\n", "\r\n"),
      signature_ + "\n",
      signature_.substr(0, signature_.size() - 1),
  };
  for (const std::string& text : bad) {
    EXPECT_FALSE(PackageSignature::Parse(text, fields, part, raw)) << text;
  }
}

TEST_F(PackageSignatureTest, SignedManifestsCarryEachFilesSha256) {
  Build();
  tinyxml2::XMLDocument doc;
  ASSERT_EQ(doc.Parse(manifest_.c_str()), tinyxml2::XML_SUCCESS);
  // Counted because a manifest without file elements would never enter the loop and would pass
  // unseen.
  int files = 0;
  for (const auto* file = doc.RootElement()->FirstChildElement(); file != nullptr;
       file = file->NextSiblingElement()) {
    const char* sha = file->Attribute("sha256");
    ASSERT_NE(sha, nullptr);
    const std::string name = file->FirstChildElement("name") != nullptr
                                 ? file->FirstChildElement("name")->GetText()
                                 : "";
    const fs::path source = name == "core.dll" ? dir_.path() / "src" / "bin" / "core.dll"
                                               : dir_.path() / "src" / "client.exe";
    // The digest is that of the unpacked source file, not of the archive that is downloaded.
    EXPECT_EQ(sha, FileSha256Hex(source.string())) << name;
    ++files;
  }
  EXPECT_EQ(files, 2);
}

TEST_F(PackageSignatureTest, OnlyP256PrivateKeysSign) {
  // Three ways to have no usable key: a key on the wrong curve, a path with no key file and a text
  // file that holds no key. The other options stay as SetUp made them, and each failure must come
  // with a message.
  for (const std::string& key : {KeyFile("p384"), KeyFile("missing"), std::string(TELVANE_SOURCE_DIR) + "/README.md"}) {
    options_.signingKey = key;
    PackageBuilderResult result;
    std::string error;
    EXPECT_FALSE(PackageBuilder(options_).Build(result, error)) << key;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace telvane
