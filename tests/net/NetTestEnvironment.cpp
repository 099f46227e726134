/*
 * Builds two certificate authorities, a profile naming the trusted one's CA file, and the running
 * transfer library, all once per process on the first call to either accessor. A registered gtest
 * environment makes that call before the first test and deletes the shared folder after the last.
 */
#include "tests/net/NetTestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "net/TransferLibrary.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestProfile.h"

namespace telvane::test {

namespace {

struct Shared {
  TempDir dir;
  std::unique_ptr<TestCertificateAuthority> trusted;
  std::unique_ptr<TestCertificateAuthority> untrusted;
};

Shared& Get() {
  // The object is deliberately never deleted, so its TempDir destructor does not run and TearDown
  // has to remove the folder.
  static Shared* shared = [] {
    auto* s = new Shared;
    std::filesystem::create_directories(s->dir.path() / "trusted");
    std::filesystem::create_directories(s->dir.path() / "untrusted");
    s->trusted = std::make_unique<TestCertificateAuthority>(s->dir.path() / "trusted");
    s->untrusted = std::make_unique<TestCertificateAuthority>(s->dir.path() / "untrusted");
    // Needs the trusted authority to exist already, since its CA path goes into the profile.
    TestProfile::Activate(s->dir.path() / "profile.json", {{"ca_bundle", s->trusted->ca_file()}});
    TransferLibrary::Init();
    return s;
  }();
  return *shared;
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_TRUE(NetTestEnvironment::Trusted().ok()) << NetTestEnvironment::Trusted().error();
    ASSERT_TRUE(NetTestEnvironment::Untrusted().ok()) << NetTestEnvironment::Untrusted().error();
  }
  void TearDown() override {
    // The shared folder goes with the process; remove it explicitly so no files stay behind.
    std::error_code ec;
    // The error_code overload reports a failed removal through ec instead of throwing.
    std::filesystem::remove_all(Get().dir.path(), ec);
  }
};

// Registration happens during static initialization; gtest takes ownership of the pointer.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

const TestCertificateAuthority& NetTestEnvironment::Trusted() {
  return *Get().trusted;
}

const TestCertificateAuthority& NetTestEnvironment::Untrusted() {
  return *Get().untrusted;
}

std::string PatternBytes(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  // The + 1 makes seed 0 start at state 1; an xorshift state of 0 would yield only zero bytes.
  std::uint32_t state = seed * 2654435761u + 1u;
  for (std::size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<char>(state >> 24);
  }
  return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are flushed before
  // returning.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

int ClosedPort() {
  return LoopbackPort::Refusing();
}

}  // namespace telvane::test
