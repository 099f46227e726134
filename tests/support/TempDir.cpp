/*
 * Creates a randomly named folder and deletes it again with the object. The constructor either
 * sets path_ to a folder it made itself or throws, so the destructor can't remove one that was
 * already there.
 */
#include "tests/support/TempDir.h"

#include <random>
#include <stdexcept>
#include <system_error>

namespace telvane::test {

TempDir::TempDir() {
  std::error_code ec;
  // $TMPDIR (else /tmp) on Linux, the user's temporary folder on Windows.
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) throw std::runtime_error("no temporary folder: " + ec.message());
  std::random_device random;
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "telvane-test-";
    // 26 letters and 10 digits make 36, so the index never reaches the terminating zero; change
    // both together.
    for (int i = 0; i < 8; ++i) name.push_back(kLetters[random() % 36]);
    const std::filesystem::path candidate = base / name;
    if (std::filesystem::create_directory(candidate, ec)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, ec);
      if (ec) break;
      path_ = candidate;
      return;
    }
    if (ec) break;  // false without an error: the name was taken
  }
  // After 100 taken names ec is clear and the message carries no system reason.
  throw std::runtime_error("cannot create a folder in " + base.string() +
                           (ec ? ": " + ec.message() : std::string()));
}

// The error_code form keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace telvane::test
