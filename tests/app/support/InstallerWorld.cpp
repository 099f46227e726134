/*
 * Builds the shared test world in the constructor, where each step feeds the next: certificates,
 * the server that uses them, the published package, then the profile that holds the server's URLs.
 * A step that fails leaves its reason in error_ and ends the construction, so ok() has to be
 * checked before server(), whose pointer may still be null. Each run then starts with NewSandbox,
 * which numbers a new folder and resets the server state that runs share. Events and Records read
 * analytics back from the server, while CompareInstall checks an installed tree against files_,
 * the same map Publish writes from.
 */
#include "tests/app/support/InstallerWorld.h"

#include <fstream>
#include <sstream>

#include "tests/app/support/InstallerSystem.h"
#include "tests/support/FileContent.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TestCertificateAuthority.h"
#include "tests/support/TestProfile.h"

namespace telvane::test {

namespace fs = std::filesystem;

namespace {

// The bytes depend only on size and seed, so they can be produced again exactly. Blocks of 64
// bytes repeat in threes: bytes 0 to 63 are noise, 64 to 191 are letters with a period of 23 (byte
// 64 is 's', as 64 % 23 is 18), and noise starts again at 192.
std::string Content(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    // Unsigned overflow wraps by definition here. The noise takes the top byte because the low
    // bits of such a generator repeat after short periods.
    state = state * 1103515245u + 12345u;
    // Runs of text with noise, so the archives compress somewhat.
    text[i] = (i / 64) % 3 == 0 ? static_cast<char>(state >> 24) : static_cast<char>('a' + i % 23);
  }
  return text;
}

// A relative path of the package (UTF-8) as a path of this system, whatever its code page.
fs::path Utf8Relative(const std::string& relative) {
  return fs::path(std::u8string(relative.begin(), relative.end()));
}

// Binary mode keeps newlines untranslated, which the comparison in CompareInstall relies on. A
// folder that cannot be created throws instead of returning false.
bool WriteWhole(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  // Closing flushes the buffer, so a write that fails only at that point still shows in the state
  // returned below.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

namespace {
InstallerWorld* g_world = nullptr;
}  // namespace

const char* const InstallerWorld::kDefaultAppInfoAnswer =
    R"({"status":200,"data":{"displayName":"Telvane","iconName":"telvane"}})";

// A world whose setup stopped with an error is kept as well, so later calls return it with the
// same reason instead of trying again.
InstallerWorld& InstallerWorld::Get() {
  if (g_world == nullptr) g_world = new InstallerWorld();
  return *g_world;
}

void InstallerWorld::Shutdown() {
  // Members are destroyed in reverse order of declaration, so server_ goes before dir_, which
  // holds the folder it serves. Deleting null does nothing, so this also works when Get was never
  // called.
  delete g_world;
  g_world = nullptr;
  InstallerSystem::Restore();
}

std::string InstallerWorld::SetupProgram() {
  return InstallerSystem::ProgramPath(TELVANE_SETUP_PROGRAM);
}

std::string InstallerWorld::DriverProgram() {
  return InstallerSystem::ProgramPath(TELVANE_DRIVER_PROGRAM);
}

InstallerWorld::InstallerWorld() : dir_(std::make_unique<TempDir>()) {
  error_ = InstallerSystem::Refusal();
  if (!error_.empty()) return;
  const fs::path ca = dir_->path() / "ca";
  fs::create_directories(ca);
  TestCertificateAuthority authority(ca);
  if (!authority.ok()) {
    error_ = "CA: " + authority.error();
    return;
  }
  const fs::path www = dir_->path() / "www";
  fs::create_directories(www);
  // The signed services take their paths and tokens from the same values as the installer.
  const std::map<std::string, std::string> services = {
      {"appinfo_url", "https://127.0.0.1/api/app/info"},
      {"appinfo_url_test", "https://127.0.0.1/test/api/app/info"},
      {"appinfo_token", "0123456789ABCDEF0123456789ABCDEF"},
      {"appinfo_token_test", "FEDCBA9876543210FEDCBA9876543210"},
      {"report_url", "https://127.0.0.1/api/app/report"},
      {"report_url_test", "https://127.0.0.1/test/api/app/report"},
      {"report_token", "A1B2C3D4E5F60718293A4B5C6D7E8F90"},
      {"report_token_test", "0F1E2D3C4B5A69788796A5B4C3D2E1F0"},
  };
  // The service URLs above carry no port, since it is read from the server only after it has
  // started; the profile below repeats their paths with the real base address.
  PackageServerProcess::Options options;
  options.cert_file = authority.cert_file();
  options.key_file = authority.key_file();
  options.profile = services;
  server_ = std::make_unique<PackageServerProcess>(www.string(), options);
  if (!server_->ok()) {
    error_ = "package server: " + server_->error();
    return;
  }
  files_ = {
      {"bin/libcore.so", Content(300000, 1)},
      {"data/big.bin", Content(2500000, 2)},
      {"data/levels.txt", std::string(50000, 'L')},
      {"readme.txt", "Telvane test client\n"},
      // A name no Western code page holds: it installs on any.
      {"data/\xE8\xAF\xB4\xE6\x98\x8E.txt", "\xE4\xB8\xAD\xE6\x96\x87\xE8\xAF\xB4\xE6\x98\x8E\n"},
  };
  // This has to come before Publish, which writes out whatever files_ holds at that moment.
  if (!InstallerSystem::AddClientProgram(files_, error_)) return;
  if (!Publish()) return;

  const std::string base = server_->https_url("");
  std::map<std::string, std::string> profile = {
      {"appinfo_token", services.at("appinfo_token")},
      {"appinfo_token_test", services.at("appinfo_token_test")},
      {"report_token", services.at("report_token")},
      {"report_token_test", services.at("report_token_test")},
      {"skin_url_template", base + "/skins/%s/skin.zip"},
      {"skin_url_template_test", base + "/test/skins/%s/skin.zip"},
      {"manifest_base_url", base + "/package/"},
      {"manifest_path", "manifest.xml"},
      // The name HTTPS reaches local servers by (Windows' TLS library matches names only).
      {"config_host", std::string(LoopbackPort::TlsHost()) + ":" +
                          std::to_string(server_->https_port())},
      {"analytics_server_url", base + "/analytics"},
      {"analytics_app_id", "installer-test-app"},
      {"analytics_app_id_test", "installer-test-app-test"},
      {"dictionary_url", base + "/api/stock/public/stock/dict/get"},
      {"dictionary_url_test", base + "/test/api/stock/public/stock/dict/get"},
      {"appinfo_url", base + "/api/app/info"},
      {"appinfo_url_test", base + "/test/api/app/info"},
      {"report_url", base + "/api/app/report"},
      {"report_url_test", base + "/test/api/app/report"},
      {"icon_url_format", base + "/images/%s.ico"},
      {"image_url_format", base + "/images/%s.png"},
      {"web_address_1", base + "/terms"},
      {"web_address_2", base + "/privacy"},
      {"ca_bundle", authority.ca_file()},
  };
  profile_ = profile;
  if (!TestProfile::Activate(dir_->path() / "profile.json", profile)) {
    error_ = "cannot write the profile";
  }
}

bool InstallerWorld::PublishSigned(const std::string& keyFile, std::uint64_t version,
                                   std::string& error) {
  const bool published = Publish({"--signing-key", keyFile, "--package-version",
                                  std::to_string(version), "--valid-days", "1"});
  // The reason moves to the caller and error_ is cleared, so a failed signed publish does not turn
  // ok() false for the tests that follow.
  error = error_;
  error_.clear();
  return published;
}

// Entries in extra replace the world's values or add new ones, in a copy, so profile_ stays
// unchanged. The counter gives each call its own file, first profile-1.json, and an empty path
// means the write failed.
fs::path InstallerWorld::ProfileWith(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> values = profile_;
  for (const auto& [key, value] : extra) values[key] = value;
  const fs::path file = dir_->path() / ("profile-" + std::to_string(++profiles_) + ".json");
  return TestProfile::Write(file, values) ? file : fs::path();
}

bool InstallerWorld::Publish(const std::vector<std::string>& extraOptions) {
  const fs::path source = dir_->path() / "client";
  for (const auto& [relative, content] : files_) {
    if (!WriteWhole(source / Utf8Relative(relative), content)) {
      error_ = "cannot write " + relative;
      return false;
    }
  }
  for (const auto& [relative, content] : files_) {
    // rfind with position 0 matches only at the start of the path, so this is a prefix test:
    // "data/big.bin" is passed over.
    if (relative.rfind("TelvaneClient", 0) == 0) InstallerSystem::MarkExecutable(source / Utf8Relative(relative));
  }
  const fs::path www = dir_->path() / "www";
  std::string output;
  std::vector<std::string> argv = {TELVANE_PACKAGE_BUILDER_PATH,
                                   "--source",
                                   source.string(),
                                   "--output",
                                   www.string(),
                                   "--base-url",
                                   server_->https_url("/package/"),
                                   "--threads",
                                   "4"};
  argv.insert(argv.end(), extraOptions.begin(), extraOptions.end());
  const int code = ChildProcess::Run(argv, &output, true);
  if (code != 0) {
    error_ = "package builder failed: " + output;
    return false;
  }
  std::error_code ec;
  // The two folders match the profile's normal and test skin templates with "vorta" in place of
  // %s.
  for (const char* skins : {"skins/vorta", "test/skins/vorta"}) {
    fs::create_directories(www / skins);
    // Overwriting is needed because PublishSigned comes through here again, when the skin is
    // already in place.
    fs::copy_file(InstallerSystem::ProgramPath(TELVANE_DEFAULT_SKIN_ZIP), www / skins / "skin.zip",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error_ = "cannot copy the skin: " + ec.message();
      return false;
    }
  }
  return true;
}

fs::path InstallerWorld::WwwRoot() const {
  return dir_->path() / "www";
}

std::string InstallerWorld::ArchivePath(const std::string& relative) const {
  return "/package/files/" + relative;
}

InstallerWorld::Sandbox InstallerWorld::NewSandbox(const std::string& systemRootName) {
  Sandbox box;
  box.root = dir_->path() / ("run" + std::to_string(++runs_));
  box.systemRoot = box.root / systemRootName;
  InstallerSystem::Prepare(box, basePath_);
  // The server outlives each run, so answers and request counts from an earlier run would
  // otherwise leak into this one.
  server_->Reset();
  server_->SetDictionaryAnswer("{}");  // pre-selects nothing
  server_->ResetDictionaryRequests();  // a run counts only its own
  Control("/__control/analytics/reset", nullptr);
  for (const char* service : {"appinfo", "report"}) server_->ResetServiceRequests(service);
  server_->SetServiceAnswer("appinfo", kDefaultAppInfoAnswer);
  return box;
}

fs::path InstallerWorld::NamedSetupProgram(const Sandbox& box, const std::string& fileName) {
  const fs::path copy = box.root / fileName;
  // Copying leaves the built program under its own name, and a second call with the same fileName
  // replaces the first copy.
  fs::copy_file(SetupProgram(), copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all, fs::perm_options::add);
  return copy;
}

bool InstallerWorld::Control(const std::string& path, std::string* body) {
  // The body pointer also picks the method: null sends a POST, as for the analytics reset, and a
  // string sends a GET whose answer is stored there.
  return body == nullptr ? server_->Control("POST", path, "", nullptr)
                         : server_->Control("GET", path, "", body);
}

std::vector<std::string> InstallerWorld::Records(std::size_t count, int timeoutMs) {
  std::string body;
  std::vector<std::string> lines;
  // The waiting is left to the server: Records(2, 5000) asks for count=2&timeout_ms=5000. A failed
  // request gives an empty list, just as no records would.
  if (!Control("/__control/analytics/records?count=" + std::to_string(count) +
                   "&timeout_ms=" + std::to_string(timeoutMs),
               &body)) {
    return lines;
  }
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> InstallerWorld::Events(std::size_t count, int timeoutMs) {
  std::vector<std::string> names;
  for (const std::string& record : Records(count, timeoutMs)) {
    // The name is cut out by text search, without parsing the JSON, so the key must appear exactly
    // like this, with no space after the colon. In {"#event_name":"start"} the key is found at 1
    // and is 15 long, so the name runs from 16 up to the quote at 21. Records without the key are
    // skipped, so the list can be shorter than that of Records.
    const std::string key = "\"#event_name\":\"";
    const std::size_t at = record.find(key);
    if (at == std::string::npos) continue;
    const std::size_t start = at + key.size();
    names.push_back(record.substr(start, record.find('"', start) - start));
  }
  return names;
}

std::vector<std::string> InstallerWorld::CompareInstall(const fs::path& installDir) const {
  std::vector<std::string> bad;
  // Only published paths are looked at, so extra files in installDir go unreported.
  for (const auto& [relative, content] : files_) {
    if (ReadFileText(installDir / Utf8Relative(relative)) != content) bad.push_back(relative);
  }
  return bad;
}

}  // namespace telvane::test
