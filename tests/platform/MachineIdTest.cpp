/*
 * Checks that ReadMachineId yields the first line of etc/machine-id below the directory set in
 * TELVANE_SYSTEM_ROOT, without surrounding blanks, and an empty text when that line is empty or
 * the file is missing.
 */
#include "platform/MachineId.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/platform/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

TEST(MachineIdTest, ReadsFirstLineUnderSystemRoot) {
  struct Case {
    const char* content;  // null: no file
    const char* expected;
  } cases[] = {
      {"0123456789abcdef0123456789abcdef\n", "0123456789abcdef0123456789abcdef"},
      {"  padded \t\r\nsecond line\n", "padded"},
      {"no-newline", "no-newline"},
      {"", ""},
      {"\n", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(missing)");
    test::TempDir root;
    test::ScopedEnv env;
    env.Set("TELVANE_SYSTEM_ROOT", root.path().string());
    // A null content leaves even etc uncreated, so that case covers a missing directory too.
    if (c.content) {
      std::filesystem::create_directory(root.path() / "etc");
      std::ofstream(root.path() / "etc/machine-id") << c.content;
    }
    EXPECT_EQ(ReadMachineId(), c.expected);
  }
}

}  // namespace
}  // namespace telvane
