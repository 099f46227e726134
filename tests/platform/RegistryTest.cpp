/*
 * Runs the registry functions against real store files in temporary directories and reads the
 * results back through the same interface. The fixture points two environment variables at fresh
 * directories before each test, so every store starts out absent. Most tests follow the order the
 * store demands: create a key, write a value into it, then read it. Text goes through two small
 * helpers that turn a failed read into a marker string, while binary data, sizes and buffers are
 * checked with direct calls. The last two tests let several threads, then several processes, write
 * to one store and check that every value arrived.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for every test, so nothing written by one test is visible
// to the next.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("TELVANE_SYSTEM_ROOT", root_.path().string());
    env_.Set("XDG_CONFIG_HOME", config_.path().string());
  }

  // The size passed on counts the terminating zero, because reads copy exactly the stored bytes
  // and add none. "first" is therefore stored as 6 bytes.
  static bool WriteText(RegistryRoot root, const char* key, const char* name,
                        const std::string& text) {
    return RegWriteValue(root, key, name, kRegSz, text.c_str(),
                         static_cast<std::uint32_t>(text.size() + 1));
  }
  // Offers the read 259 of the 260 zeroed bytes, so the last byte stays zero and the result is a
  // terminated string even if the stored data has no terminator. A value over 259 bytes gives the
  // same marker as a missing one.
  static std::string ReadText(RegistryRoot root, const char* key, const char* name) {
    char buffer[260] = {};
    if (!RegReadValue(root, key, name, buffer, sizeof buffer - 1)) return "<unreadable>";
    return buffer;
  }

  // Members are destroyed in reverse order, so env_ goes first, while both directory objects still
  // exist.
  test::TempDir root_;
  test::TempDir config_;
  test::ScopedEnv env_;
};

TEST_F(RegistryTest, StoresLiveUnderSystemRootAndUserConfig) {
  EXPECT_EQ(RegistryLocation(RegistryRoot::LocalMachine),
            (root_.path() / "var/lib/telvane/registry.db").string());
  // Two roots share one file, so what keeps their keys apart has to be inside the store, not in
  // its path.
  EXPECT_EQ(RegistryLocation(RegistryRoot::ClassesRoot),
            RegistryLocation(RegistryRoot::LocalMachine));
  EXPECT_EQ(RegistryLocation(RegistryRoot::CurrentUser),
            (config_.path() / "telvane/registry.db").string());

  // The per-user key is created first, while no machine key exists. That is what lets the check
  // for an absent "var" prove that user writes stay out of the system tree.
  ASSERT_TRUE(RegCreateKey(RegistryRoot::CurrentUser, "Software\\Telvane"));
  EXPECT_TRUE(fs::exists(config_.path() / "telvane/registry.db"));
  // Masking with perms::all drops the set-id and sticky bits, so only the nine permission bits are
  // compared, with 0700 expected.
  EXPECT_EQ(fs::status(config_.path() / "telvane").permissions() & fs::perms::all,
            fs::perms::owner_all)
      << "the per-user store is private";
  EXPECT_FALSE(fs::exists(root_.path() / "var"));
  ASSERT_TRUE(RegCreateKey(RegistryRoot::LocalMachine, "Software\\Telvane"));
  EXPECT_TRUE(fs::exists(root_.path() / "var/lib/telvane/registry.db"));
}

TEST_F(RegistryTest, RootsAreSeparate) {
  const RegistryRoot roots[] = {RegistryRoot::ClassesRoot, RegistryRoot::LocalMachine,
                                RegistryRoot::CurrentUser};
  for (RegistryRoot r : roots) ASSERT_TRUE(RegCreateKey(r, "Shared\\Key"));
  // All three writes come before the first read. If two roots shared a key, the later text would
  // replace the earlier one and the reads below would show it.
  ASSERT_TRUE(WriteText(RegistryRoot::ClassesRoot, "Shared\\Key", "v", "classes"));
  ASSERT_TRUE(WriteText(RegistryRoot::LocalMachine, "Shared\\Key", "v", "machine"));
  ASSERT_TRUE(WriteText(RegistryRoot::CurrentUser, "Shared\\Key", "v", "user"));
  EXPECT_EQ(ReadText(RegistryRoot::ClassesRoot, "Shared\\Key", "v"), "classes");
  EXPECT_EQ(ReadText(RegistryRoot::LocalMachine, "Shared\\Key", "v"), "machine");
  EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, "Shared\\Key", "v"), "user");

  // A key created in one root does not exist in another.
  ASSERT_TRUE(RegCreateKey(RegistryRoot::LocalMachine, "OnlyMachine"));
  // A write needs an existing key, so its failure shows that the key created under LocalMachine
  // did not appear under the other roots.
  EXPECT_FALSE(WriteText(RegistryRoot::ClassesRoot, "OnlyMachine", "v", "x"));
  EXPECT_FALSE(WriteText(RegistryRoot::CurrentUser, "OnlyMachine", "v", "x"));
}

// Moves the variable away and back between calls. A path remembered from the first call would
// still find "first" in the middle step, where the read has to fail.
TEST_F(RegistryTest, EnvironmentIsReadAtEveryCall) {
  ASSERT_TRUE(RegCreateKey(RegistryRoot::CurrentUser, "K"));
  ASSERT_TRUE(WriteText(RegistryRoot::CurrentUser, "K", "v", "first"));
  test::TempDir other;
  env_.Set("XDG_CONFIG_HOME", other.path().string());
  EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, "K", "v"), "<unreadable>");
  EXPECT_FALSE(fs::exists(other.path() / "telvane"));  // reading creates nothing
  env_.Set("XDG_CONFIG_HOME", config_.path().string());
  EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, "K", "v"), "first");
}

TEST_F(RegistryTest, TypedValuesRoundTrip) {
  ASSERT_TRUE(RegCreateKey(RegistryRoot::LocalMachine, "Software\\Vendor\\App"));
  // Four different bytes, so a swapped or shortened copy cannot compare equal by chance.
  const std::uint32_t dword = 0xA1B2C3D4;
  // Zeros inside the data show that the given size, not a terminator, decides how much is stored.
  const unsigned char binary[] = {0x00, 0xFF, 0x00, 0x7F, 0x80};
  const std::string text = "C:/Program Files/App";
  // The size is what the caller passes, and stored is what must come back. They differ for the
  // empty texts, where size 0 comes back as one zero byte. "%HOME%" has 6 characters, hence size
  // 7, and its text is stored unexpanded.
  struct Case {
    const char* name;
    std::uint32_t type;
    const void* data;
    std::uint32_t size;
    std::string stored;  // the bytes read back
  } cases[] = {
      {"Dword", kRegDword, &dword, sizeof dword, std::string(reinterpret_cast<const char*>(&dword), 4)},
      {"Binary", kRegBinary, binary, sizeof binary,
       std::string(reinterpret_cast<const char*>(binary), sizeof binary)},
      {"Text", kRegSz, text.c_str(), static_cast<std::uint32_t>(text.size() + 1),
       std::string(text.c_str(), text.size() + 1)},
      {"Expand", kRegExpandSz, "%HOME%", 7, std::string("%HOME%", 7)},
      // An empty text keeps its terminating zero, as Windows stores it; empty data of other
      // types stays empty.
      {"Empty", kRegSz, nullptr, 0, std::string(1, '\0')},
      {"EmptyExpand", kRegExpandSz, "", 0, std::string(1, '\0')},
      {"EmptyBinary", kRegBinary, nullptr, 0, std::string()},
  };
  // Every value is written before any is read, so a write that damages a neighbour in the same key
  // is noticed.
  for (const Case& c : cases) {
    ASSERT_TRUE(RegWriteValue(RegistryRoot::LocalMachine, "Software\\Vendor\\App", c.name, c.type,
                              c.data, c.size))
        << c.name;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<unsigned char, 64> buffer;
    // The filler 0xEE occurs in none of the stored data, so finding it right after the value
    // proves that byte was not touched. The longest value takes 21 of the 64 bytes, which keeps
    // that index in range.
    buffer.fill(0xEE);
    ASSERT_TRUE(RegReadValue(RegistryRoot::LocalMachine, "Software\\Vendor\\App", c.name,
                             buffer.data(), static_cast<std::uint32_t>(buffer.size())));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), c.stored.size()), c.stored);
    // Exactly the stored bytes are copied: nothing is terminated or cleared after them.
    EXPECT_EQ(buffer[c.stored.size()], 0xEE);
  }
  EXPECT_EQ(ReadText(RegistryRoot::LocalMachine, "Software\\Vendor\\App", "Empty"), "");
}

// Each call spells the key differently, so a match cannot come from comparing the names byte by
// byte.
TEST_F(RegistryTest, KeyAndValueNamesIgnoreLetterCase) {
  ASSERT_TRUE(RegCreateKey(RegistryRoot::ClassesRoot, "Steam\\Shell\\Open\\Command"));
  ASSERT_TRUE(WriteText(RegistryRoot::ClassesRoot, "STEAM\\shell\\OPEN\\command", "Version", "1"));
  EXPECT_EQ(ReadText(RegistryRoot::ClassesRoot, "steam\\SHELL\\open\\Command", "VERSION"), "1");
  // Writing under another spelling replaces the same value.
  ASSERT_TRUE(WriteText(RegistryRoot::ClassesRoot, "steam\\shell\\open\\command", "version", "2"));
  EXPECT_EQ(ReadText(RegistryRoot::ClassesRoot, "Steam\\Shell\\Open\\Command", "Version"), "2");
  // Creating it again under another spelling opens the existing key.
  EXPECT_TRUE(RegCreateKey(RegistryRoot::ClassesRoot, "STEAM\\SHELL"));
  // The value survives the second creation of its ancestor "STEAM\\SHELL", so opening a key again
  // does not reset what lies below it.
  EXPECT_EQ(ReadText(RegistryRoot::ClassesRoot, "Steam\\Shell\\Open\\Command", "Version"), "2");
  // Letters beyond ASCII are not folded, and the separator is only the backslash.
  EXPECT_EQ(ReadText(RegistryRoot::ClassesRoot, "Steam/Shell/Open/Command", "Version"),
            "<unreadable>");
}

TEST_F(RegistryTest, DefaultValueIsNullOrEmptyName) {
  ASSERT_TRUE(RegCreateKey(RegistryRoot::ClassesRoot, "vorta\\shell\\open\\command"));
  ASSERT_TRUE(WriteText(RegistryRoot::ClassesRoot, "vorta\\shell\\open\\command", nullptr,
                        "\"/opt/vorta/client\" \"%1\""));
  EXPECT_EQ(ReadText(RegistryRoot::ClassesRoot, "vorta\\shell\\open\\command", nullptr),
            "\"/opt/vorta/client\" \"%1\"");
  // Written under a null name and read under an empty one: both address the same value.
  EXPECT_EQ(ReadText(RegistryRoot::ClassesRoot, "vorta\\shell\\open\\command", ""),
            "\"/opt/vorta/client\" \"%1\"");
  // A named value is not the default value, and the default of the parent is not set.
  EXPECT_EQ(ReadText(RegistryRoot::ClassesRoot, "vorta\\shell\\open\\command", "command"),
            "<unreadable>");
  // This key exists, having been made on the way to "command", but nobody set its default value. A
  // read does not fall back to a child or parent.
  EXPECT_EQ(ReadText(RegistryRoot::ClassesRoot, "vorta\\shell\\open", nullptr), "<unreadable>");
}

TEST_F(RegistryTest, BufferMustHoldTheWholeValue) {
  ASSERT_TRUE(RegCreateKey(RegistryRoot::CurrentUser, "Software\\Telvane"));
  const std::string value = "0123456789";  // 11 bytes with the terminator
  ASSERT_TRUE(WriteText(RegistryRoot::CurrentUser, "Software\\Telvane", "v", value));

  char buffer[32];
  // A known filler makes a partial copy visible: the failed read below must leave all 32 bytes as
  // 'x'.
  std::memset(buffer, 'x', sizeof buffer);
  // One byte short: the value needs 11 with its terminator, so nothing is copied, not even the 10
  // bytes that would fit.
  EXPECT_FALSE(RegReadValue(RegistryRoot::CurrentUser, "Software\\Telvane", "v", buffer, 10));
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'x'))
      << "a failed read leaves the buffer alone";
  // Size 0 with a real buffer is simply too small and fails. The same size with a null buffer,
  // further down, is the existence query and succeeds.
  EXPECT_FALSE(RegReadValue(RegistryRoot::CurrentUser, "Software\\Telvane", "v", buffer, 0));
  ASSERT_TRUE(RegReadValue(RegistryRoot::CurrentUser, "Software\\Telvane", "v", buffer, 11));
  EXPECT_STREQ(buffer, "0123456789");
  // A null buffer asks only whether the value exists.
  EXPECT_TRUE(RegReadValue(RegistryRoot::CurrentUser, "Software\\Telvane", "v", nullptr, 0));
  EXPECT_FALSE(RegReadValue(RegistryRoot::CurrentUser, "Software\\Telvane", "w", nullptr, 0));
}

TEST_F(RegistryTest, MissingKeysAndValuesAreUnreadable) {
  char buffer[16];
  // No store at all yet.
  EXPECT_FALSE(RegReadValue(RegistryRoot::LocalMachine, "Software", "v", buffer, sizeof buffer));
  EXPECT_FALSE(fs::exists(root_.path() / "var")) << "a read must not create the store";
  // Writing never creates a key, and here not even the store file. Only the key creation further
  // down brings it into being.
  EXPECT_FALSE(WriteText(RegistryRoot::LocalMachine, "Software", "v", "x"));
  EXPECT_FALSE(fs::exists(root_.path() / "var")) << "a failed write must not create the store";

  ASSERT_TRUE(RegCreateKey(RegistryRoot::LocalMachine, "Software\\A"));
  // The key exists but the value does not, and in the next line the key itself is missing. Both
  // give plain false, so a caller cannot tell the two apart from the result.
  EXPECT_FALSE(RegReadValue(RegistryRoot::LocalMachine, "Software\\A", "v", buffer, sizeof buffer));
  EXPECT_FALSE(RegReadValue(RegistryRoot::LocalMachine, "Software\\B", "v", buffer, sizeof buffer));
  // The key must exist before a value is written into it.
  EXPECT_FALSE(WriteText(RegistryRoot::LocalMachine, "Software\\B", "v", "x"));
  // An existing parent is not enough: the full path must have been created.
  EXPECT_FALSE(WriteText(RegistryRoot::LocalMachine, "Software\\A\\Deeper", "v", "x"));
  ASSERT_TRUE(RegCreateKey(RegistryRoot::LocalMachine, "Software\\B"));
  EXPECT_TRUE(WriteText(RegistryRoot::LocalMachine, "Software\\B", "v", "x"));
  // Data without a buffer to read from is refused.
  EXPECT_FALSE(RegWriteValue(RegistryRoot::LocalMachine, "Software\\B", "w", kRegSz, nullptr, 4));
}

TEST_F(RegistryTest, CreateKeyMakesIntermediateKeys) {
  ASSERT_TRUE(RegCreateKey(RegistryRoot::ClassesRoot, "vorta\\shell\\open\\command"));
  for (const char* key :
       {"vorta", "vorta\\shell", "vorta\\shell\\open", "vorta\\shell\\open\\command"}) {
    // Each key's default value is its own path, so a write that landed in the wrong level would
    // show up as a wrong text in the second loop.
    EXPECT_TRUE(WriteText(RegistryRoot::ClassesRoot, key, nullptr, key)) << key;
  }
  for (const char* key :
       {"vorta", "vorta\\shell", "vorta\\shell\\open", "vorta\\shell\\open\\command"}) {
    EXPECT_EQ(ReadText(RegistryRoot::ClassesRoot, key, nullptr), key);
  }
  // Creating an existing key opens it and keeps its values; doubled separators are one.
  EXPECT_TRUE(RegCreateKey(RegistryRoot::ClassesRoot, "vorta\\\\shell\\"));
  // The path with a doubled and a trailing backslash meant this same key, whose default value is
  // still in place.
  EXPECT_EQ(ReadText(RegistryRoot::ClassesRoot, "vorta\\shell", nullptr), "vorta\\shell");
}

TEST_F(RegistryTest, OverwriteReplacesTypeAndSize) {
  ASSERT_TRUE(RegCreateKey(RegistryRoot::CurrentUser, "K"));
  ASSERT_TRUE(WriteText(RegistryRoot::CurrentUser, "K", "v", "a long text value"));
  const std::uint32_t dword = 7;
  // The old text took 18 bytes. The read below offers only 4, so it can succeed only if the old
  // size went away with the old data.
  ASSERT_TRUE(RegWriteValue(RegistryRoot::CurrentUser, "K", "v", kRegDword, &dword, 4));
  char buffer[4];
  EXPECT_TRUE(RegReadValue(RegistryRoot::CurrentUser, "K", "v", buffer, 4));
  std::uint32_t read = 0;
  // Copied rather than cast, since a char array need not be aligned for a 32-bit integer.
  std::memcpy(&read, buffer, 4);
  EXPECT_EQ(read, 7u);
}

TEST_F(RegistryTest, ConcurrentWritersFromThreadsLoseNothing) {
  ASSERT_TRUE(RegCreateKey(RegistryRoot::LocalMachine, "Software\\Shared"));
  constexpr int kThreads = 8;
  constexpr int kWrites = 25;
  std::vector<std::thread> threads;
  // One counter per thread: each thread changes only its own element, so no lock is needed, and
  // the main thread reads them after the joins.
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes t while the threads run.
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kWrites; ++i) {
        const std::string key = "Software\\Shared\\T" + std::to_string(t);
        const std::string name = "v" + std::to_string(i);
        // Unique per thread and write, as i stays below 1000: thread 3, write 7 stores "3007". A
        // mixed-up or lost update is thus recognisable.
        const std::string data = std::to_string(t * 1000 + i);
        // Repeated for every write although the key exists after the first round, so opening keys
        // competes with the writes of other threads too.
        if (!RegCreateKey(RegistryRoot::LocalMachine, key.c_str())) ++failures[t];
        if (!RegWriteValue(RegistryRoot::LocalMachine, key.c_str(), name.c_str(), kRegSz,
                           data.c_str(), static_cast<std::uint32_t>(data.size() + 1)))
          ++failures[t];
        // Everyone also overwrites one common value.
        if (!RegWriteValue(RegistryRoot::LocalMachine, "Software\\Shared", "last", kRegSz,
                           data.c_str(), static_cast<std::uint32_t>(data.size() + 1)))
          ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
    for (int i = 0; i < kWrites; ++i) {
      const std::string key = "Software\\Shared\\T" + std::to_string(t);
      EXPECT_EQ(
          ReadText(RegistryRoot::LocalMachine, key.c_str(), ("v" + std::to_string(i)).c_str()),
          std::to_string(t * 1000 + i));
    }
  }
  // Which thread wrote last is left to chance, so only the value's presence is checked.
  EXPECT_NE(ReadText(RegistryRoot::LocalMachine, "Software\\Shared", "last"), "<unreadable>");
}

// Separate processes share no in-process lock, so the 80 keys survive only if the store
// coordinates its writers across processes.
TEST_F(RegistryTest, ConcurrentWritersFromProcessesLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kWrites = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child inherits the redirected environment and so writes to the same store as its
    // siblings. It reports through its exit code, because a failed expectation in the child would
    // not reach the parent's results.
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        const std::string key = "Software\\P" + std::to_string(p) + "\\K" + std::to_string(i);
        const std::string data = std::to_string(p * 1000 + i);
        if (!RegCreateKey(RegistryRoot::CurrentUser, key.c_str())) ++failures;
        if (!RegWriteValue(RegistryRoot::CurrentUser, key.c_str(), nullptr, kRegSz, data.c_str(),
                           static_cast<std::uint32_t>(data.size() + 1)))
          ++failures;
      }
      // Ends the child at once, without destructors or the rest of the test. Returning normally
      // would destroy the child's copies of the fixture's objects and carry on with the test run
      // in a second process.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The first half rules out a child killed by a signal, for which the exit code has no meaning.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Read only after every child has ended. Process 2, write 5 must have left "2005" as the default
  // value of "Software\\P2\\K5".
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      const std::string key = "Software\\P" + std::to_string(p) + "\\K" + std::to_string(i);
      EXPECT_EQ(ReadText(RegistryRoot::CurrentUser, key.c_str(), nullptr),
                std::to_string(p * 1000 + i));
    }
  }
}

}  // namespace
}  // namespace telvane
