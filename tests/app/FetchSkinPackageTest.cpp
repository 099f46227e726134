// The skin fetch against the local package server over HTTPS (test CA), with the skin URL
// templates of a test deployment profile: own skin, fallback to the default, the default failing
// in any letter case, the test templates, names that must stay one path segment, error pages.
#include "app/FetchSkinPackage.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "net/TransferLibrary.h"
#include "tests/support/FileContent.h"
#include "tests/support/OversizedAnswer.h"
#include "tests/support/PackageServerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestProfile.h"

namespace telvane {
namespace {

struct Shared {
  test::TempDir dir;
  std::unique_ptr<test::TestCertificateAuthority> ca;
  std::unique_ptr<test::PackageServerProcess> server;
  std::filesystem::path root;
  std::filesystem::path temp;
};

Shared* g_shared = nullptr;

// One server per process; the profile (read once per process) points the templates at it.
class ServerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_shared = new Shared;
    const auto& base = g_shared->dir.path();
    std::filesystem::create_directories(base / "ca");
    g_shared->root = base / "root";
    g_shared->temp = base / "temp";
    std::filesystem::create_directories(g_shared->root);
    std::filesystem::create_directories(g_shared->temp);
    g_shared->ca = std::make_unique<test::TestCertificateAuthority>(base / "ca");
    ASSERT_TRUE(g_shared->ca->ok()) << g_shared->ca->error();
    g_shared->server = std::make_unique<test::PackageServerProcess>(
        g_shared->root.string(), g_shared->ca->cert_file(), g_shared->ca->key_file());
    ASSERT_TRUE(g_shared->server->ok()) << g_shared->server->error();
    ASSERT_TRUE(test::TestProfile::Activate(
        base / "profile.json",
        {{"skin_url_template", g_shared->server->https_url("/skins/%s/skin.zip")},
         {"skin_url_template_test", g_shared->server->https_url("/test/skins/%s/skin.zip")},
         {"ca_bundle", g_shared->ca->ca_file()}}));
    setenv("TMPDIR", g_shared->temp.c_str(), 1);
    ASSERT_TRUE(TransferLibrary::Init());
  }
  void TearDown() override {
    delete g_shared;
    g_shared = nullptr;
  }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ServerEnvironment);

using test::ReadFile;

class FetchSkinPackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(g_shared, nullptr);
    ASSERT_TRUE(g_shared->server->Reset());
    std::filesystem::remove_all(g_shared->root);
    std::filesystem::remove(g_shared->temp / "skin.zip");
  }

  // Places a skin archive (any bytes do) where the server serves it.
  void PutSkin(const std::string& relative, const std::string& content) {
    const auto path = g_shared->root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  std::vector<std::string> RequestedPaths() {
    std::vector<std::string> paths;
    for (const auto& request : g_shared->server->Requests()) paths.push_back(request.path);
    return paths;
  }

  std::string Archive() const { return (g_shared->temp / "skin.zip").string(); }
};

TEST_F(FetchSkinPackageTest, NameWithItsOwnSkinGetsItInTheTemporaryFolder) {
  PutSkin("skins/acme/skin.zip", "acme skin");
  PutSkin("skins/vorta/skin.zip", "default skin");
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(FetchSkinPackage("acme", false));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::string(g_skinZipPath), Archive());
  EXPECT_EQ(ReadFile(Archive()), "acme skin");
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/skins/acme/skin.zip"}));
  EXPECT_EQ(out, "skin url: " + g_shared->server->https_url("/skins/acme/skin.zip") + "\n");
}

TEST_F(FetchSkinPackageTest, NameWithoutASkinFallsBackToTheDefaultOnce) {
  PutSkin("skins/vorta/skin.zip", "default skin");
  EXPECT_TRUE(FetchSkinPackage("nobody", false));
  EXPECT_EQ(ReadFile(Archive()), "default skin");  // the 404 body was replaced
  EXPECT_EQ(RequestedPaths(),
            (std::vector<std::string>{"/skins/nobody/skin.zip", "/skins/vorta/skin.zip"}));
}

TEST_F(FetchSkinPackageTest, TheDefaultNameFailingInAnyLetterCaseHasNoFallback) {
  for (const std::string name : {"vorta", "VORTA", "Vorta", "vOrTa"}) {
    ASSERT_TRUE(g_shared->server->Reset());
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(FetchSkinPackage(name, false)) << name;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/skins/" + name + "/skin.zip"}));
    EXPECT_NE(out.find("skin fetch failed: "), std::string::npos) << out;
  }
}

TEST_F(FetchSkinPackageTest, TestEnvironmentUsesTheTestTemplateForBothRequests) {
  PutSkin("skins/vorta/skin.zip", "production default");
  PutSkin("test/skins/vorta/skin.zip", "test default");
  EXPECT_TRUE(FetchSkinPackage("acme", true));
  EXPECT_EQ(ReadFile(Archive()), "test default");
  EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/test/skins/acme/skin.zip",
                                                        "/test/skins/vorta/skin.zip"}));
}

TEST_F(FetchSkinPackageTest, NamesStayOneEncodedPathSegment) {
  PutSkin("skins/vorta/skin.zip", "default skin");
  PutSkin("skins/evil/skin.zip", "not this one");
  struct Case {
    const char* name;
    const char* requested;  // as the server logs it (decoded)
  };
  // Unencoded, each of these would be normalised into /skins/evil/skin.zip and fetch that file.
  const Case cases[] = {
      {"../skins/evil", "/skins/../skins/evil/skin.zip"},
      {"x/../evil", "/skins/x/../evil/skin.zip"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(g_shared->server->Reset());
    EXPECT_TRUE(FetchSkinPackage(c.name, false)) << c.name;
    EXPECT_EQ(ReadFile(Archive()), "default skin") << c.name;
    const auto paths = RequestedPaths();
    ASSERT_EQ(paths.size(), 2u) << c.name;
    EXPECT_EQ(paths[0], c.requested) << c.name;
    EXPECT_EQ(paths[1], "/skins/vorta/skin.zip");
  }
  // A name of dots alone cannot step out of its folder either.
  ASSERT_TRUE(g_shared->server->Reset());
  PutSkin("skins/skin.zip", "parent folder");
  EXPECT_TRUE(FetchSkinPackage("..", false));
  EXPECT_EQ(ReadFile(Archive()), "default skin");
}

TEST_F(FetchSkinPackageTest, AnErrorPageIsNoSkinAndLeadsToTheDefault) {
  PutSkin("skins/acme/skin.zip", "acme skin");
  PutSkin("skins/vorta/skin.zip", "default skin");
  ASSERT_TRUE(g_shared->server->SetFaults(R"({"/skins/acme/skin.zip": {"status": 500,
                                              "body": "<html>oops</html>"}})"));
  EXPECT_TRUE(FetchSkinPackage("acme", false));
  EXPECT_EQ(ReadFile(Archive()), "default skin");

  ASSERT_TRUE(g_shared->server->SetFaults(R"({"/skins/vorta/skin.zip": {"status": 503}})"));
  ::testing::internal::CaptureStdout();
  EXPECT_FALSE(FetchSkinPackage("vorta", false));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("skin fetch failed: HTTP status 503"),
            std::string::npos);
}

// A skin answer over the archive's bound (declared or endless) is a failed download after one
// request: the default's skin is fetched instead, and when the default's answer is over the bound
// too the fetch fails and says why. The server hands over no more than the bound and what the
// connection's buffers hold.
TEST_F(FetchSkinPackageTest, AnswerOverTheArchiveBoundIsAFailedDownload) {
  for (const test::Oversize kind : {test::Oversize::kEndless, test::Oversize::kDeclared}) {
    SCOPED_TRACE(test::OversizeName(kind));
    PutSkin("skins/acme/skin.zip", "acme skin");
    PutSkin("skins/vorta/skin.zip", "default skin");
    ASSERT_TRUE(g_shared->server->Reset());
    ASSERT_TRUE(g_shared->server->SetFaults(
        test::OversizedAnswerPlan("/skins/acme/skin.zip", kind, kSkinArchiveMaxBytes)));
    EXPECT_TRUE(FetchSkinPackage("acme", false));
    EXPECT_EQ(ReadFile(Archive()), "default skin");
    EXPECT_EQ(RequestedPaths(),
              (std::vector<std::string>{"/skins/acme/skin.zip", "/skins/vorta/skin.zip"}));
    EXPECT_LT(g_shared->server->RequestsFor("/skins/acme/skin.zip").at(0).bytes,
              kSkinArchiveMaxBytes + test::kSocketSlack);

    ASSERT_TRUE(g_shared->server->Reset());
    ASSERT_TRUE(g_shared->server->SetFaults(
        test::OversizedAnswerPlan("/skins/vorta/skin.zip", kind, kSkinArchiveMaxBytes)));
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(FetchSkinPackage("vorta", false));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("skin fetch failed: answer larger than 8388608 bytes"), std::string::npos)
        << out;
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/skins/vorta/skin.zip"}));
    EXPECT_LE(std::filesystem::file_size(Archive()),
              static_cast<std::uintmax_t>(kSkinArchiveMaxBytes));
  }
}

}  // namespace
}  // namespace telvane
